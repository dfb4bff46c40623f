// What ADD takes from the station itself: the frequency and emission from
// the radio (QLOG_RIG), the date and times from the UTC clock
// (QLOG_AUTOTIME=utc), and the calls worked before, shown below the form.
#pragma once
#include <cstdint>

#include "programs/logbook/contact.h"

namespace logedit {

struct StationState {
  bool started = false;        // the contact took the radio's and the clock's values
  unsigned filled = 0;         // walk numbers (bits) holding a value filled in, not typed
  unsigned typed = 0;          // walk numbers (bits) the operator changed
  int32_t worked_count = 0;    // contacts with the call last looked up
  int worked_shown = 0;        // of them in worked[], newest first
  logbook::ContactRecord worked[3] = {};
};

// QLOG_AUTOTIME=utc: dates and times of contacts are taken from UTC.
bool utc_clock();
// Today's UTC date, stored form "YYMMDD".
const char* utc_today();

// The emission of a hamlib mode name; nullptr for modes the operator types
// (data modes and the like).
const char* emission_of_mode(const char* mode);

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
// The contact was written, or the walk left with Esc: the next one starts
// afresh.
void contact_done();

// A line below the form that does not stop the operator; it stays until the
// next contact starts.
void say_note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clear_note();

}  // namespace logedit
