// What ADD takes from the station itself: the frequency and emission from
// the radio (QLOG_RIG), the date and times from the UTC clock
// (QLOG_AUTOTIME=utc), and the calls worked before, shown below the form.
#pragma once
#include <cstdint>
#include <memory>

#include "programs/logbook/contact.h"
#include "programs/logbook/contact_log.h"

namespace logedit {

struct StationState {
  bool radio_silent = false;   // said once; not asked again in this run
  int32_t worked_count = 0;    // contacts with the call last looked up
  int worked_shown = 0;        // of them in worked[], newest first
  logbook::ContactRecord worked[3] = {};
  recmgr::Place place;                  // the log, as logedit opened it
  std::unique_ptr<logbook::ContactLog> log;  // for the look-ups, open from the first
};

// QLOG_AUTOTIME=utc: dates and times of contacts are taken from UTC.
bool utc_clock();
// Today's UTC date, stored form "YYMMDD".
const char* utc_today();

// The emission of a hamlib mode name; nullptr for modes the operator types
// (data modes and the like).
const char* emission_of_mode(const char* mode);

// ADD is at the contact number: a contact not yet typed gets what the radio
// and the clock know, and the rows below the form are cleared.
void contact_started();
// ADD is about to edit field number (walk order).
void entering_field(int number);
// ADD has left field number with key.
void left_field(int number, int key);
// The walk was left with Esc.
void walk_abandoned();

}  // namespace logedit
