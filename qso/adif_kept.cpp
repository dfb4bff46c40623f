// SPDX-License-Identifier: MIT
#include "qso/adif_kept.h"

#include <cstring>

#include "qso/bandplan.h"
#include "qso/kept.h"

namespace adif {

namespace {

constexpr std::string_view kNumber = "APP_QLOG_CONTACTNO";
constexpr std::string_view kUserDef = "USERDEF";

// A field the mapping reads into the record (or checks against it).
bool mapped(std::string_view name) {
  for (const FieldMap& m : field_map())
    if (m.name == name) return m.maps != Maps::Kept;
  return false;
}

// The fields of one record as write_contact wrote it.
void written_fields(std::string_view text, std::vector<Field>& out) {
  out.clear();
  qso::KeptReader r(text, true);
  qso::KeptField f;
  while (r.next(f)) out.push_back({std::string(f.name), std::string(f.value), f.type});
}

const Field* find(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Whether the fields read back as this very record.
bool gives(const std::vector<Field>& fields, const qso::ContactRecord& rec) {
  Record in;
  in.fields = fields;
  qso::ContactRecord again;
  ImportResult r;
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
  std::string text;
  std::vector<std::string> warnings;
  std::vector<Field> written;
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
        write_contact(rec, text, warnings);
        written_fields(text, written);
        have_written = true;
      }
      const Field* w = find(written, f.name);
      if (w && w->value == f.value) continue;
    }
    if (kept.size() + f.name.size() + f.value.size() + 16 > qso::kMaxKept) break;
    qso::append_kept(kept, f.name, f.value, f.type);
  }
}

void write_contact(const qso::ContactRecord& rec, std::string_view kept, std::string& out,
                   std::vector<std::string>& warnings) {
  if (kept.empty()) {
    write_contact(rec, out, warnings);
    return;
  }
  std::string text;
  write_contact(rec, text, warnings);
  // Kept fields the mapping does not read (the usual ones) only go after
  // the record's own.
  bool originals = false;
  {
    qso::KeptReader r(kept);
    qso::KeptField k;
    while (r.next(k) && !originals) originals = mapped(k.name);
  }
  constexpr std::string_view kEnd = "<EOR>\n";
  if (!originals && text.size() >= kEnd.size()) {
    out.append(text, 0, text.size() - kEnd.size());
    qso::KeptReader r(kept);
    qso::KeptField k;
    while (r.next(k)) {
      if (k.name == kUserDef) continue;
      qso::append_kept(out, k.name, k.value, k.type);
      out += ' ';
    }
    out += kEnd;
    return;
  }
  std::vector<Field> fields, trial;
  written_fields(text, fields);
  std::vector<qso::KeptField> rest;
  qso::KeptReader r(kept);
  qso::KeptField k;
  while (r.next(k)) {
    if (k.name == kUserDef) continue;  // for the header
    if (!mapped(k.name)) {
      rest.push_back(k);
      continue;
    }
    // An original form stands in while it still reads as the record.
    trial = fields;
    Field* at = nullptr;
    for (Field& f : trial)
      if (f.name == k.name) at = &f;
    if (at) {
      at->value.assign(k.value);
      at->type = k.type;
    } else {
      trial.push_back({std::string(k.name), std::string(k.value), k.type});
    }
    if (gives(trial, rec)) fields.swap(trial);
  }
  std::string line;
  for (const Field& f : fields) {
    qso::append_kept(line, f.name, f.value, f.type);
    line += ' ';
  }
  for (const qso::KeptField& f : rest) {
    qso::append_kept(line, f.name, f.value, f.type);
    line += ' ';
  }
  out += line;
  out += "<EOR>\n";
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
