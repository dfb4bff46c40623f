// SPDX-License-Identifier: MIT
// The band plan and the emission table: which ADIF band holds a frequency,
// and which ADIF mode and submode a stored emission is. The ADIF codec, the
// importer's duplicate check and the station panel read them; docs/adif.md
// shows both tables, and a test keeps it equal to them.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace bandplan {

struct Band {
  const char* name;  // the ADIF band: "20m", "70cm"
  double low, high;  // MHz, both included
};
std::span<const Band> band_table();
// The band of a frequency in MHz, nullptr outside every band. The bounds
// are compared in single precision, as the log stores the frequency.
const char* band_of(double mhz);
// The band a BAND value names, in any case and without white space around
// it; a number alone is in metres ("40" is "40m"). nullptr for none.
const char* band_named(std::string_view value);

// The group a mode is worked and confirmed in, as the confirmation services
// group ADIF's modes: CW; phone (AM, FM, SSB, DIGITALVOICE); image (ATV, FAX,
// SSTV); data, every other mode. A submode is in its mode's group.
enum class ModeGroup : unsigned char { Cw, Phone, Data, Image };

// Each stored emission (at most 4 characters) that is an ADIF mode, or a
// submode with its mode. Modes and submodes longer than 4 characters appear
// under their fixed short form (OLIVIA as OLIV).
struct ModeEntry {
  const char* emission;
  const char* mode;
  const char* submode;  // nullptr: the emission is the mode itself
  ModeGroup group;
};
std::span<const ModeEntry> mode_table();
// The row of a stored emission (upper case, no spaces), nullptr for none.
const ModeEntry* mode_of_emission(const char* emission);
// The row of an ADIF submode, or of a mode that is no submode; upper case.
const ModeEntry* mode_of_submode(const char* submode);
const ModeEntry* mode_of_mode(const char* mode);
// A stored emission (size bytes, any case, blank-padded or zero-ended) as
// mode_of_emission looks it up: upper case, at most 4 characters, up to the
// first blank or zero; empty for a blank one.
void emission_key(const char* e, size_t size, char out[5]);

// Whether two stored emissions (up to 4 characters, any case, blank-padded
// or zero-ended) are in the same mode group. A blank one is in every group
// (the mode was not logged); one the table lacks is only in its own.
bool same_mode_group(const char* a, size_t a_size, const char* b, size_t b_size);

}  // namespace bandplan
