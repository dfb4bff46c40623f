// SPDX-License-Identifier: MIT
#include "qso/place_kept.h"

#include <charconv>

#include "qso/dxcc_table.h"
#include "qso/kept.h"

namespace qso {

namespace {

constexpr int kFields = sizeof kPlaceFields / sizeof kPlaceFields[0];
enum { kDxcc, kCountry, kCqz, kItuz, kCont };

// The value we noted for the field of that name, false when the note has none.
bool noted(std::string_view note, std::string_view name, std::string_view& value) {
  while (!note.empty()) {
    size_t end = note.find(';');
    std::string_view item = note.substr(0, end);
    note = end == std::string_view::npos ? std::string_view{} : note.substr(end + 1);
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=') {
      value = item.substr(name.size() + 1);
      return true;
    }
  }
  return false;
}

int number(std::string_view s) {
  int n = -1;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? n : -1;
}

std::string decimal(int n) { return n > 0 ? std::to_string(n) : std::string(); }

}  // namespace

bool fill_place(std::string& kept, std::string_view call, const cty::CountryFile& file) {
  // One walk over the kept fields: the place's, and the note.
  // The first of a name counts, as for kept_field.
  bool has[kFields] = {}, has_note = false;
  std::string_view given[kFields], note;
  bool any = false;
  {
    KeptReader r(kept);
    KeptField f;
    while (r.next(f)) {
      if (!has_note && f.name == kPlaceNote) {
        note = f.value;
        has_note = any = true;
      }
      for (int i = 0; i < kFields; ++i)
        if (!has[i] && f.name == kPlaceFields[i]) has[i] = true, given[i] = f.value, any = true;
    }
    // Damaged kept fields are left for the check to report, never rewritten.
    if (!r.ok()) return false;
  }

  // Which fields are ours to set: missing, or holding what we noted.
  bool ours[kFields];
  for (int i = 0; i < kFields; ++i) ours[i] = !has[i] || place_noted(note, kPlaceFields[i], given[i]);

  cty::ContactPlace place;
  std::string value[kFields];
  if (cty::place_of(file, call, place)) {
    value[kDxcc] = decimal(place.dxcc);
    value[kCountry] = place.country;
    value[kCqz] = decimal(place.cqz);
    value[kItuz] = decimal(place.ituz);
    value[kCont] = place.cont;
  }
  if (!ours[kDxcc] && number(given[kDxcc]) != place.dxcc) {
    // Another entity than the call's: its name, nothing of the call's.
    const dxcc::AdifEntity* e = dxcc::adif_entity(number(given[kDxcc]));
    for (std::string& v : value) v.clear();
    if (e) value[kCountry] = e->name;
  }
  // A value that would break the note is left out rather than noted wrongly.
  for (std::string& v : value)
    if (v.find(';') != std::string::npos) v.clear();

  std::string new_note;
  for (int i = 0; i < kFields; ++i) {
    std::string_view noted_value = value[i];
    // What we filled once stays noted when another value took its place:
    // it is not ours while they differ, and the contact is not rewritten.
    if (!ours[i] && !noted(note, kPlaceFields[i], noted_value)) continue;
    if (noted_value.empty()) continue;
    if (!new_note.empty()) new_note += ';';
    new_note += kPlaceFields[i];
    new_note += '=';
    new_note += noted_value;
  }

  std::string out = kept;
  if (!any) {
    // Nothing of the place yet (an import's usual contact): added at the end.
    for (int i = 0; i < kFields; ++i)
      if (!value[i].empty()) append_kept(out, kPlaceFields[i], value[i]);
    if (!new_note.empty()) append_kept(out, kPlaceNote, new_note);
  } else {
    for (int i = 0; i < kFields; ++i)
      if (ours[i]) out = with_kept(out, kPlaceFields[i], value[i]);
    out = with_kept(out, kPlaceNote, new_note);
  }
  if (out == kept || out.size() > kMaxKept) return false;
  kept = std::move(out);
  return true;
}

bool place_noted(std::string_view note, std::string_view field, std::string_view value) {
  std::string_view was;
  return noted(note, field, was) && was == value;
}

}  // namespace qso
