// SPDX-License-Identifier: MIT
#include "qso/awards.h"

#include <cstring>

#include "qso/bandplan.h"

namespace awards {

int band_index(double mhz) {
  const char* band = bandplan::band_of(mhz);
  if (!band) return -1;
  for (int i = 0; i < kBandCount; ++i)
    if (std::strcmp(band, kBands[i]) == 0) return i;
  return -1;
}

int mode_group(const char* emission, size_t size) {
  char e[8] = {};
  size_t n = 0;
  for (size_t i = 0; i < size && i < 4 && emission[i] && emission[i] != ' '; ++i) {
    char c = emission[i];
    e[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (n == 0) return -1;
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

unsigned confirmations(const qso::ContactRecord& rec) {
  return rec.gotqsl == 'Y' || rec.gotqsl == 'y' ? unsigned{kCard} : 0u;
}

int entity_slot(const cty::Location& at) {
  if (!at.entity) return 0;
  if (at.entity->adif > 0) return at.entity->adif;
  int slot = 600 + at.entity->dxcc;
  return slot < kEntitySlots ? slot : 0;
}

}  // namespace awards
