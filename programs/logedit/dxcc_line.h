// SPDX-License-Identifier: MIT
// The DXCC line below the form: the entity, CQ and ITU zones and continent
// of the call on the screen, and NEW ONE, NEW BAND or NEW MODE when the
// whole log has no contact with that entity, on that band, in that mode
// group. The country file is read, and the log counted, the first time a
// call is looked up; after that only contacts added since are read.
#pragma once

namespace logedit {

// Shows the line for the record on the screen; in_log when the record is
// one of the log's (INQUIRE, CHANGE), so that it does not count for itself.
void show_dxcc_line(bool in_log);
void clear_dxcc_line();

}  // namespace logedit
