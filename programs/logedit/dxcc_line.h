// SPDX-License-Identifier: MIT
// The DXCC line below the form: the entity, CQ and ITU zones and continent
// of the call on the screen, and NEW ONE, NEW BAND or NEW MODE when the
// whole log has no contact with that entity, on that band, in that mode
// group. The country file is read, and the log counted, the first time a
// call is looked up; after that only contacts added since are read.
#pragma once
#include <string>

namespace logedit {

// Shows the line for the record on the screen; in_log when the record is
// one of the log's (INQUIRE, CHANGE), so that it does not count for itself.
void show_dxcc_line(bool in_log);
void clear_dxcc_line();

// ADD writes the contact: its kept fields take the entity, zones and
// continent of the call on the screen where they have none
// (qso::fill_place, with the country file this line reads). Without a
// country file, or a call, kept stays as it is.
void fill_contact_place(std::string& kept);

}  // namespace logedit
