// SPDX-License-Identifier: MIT
// A contact's place among its kept fields: the ADIF fields DXCC, COUNTRY,
// CQZ, ITUZ and CONT, filled from the country file where the contact has
// none, and refreshed from a newer file as long as they still hold what we
// filled. What we filled is noted in the kept field APP_QLOG_PLACE, each
// field with the value it got, so that a value the operator or a file gave,
// or one the operator changed since, is never touched. Format: docs/cty.md
// ("The place a contact keeps").
#pragma once
#include <string>
#include <string_view>

#include "qso/cty.h"

namespace qso {

// The place's fields, in the order they are added.
constexpr const char* kPlaceFields[] = {"DXCC", "COUNTRY", "CQZ", "ITUZ", "CONT"};
// The note of the fields we filled: "DXCC=291;COUNTRY=...;CQZ=5".
constexpr std::string_view kPlaceNote = "APP_QLOG_PLACE";

// Sets each place field of kept that is missing, or still holds the value
// we filled, to what the country file gives for call, and notes them. A
// field the contact was given stays as it is; a given DXCC code that is not
// the call's entity takes only its COUNTRY name (the zones would be the
// call's, not that entity's). A call of no entity (/MM, /AM, no prefix)
// gets none, and loses those we filled. True when kept changed; kept is
// left as it was when the fields would not fit or are damaged.
bool fill_place(std::string& kept, std::string_view call, const cty::CountryFile& file);

// Whether note (the value of APP_QLOG_PLACE) says we filled field with
// value: the field is then ours, not given.
bool place_noted(std::string_view note, std::string_view field, std::string_view value);

}  // namespace qso
