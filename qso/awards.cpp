// SPDX-License-Identifier: MIT
#include "qso/awards.h"

#include <cstring>

#include "qso/adif_values.h"
#include "qso/bandplan.h"
#include "qso/kept.h"

namespace awards {

namespace {

// The 50 states of WAS, as ADIF's Primary Administrative Subdivision codes
// for the United States, Alaska and Hawaii write them.
constexpr const char* kStates[] = {
    "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS", "KY",
    "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND",
    "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};
// Adjacent literals merge when a comma between them is missing, so such a slip would quietly lose
// two states; the count catches it.
static_assert(sizeof kStates / sizeof kStates[0] == 50);

using adif::upper;

// The value without white space around it.
std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

// Matches the plan's band by name against the awards' shorter list: 14.074 is "20m", index 5. A
// band that list lacks, such as 2m, gives -1.
int band_index(double mhz) {
  const char* band = bandplan::band_of(mhz);
  if (!band) return -1;
  for (int i = 0; i < kBandCount; ++i)
    if (std::strcmp(band, kBands[i]) == 0) return i;
  return -1;
}

int mode_group(const char* emission, size_t size) {
  char e[5];
  bandplan::emission_key(emission, size, e);
  // A blank emission has no group here, while bandplan::same_mode_group lets it match any.
  if (!e[0]) return -1;
  const bandplan::ModeEntry* m = bandplan::mode_of_emission(e);
  if (!m) return -1;
  // Image modes count as phone, as the DXCC desk credits them.
  switch (m->group) {
    case bandplan::ModeGroup::Cw: return kCw;
    case bandplan::ModeGroup::Phone:
    case bandplan::ModeGroup::Image: return kPhone;
    case bandplan::ModeGroup::Data: return kData;
  }
  return kData;
}

unsigned confirmation_of(std::string_view name, std::string_view value) {
  value = trimmed(value);
  if (value.size() != 1 || (upper(value[0]) != 'Y' && upper(value[0]) != 'V')) return 0;
  // The card's row has no field name, so it is skipped before the comparison and kCard never comes
  // from here; confirmations adds it from the record.
  for (const ConfirmationFields& f : kConfirmationFields)
    if (f.received && name == f.received) return f.kind;
  return 0;
}

unsigned confirmations(const qso::ContactRecord& rec, std::string_view kept) {
  unsigned got = rec.gotqsl == 'Y' || rec.gotqsl == 'y' ? unsigned{kCard} : 0u;
  qso::KeptReader r(kept);
  qso::KeptField f;
  while (r.next(f)) got |= confirmation_of(f.name, f.value);
  // A card and a LoTW flag together give 1 | 2 = 3, the mask confirmed_for tests.
  return got;
}

std::string was_state(std::string_view state, int adif_entity) {
  bool counts = false;
  for (int e : kWasEntities) counts = counts || e == adif_entity;
  state = trimmed(state);
  if (!counts || state.size() != 2) return {};
  std::string s{upper(state[0]), upper(state[1])};
  // Settled before the list is searched, since DC is not in it.
  if (s == "DC") return "MD";
  for (const char* st : kStates)
    if (s == st) return s;
  return {};
}

std::string vucc_field(std::string_view grid) {
  grid = trimmed(grid);
  // Four characters are indexed below, so a shorter value must leave here. Anything after the
  // fourth is not checked.
  if (grid.size() < 4) return {};
  std::string f{upper(grid[0]), upper(grid[1]), grid[2], grid[3]};
  bool ok = f[0] >= 'A' && f[0] <= 'R' && f[1] >= 'A' && f[1] <= 'R' && f[2] >= '0' && f[2] <= '9' &&
            f[3] >= '0' && f[3] <= '9';
  return ok ? f : std::string();
}

int entity_slot(const cty::Location& at) {
  if (!at.entity) return 0;
  if (at.entity->adif > 0) return at.entity->adif;
  // Index 999 takes the last slot, 1599; a higher one is counted as no entity.
  int slot = 600 + at.entity->dxcc;
  return slot < kEntitySlots ? slot : 0;
}

}  // namespace awards
