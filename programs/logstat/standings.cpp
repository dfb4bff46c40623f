// SPDX-License-Identifier: MIT
#include "programs/logstat/standings.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "qso/bandplan.h"
#include "qso/dxcc_table.h"
#include "qso/kept.h"
#include "qso/place_kept.h"

namespace logstat {

// Turns contact records into award tallies. from_record reduces a record and its kept fields to a
// Contact; Standings::add looks its call up in the country file, lets a given entity or zone
// override the result, and credits Marks for entity, zone, state and grid field. Mark::add sets
// flags and bits without counting, so working the same entity again raises the contact totals but
// not the award totals. The counting functions read those flags afresh on each call.
void Mark::add(int band, int group, bool conf) {
  worked = true;
  confirmed = confirmed || conf;
  if (band >= 0) {
    // Band 3 sets 0x0008. The masks have room for bands 0 to 15 and groups 0 to 7; the cast would
    // drop a higher bit.
    bands_worked |= static_cast<uint16_t>(1u << band);
    if (conf) bands_confirmed |= static_cast<uint16_t>(1u << band);
  }
  if (group >= 0) {
    modes_worked |= static_cast<uint8_t>(1u << group);
    if (conf) modes_confirmed |= static_cast<uint8_t>(1u << group);
  }
}

namespace {

// Trims spaces, then needs the whole rest to be one decimal number: " 14 " gives 14, while "14x",
// an empty value or one too big for int gives -1.
int number(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  int n = -1;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? n : -1;
}

}  // namespace

Contact from_record(const qso::ContactRecord& rec, std::string_view kept) {
  Contact c;
  // strnlen stops at the array's end, so a callsign that fills it needs no terminator.
  c.call.assign(rec.callsign, strnlen(rec.callsign, sizeof rec.callsign));
  bool digits = true;
  for (int i = 0; i < 6; ++i) digits = digits && rec.xdate[i] >= '0' && rec.xdate[i] <= '9';
  if (digits) {
    int yy = (rec.xdate[0] - '0') * 10 + (rec.xdate[1] - '0');
    // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970. Without six digits the year
    // stays 0.
    c.year = yy < 70 ? 2000 + yy : 1900 + yy;
  }
  c.mhz = rec.frequency;
  c.band = awards::band_index(rec.frequency);
  c.group = awards::mode_group(rec.emission, sizeof rec.emission);
  c.confirmations = awards::confirmations(rec);

  // One walk over the kept fields; the first of a name counts, as for
  // kept_field.
  std::string_view note, dxcc, cqz, band;
  bool has_state = false, has_grid = false, has_dxcc = false, has_cqz = false, has_band = false,
       has_note = false;
  qso::KeptReader r(kept);
  qso::KeptField f;
  auto first = [&](std::string_view name, bool& seen) {
    if (seen || f.name != name) return false;
    return seen = true;
  };
  while (r.next(f)) {
    // Taken from every field, repeats included, unlike the values below.
    c.confirmations |= awards::confirmation_of(f.name, f.value);
    if (first("STATE", has_state)) c.state.assign(f.value);
    else if (first("GRIDSQUARE", has_grid)) c.grid.assign(f.value);
    else if (first("DXCC", has_dxcc)) dxcc = f.value;
    else if (first("CQZ", has_cqz)) cqz = f.value;
    else if (first("BAND", has_band)) band = f.value;
    else if (first(qso::kPlaceNote, has_note)) note = f.value;
  }
  // Those we filled are the look-up's of then: the look-up of now is newer.
  if (has_dxcc && !qso::place_noted(note, "DXCC", dxcc)) c.dxcc = number(dxcc);
  // An unreadable zone gives -1, raised here to 0, which means none for a zone.
  if (has_cqz && !qso::place_noted(note, "CQZ", cqz)) c.cqz = std::max(number(cqz), 0);
  // A contact with a band and no frequency: the band it keeps.
  if (c.band < 0 && rec.frequency <= 0 && !band.empty())
    if (const char* b = bandplan::band_named(band))
      for (const bandplan::Band& row : bandplan::band_table())
        if (std::strcmp(row.name, b) == 0) {
          // The band's lower edge stands in for the missing frequency, so the VUCC frequency test
          // in add works for this contact too.
          c.mhz = row.low;
          c.band = awards::band_index(row.low);
        }
  return c;
}

// Keeps a reference to file and pointers to its entities, so file must outlive the standings.
Standings::Standings(const cty::CountryFile& file) : cty(file), entities(awards::kEntitySlots) {
  for (size_t i = 0; i < file.entity_count(); ++i) {
    const cty::Entity& e = file.entity(i);
    if (!e.wae_only && e.adif > 0 && e.adif < awards::kEntitySlots && !by_code_[size_t(e.adif)])
      by_code_[size_t(e.adif)] = &e;
  }
}

const cty::Entity* Standings::entity_of_code(int code) {
  if (const cty::Entity* e = by_code_[size_t(code)]) return e;
  const dxcc::AdifEntity* a = dxcc::adif_entity(code);
  // A deque leaves its elements in place as it grows, so pointers already in by_code_ and
  // entity_of stay valid.
  cty::Entity& e = from_table_.emplace_back();
  e.name = a ? a->name : std::to_string(code);
  e.adif = code;
  return by_code_[size_t(code)] = &e;
}

void Standings::add(const Contact& c) {
  ++contacts;
  auto& year = years[c.year];
  // Each contact counts twice in its year: under its band, or the slot after the bands when it has
  // none, and in the last slot for all.
  year[c.band >= 0 ? c.band : awards::kBandCount] += 1;
  year[awards::kBandCount + 1] += 1;
  if (c.band < 0) ++no_band;

  cty::Location at;
  int slot = cty.locate(c.call, at) ? awards::entity_slot(at) : 0;
  const cty::Entity* entity = slot ? at.entity : nullptr;
  int zone = at.cq;
  // A given code equal to the look-up's changes nothing, so the call's zone is kept.
  if (c.dxcc >= 0 && c.dxcc != slot) {
    const dxcc::AdifEntity* a = dxcc::adif_entity(c.dxcc);
    if (c.dxcc == 0 || (a && a->deleted)) {
      slot = 0;
    } else if (a) {
      // Another entity than the call's: the call's zone is not its zone.
      slot = c.dxcc;
      entity = entity_of_code(slot);
      zone = 0;
    }
    // A code ADIF does not know is no entity's: the look-up stands.
  }
  if (c.cqz >= 1 && c.cqz <= 40) zone = c.cqz;  // a zone no zone is leaves the look-up's
  if (slot == 0) {
    ++no_entity;
  } else {
    // Confirmation is judged per award, so one contact may be confirmed for one and only worked
    // for another.
    entities[slot].add(c.band, c.group, awards::confirmed_for(awards::kDxcc, c.confirmations));
    entity_of[slot] = entity;
    if (zone >= 1 && zone <= 40)
      zones[zone].add(c.band, c.group, awards::confirmed_for(awards::kWaz, c.confirmations));
  }
  std::string state = awards::was_state(c.state, slot);
  if (!state.empty()) states[state].add(c.band, c.group, awards::confirmed_for(awards::kWas, c.confirmations));
  std::string field = c.mhz >= awards::kVuccLowestMhz ? awards::vucc_field(c.grid) : std::string();
  if (!field.empty()) fields[field].add(c.band, c.group, awards::confirmed_for(awards::kVucc, c.confirmations));
}

Standings::Count Standings::total(const std::vector<Mark>& marks) {
  Count n;
  for (const Mark& m : marks) n.worked += m.worked, n.confirmed += m.confirmed;
  return n;
}

namespace {

// Marks with that bit set in their worked and confirmed masks.
template <class Bits>
Standings::Count count_bit(const std::vector<Mark>& marks, Bits Mark::*worked, Bits Mark::*confirmed, int bit) {
  Standings::Count n;
  for (const Mark& m : marks) {
    // With bands_worked 0x0005, bits 0 and 2 each add 1 and bit 1 adds 0.
    n.worked += (m.*worked >> bit) & 1;
    n.confirmed += (m.*confirmed >> bit) & 1;
  }
  return n;
}

}  // namespace

Standings::Count Standings::on_band(const std::vector<Mark>& marks, int band) {
  return count_bit(marks, &Mark::bands_worked, &Mark::bands_confirmed, band);
}

Standings::Count Standings::in_group(const std::vector<Mark>& marks, int group) {
  return count_bit(marks, &Mark::modes_worked, &Mark::modes_confirmed, group);
}

}  // namespace logstat
