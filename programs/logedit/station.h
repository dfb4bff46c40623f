// SPDX-License-Identifier: MIT
// What ADD takes from the station itself: the frequency and emission from
// the radio (QLOG_RIG), the date and times from the UTC clock
// (QLOG_AUTOTIME=utc), and the calls worked before, shown below the form.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qso/contact.h"
#include "qso/contact_log.h"

namespace logedit {

struct StationState {
  bool started = false;        // the contact took the radio's and the clock's values
  unsigned filled = 0;         // walk numbers (bits) holding a value filled in, not typed
  unsigned typed = 0;          // walk numbers (bits) the operator changed
  int32_t worked_count = 0;    // contacts with the station last looked up, any form
  int32_t worked_exact = 0;    // of them with the very form typed
  int worked_shown = 0;        // of them in worked[], newest first by date and time
  qso::ContactRecord worked[3] = {};
  struct Seen {
    char xdate[6];
    double frequency;
    char emission[4];          // its mode group is the emission table's
    bool contest;              // of the contest ADD logs (its CONTEST_ID)
  };
  std::vector<Seen> seen;      // every contact counted, for DUPE
  // The forms of the log's calls that do not begin with the call itself
  // (VE3/W1AW), by call: built a step at a time while the operator is idle,
  // from the highest key down; kept up to date with the contacts added here.
  std::map<std::string, std::vector<std::string>> prefixed;
  unsigned char forms_cursor[qso::kCallWidth] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static_assert(qso::kCallWidth == 15, "forms_cursor starts above every key");
  bool forms_done = false;
  recmgr::Place place;                  // the log, as logedit opened it
  std::unique_ptr<qso::ContactLog> log;  // for the look-ups, open from the first
};

// The call of a portable form: W1AW of W1AW/P, VE3/W1AW and DL/W1AW/P.
std::string base_call(const char* call);

// QLOG_AUTOTIME=utc: dates and times of contacts are taken from UTC.
bool utc_clock();
// Today's UTC date, stored form "YYMMDD".
const char* utc_today();

// The emission of a hamlib mode name; nullptr for modes the operator types
// (data modes and the like).
const char* emission_of_mode(const char* mode);

// One step of the index of prefixed forms (a few distinct calls read); false
// when it is complete or the log cannot be read just now.
bool index_step();
// ADD shows a fresh form: the rows below it are cleared.
void form_opened();
// The operator's first key in a field of a contact not started: the
// contact takes what the radio and the clock know now, in every field the
// operator has not typed, and shows it.
void contact_starts();
// A value field number (walk order) holds that the station filled in: the
// first key typed replaces it.
bool station_filled(int number);
// ADD has left field number with key; changed when the value is not what
// it was on entry.
void left_field(int number, int key, bool changed);
// ADD is about to write the contact: the ending time from the clock, unless
// the operator typed one.
void contact_writing();
// The contact was written: its call's form joins the index.
void contact_written();
// The contact was written, or the walk left with Esc: the next one starts
// afresh.
void contact_done();

// A line below the form that does not stop the operator; it stays until the
// next contact starts.
void say_note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clear_note();

}  // namespace logedit
