// SPDX-License-Identifier: MIT
#include "qso/adif_kept.h"

#include <cstring>

#include "qso/bandplan.h"
#include "qso/kept.h"

namespace adif {

namespace {

constexpr std::string_view kNumber = "APP_QLOG_CONTACTNO";
constexpr std::string_view kUserDef = "USERDEF";

// The mapping's names by a cheap hash of their length and ends: an export
// looks up every kept field of every contact.
class MappedNames {
 public:
  MappedNames() {
    for (const FieldMap& m : field_map()) {
      size_t i = slot(m.name);
      while (!names_[i].empty() && names_[i] != m.name) i = (i + 1) % kSlots;
      if (names_[i].empty()) {  // the first row of a name counts
        names_[i] = m.name;
        reads_[i] = m.maps != Maps::Kept;
      }
    }
  }
  bool reads(std::string_view name) const {
    if (name.empty()) return false;
    for (size_t i = slot(name); !names_[i].empty(); i = (i + 1) % kSlots)
      if (names_[i] == name) return reads_[i];
    return false;
  }

 private:
  static constexpr size_t kSlots = 128;  // well above the rows
  static size_t slot(std::string_view n) {
    return (n.size() * 31 + static_cast<unsigned char>(n.front()) * 7 + static_cast<unsigned char>(n.back())) %
           kSlots;
  }
  std::string_view names_[kSlots] = {};
  bool reads_[kSlots] = {};
};

// A field the mapping reads into the record (or checks against it).
bool mapped(std::string_view name) {
  static const MappedNames names;
  return names.reads(name);
}

// The fields of rec as write_contact writes them.
void written_fields(const qso::ContactRecord& rec, Record& out, std::vector<std::string>& warnings) {
  RecordOut list(out);
  list.begin();
  write_fields(rec, list, warnings);
  list.end();
}

// Whether the fields read back as this very record.
bool gives(const Record& in, const qso::ContactRecord& rec, ImportResult& r) {
  qso::ContactRecord again;
  to_contact(in, again, r);
  if (!r.ok) return false;
  again.contactno = rec.contactno;
  again.pad = rec.pad;
  return std::memcmp(&again, &rec, sizeof rec) == 0;
}

}  // namespace

void kept_of(const Record& in, const qso::ContactRecord& rec, const ImportResult& r,
             std::string& kept) {
  kept.clear();
  std::vector<std::string> warnings;
  Record written;
  bool have_written = false;
  for (const Field& f : in.fields) {
    if (f.name == kNumber) continue;
    bool left_out = false;
    for (const std::string& n : r.not_kept)
      if (n == f.name) left_out = true;
    if (left_out && mapped(f.name) && &f != in.find(f.name.c_str())) continue;  // a second one
    bool corrected = false;
    for (const std::string& n : r.corrected) corrected = corrected || n == f.name;
    if (corrected) continue;  // FREQ in Hz goes out in MHz
    if (!left_out && mapped(f.name)) {
      // Read into the record: kept only when the record would not write it
      // back as it came. (A second field of a name is always left out.)
      if (!have_written) {
        written_fields(rec, written, warnings);
        have_written = true;
      }
      const Field* w = written.find(f.name.c_str());
      if (w && w->value == f.value) continue;
    }
    if (kept.size() + f.name.size() + f.value.size() + 16 > qso::kMaxKept) break;
    qso::append_kept(kept, f.name, f.value, f.type);
  }
}

void write_contact(const qso::ContactRecord& rec, std::string_view kept, FieldOut& out,
                   std::vector<std::string>& warnings) {
  out.begin();
  // Kept fields the mapping does not read (the usual ones) only go after
  // the record's own, as they are; the first of them are read only once.
  constexpr size_t kOnHand = 32;
  qso::KeptField on_hand[kOnHand];
  size_t held = 0;
  bool originals = false, all_held = true;
  {
    qso::KeptReader r(kept);
    qso::KeptField k;
    while (!originals && r.next(k)) {
      originals = mapped(k.name);
      if (held < kOnHand) on_hand[held++] = k;
      else all_held = false;
    }
  }
  if (!originals) {
    write_fields(rec, out, warnings);
    auto put = [&](const qso::KeptField& k) {
      if (k.name != kUserDef) out.field(k.name, k.value, k.type);  // USERDEF: for the header
    };
    if (all_held) {
      for (size_t i = 0; i < held; ++i) put(on_hand[i]);
    } else {
      qso::KeptReader r(kept);
      qso::KeptField k;
      while (r.next(k)) put(k);
    }
    out.end();
    return;
  }
  Record fields;
  written_fields(rec, fields, warnings);
  ImportResult result;
  std::string before;
  std::vector<qso::KeptField> rest;
  qso::KeptReader r(kept);
  qso::KeptField k;
  while (r.next(k)) {
    if (k.name == kUserDef) continue;
    if (!mapped(k.name)) {
      rest.push_back(k);
      continue;
    }
    // An original form stands in while it still reads as the record; tried
    // in place, put back when it does not.
    Field* at = nullptr;
    for (Field& f : fields.fields)
      if (f.name == k.name) at = &f;
    if (at) {
      const char type = at->type;
      before.swap(at->value);
      at->value.assign(k.value);
      at->type = k.type;
      if (!gives(fields, rec, result)) {
        at->value.swap(before);
        at->type = type;
      }
    } else {
      fields.fields.push_back({std::string(k.name), std::string(k.value), k.type});
      if (!gives(fields, rec, result)) fields.fields.pop_back();
    }
  }
  for (const Field& f : fields.fields) out.field(f.name, f.value, f.type);
  for (const qso::KeptField& f : rest) out.field(f.name, f.value, f.type);
  out.end();
}

void write_contact(const qso::ContactRecord& rec, std::string_view kept, std::string& out,
                   std::vector<std::string>& warnings) {
  AdiOut adi(out);
  write_contact(rec, kept, adi, warnings);
}

const char* contact_band(const qso::ContactRecord& rec, std::string_view kept) {
  if (rec.frequency > 0) return bandplan::band_of(rec.frequency);
  std::string band;
  return qso::kept_field(kept, "BAND", band) ? bandplan::band_named(band) : nullptr;
}

void user_field_definitions(std::string_view kept, std::vector<Field>& defs) {
  if (kept.find("<USERDEF:") == std::string_view::npos) return;
  qso::KeptReader r(kept);
  qso::KeptField k;
  while (r.next(k)) {
    if (k.name != kUserDef) continue;
    bool known = false;
    for (const Field& d : defs) known = known || d.value == k.value;
    if (!known) defs.push_back({std::string(kUserDef), std::string(k.value), k.type});
  }
}

void write_header(std::string& out, const char* created, const std::vector<Field>& defs) {
  write_header(out, created);
  if (defs.empty()) return;
  constexpr std::string_view kEnd = "<EOH>\n";
  out.resize(out.size() - kEnd.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    qso::append_kept(out, "USERDEF" + std::to_string(i + 1), defs[i].value, defs[i].type);
    out += '\n';
  }
  out += kEnd;
}

}  // namespace adif
