// SPDX-License-Identifier: MIT
#include "qso/shown_frequency.h"

#include <cstdio>

#include "framework/field/picture.h"
#include "qso/adif_kept.h"

namespace qso {

// Formats the frequency before looking for a band, because the length of that text is the width
// the band is padded to.
std::string shown_frequency(const ContactRecord& rec, std::string_view kept, const char* picture,
                            bool* band_shown) {
  if (band_shown) *band_shown = false;
  const float frequency = rec.frequency;
  std::string number = field::format_double(frequency, picture);
  if (frequency != 0 || kept.empty()) return number;
  const char* band = adif::contact_band(rec, kept);
  if (!band) return number;
  char text[64];
  // A nine-character number and the band "20m" give six spaces, then 20m.
  std::snprintf(text, sizeof text, "%*s", static_cast<int>(number.size()), band);
  if (band_shown) *band_shown = true;
  return text;
}

}  // namespace qso
