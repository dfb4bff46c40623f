// SPDX-License-Identifier: MIT
// The frequency as the contact screen and the reports show it.
#pragma once
#include <string>
#include <string_view>

#include "qso/contact.h"

namespace qso {

// The frequency by the field's picture; a contact with a band and no
// frequency (a confirmation service's: its BAND is a kept field) shows that
// band instead, "20m", right-aligned in the picture's width where the number
// would end (*band_shown is then true). Any other contact shows as
// format_double shows it.
std::string shown_frequency(const ContactRecord& rec, std::string_view kept, const char* picture,
                            bool* band_shown = nullptr);

}  // namespace qso
