// SPDX-License-Identifier: MIT
#include "programs/logstat/standings.h"

#include <cstring>

namespace logstat {

void Mark::add(int band, int group, bool conf) {
  worked = true;
  confirmed = confirmed || conf;
  if (band >= 0) {
    bands_worked |= static_cast<uint16_t>(1u << band);
    if (conf) bands_confirmed |= static_cast<uint16_t>(1u << band);
  }
  if (group >= 0) {
    modes_worked |= static_cast<uint8_t>(1u << group);
    if (conf) modes_confirmed |= static_cast<uint8_t>(1u << group);
  }
}

Contact from_record(const qso::ContactRecord& rec) {
  Contact c;
  c.call.assign(rec.callsign, strnlen(rec.callsign, sizeof rec.callsign));
  bool digits = true;
  for (int i = 0; i < 6; ++i) digits = digits && rec.xdate[i] >= '0' && rec.xdate[i] <= '9';
  if (digits) {
    int yy = (rec.xdate[0] - '0') * 10 + (rec.xdate[1] - '0');
    c.year = yy < 70 ? 2000 + yy : 1900 + yy;
  }
  c.mhz = rec.frequency;
  c.band = awards::band_index(rec.frequency);
  c.group = awards::mode_group(rec.emission, sizeof rec.emission);
  c.confirmations = awards::confirmations(rec);
  return c;
}

void Standings::add(const Contact& c) {
  ++contacts;
  auto& year = years[c.year];
  year[c.band >= 0 ? c.band : awards::kBandCount] += 1;
  year[awards::kBandCount + 1] += 1;
  if (c.band < 0) ++no_band;

  cty::Location at;
  int slot = cty.locate(c.call, at) ? awards::entity_slot(at) : 0;
  if (slot == 0) {
    ++no_entity;
  } else {
    entities[slot].add(c.band, c.group, awards::confirmed_for(awards::kDxcc, c.confirmations));
    entity_of[slot] = at.entity;
    if (at.cq >= 1 && at.cq <= 40)
      zones[at.cq].add(c.band, c.group, awards::confirmed_for(awards::kWaz, c.confirmations));
  }
  if (!c.state.empty() && at.entity && at.entity->adif == 291)
    states[c.state].add(c.band, c.group, awards::confirmed_for(awards::kWas, c.confirmations));
  // VUCC counts 6 m and up; the field is the grid's first four characters.
  if (c.grid.size() >= 4 && c.mhz >= 50.0)
    fields[c.grid.substr(0, 4)].add(c.band, c.group, awards::confirmed_for(awards::kVucc, c.confirmations));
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
