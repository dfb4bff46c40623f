// SPDX-License-Identifier: MIT
// The DXCC line below the form: the entity, CQ and ITU zones and continent
// of the call on the screen, and NEW ONE, NEW BAND or NEW MODE when the
// whole log has no contact with that entity, on that band, in that mode
// group. The log is counted while the operator is idle (screen idle work),
// from start-up and again after each call looked up, so that what other
// stations changed or deleted counts too; contacts added since a count are
// read at each look-up. Until a count is ready, and for a verdict of new
// until a count begun after the look-up is, the line says "counting the
// log" and fills in by itself; no key waits for it.
#pragma once
#include <string>

namespace logedit {

// Shows the line for the record on the screen; in_log when the record is
// one of the log's (INQUIRE, CHANGE), so that it does not count for itself.
void show_dxcc_line(bool in_log);
void clear_dxcc_line();
// From start-up: the count goes on while no key waits.
void start_dxcc_counting();

// ADD writes the contact: its kept fields take the entity, zones and
// continent of the call on the screen where they have none
// (qso::fill_place, with the country file this line reads). Without a
// country file, or a call, kept stays as it is.
void fill_contact_place(std::string& kept);

}  // namespace logedit
