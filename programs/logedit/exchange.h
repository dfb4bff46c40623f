// SPDX-License-Identifier: MIT
// The contest ADD logs (QLOG_CONTEST, or logedit --contest NAME): its row of
// contests.tab, the serial number taken from the log when a contact starts,
// the exchange kept with the contact (CONTEST_ID, the sent and received
// items), and which contacts worked before are of this contest.
#pragma once
#include <string>
#include <string_view>

#include "qso/contact_log.h"
#include "qso/contest.h"

namespace logedit {

// The name given by --contest (main takes it off the command line).
std::string& contest_option();

// The contest named by --contest, else by QLOG_CONTEST, loaded from the
// shipped table and the log folder's contests.tab; none named is no
// contest. False with the reason, for an unknown name the known ones.
bool choose_contest(std::string& why);
const contest::Contest* current_contest();

// A contact starts (the first key of a fresh form): with a contest, its
// CONTEST_ID and sent exchange are set, and a serial it sends is taken from
// the log's counter, never below the highest sent in this contest's
// contacts of the last days (read through log once a run, at the first). A serial that cannot be taken is said in a note;
// the operator types it.
void exchange_starts(qso::ContactLog* log, int file);
// ADD left a call sign typed with Enter: the exchange is offered in the
// kept-fields window (exchange_window), sent fields filled, received ones
// to type; once a contact, whichever way the window is left.
void offer_exchange();
// F2 in a contact of the contest: the exchange offered again. False when
// there is none to offer (no contest, or not in ADD): the caller opens the
// kept fields.
bool exchange_again();

// The help number of the contest exchange (the window and its fields).
constexpr int kExchangeHelp = 8;
// The contact was written: a serial sent above those taken (typed when
// none could be) is the floor of the next ones.
void exchange_written();
// The contact was written or given up: the next one takes a new serial
// (one taken and not written is a gap). The contact's kept fields, which
// hold the exchange (EditState::kept), go with the record.
void exchange_done();

// A contact's kept fields name this contest (its CONTEST_ID, any case).
// Whether it is of this year's running is its date's to say
// (contest::kSeriesDays).
bool of_this_contest(std::string_view kept);

}  // namespace logedit
