#include "programs/logedit/station.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/data/datafile.h"
#include "framework/field/date.h"
#include "framework/field/editor.h"
#include "framework/field/picture.h"
#include "framework/screen/video.h"
#include "platform/os.h"
#include "platform/rig.h"
#include "platform/settings.h"
#include "programs/logbook/bandplan.h"
#include "programs/logedit/contact_screen.h"
#include "programs/logedit/dxcc_line.h"

namespace logedit {

namespace {

// Walk numbers of the fields the station fills.
using logbook::FieldId;
using logbook::walk_number;
constexpr int N_XDATE = walk_number(FieldId::xdate), N_BEGTIME = walk_number(FieldId::begtime),
              N_CALLSIGN = walk_number(FieldId::callsign), N_FREQUENCY = walk_number(FieldId::frequency),
              N_EMISSION = walk_number(FieldId::emission), N_ENDTIME = walk_number(FieldId::endtime);

struct ModeEmission {
  const char* mode;
  const char* emission;
};
constexpr ModeEmission kModes[] = {
    {"USB", "SSB"}, {"LSB", "SSB"}, {"CW", "CW"},  {"CWR", "CW"},     {"AM", "AM"},
    {"FM", "FM"},   {"WFM", "FM"},  {"RTTY", "RTTY"}, {"RTTYR", "RTTY"},
};

const char* rig_address() {
  const char* a = platform::setting("QLOG_RIG");
  return a && *a ? a : nullptr;
}

// A contact not typed yet: nothing in the record but its number.
bool untouched(const logbook::ContactRecord& r) {
  logbook::ContactRecord blank{};
  blank.contactno = r.contactno;
  return memcmp(&blank, &r, sizeof r) == 0;
}

double hhmm(const struct tm& t) { return t.tm_hour * 100 + t.tm_min; }

const char* stored_date(const struct tm& t) {
  static char date[16];
  snprintf(date, sizeof date, "%02d%02d%02d", (t.tm_year + 1900) % 100, (t.tm_mon + 1) % 100, t.tm_mday % 100);
  return date;
}

void fill_from_radio() {
  const char* address = rig_address();
  auto& st = state().station;
  if (!address || st.radio_silent) return;
  platform::RigReading rd;
  if (!platform::rig().read(address, rd)) {
    st.radio_silent = true;
    data::show_message("No answer from the radio (rigctld at %s)", address);
    return;
  }
  auto& r = state().record;
  if (rd.has_frequency) {
    r.frequency = static_cast<float>(rd.hz / 1e6);
    show_field(N_FREQUENCY);
  }
  if (const char* e = rd.has_mode ? emission_of_mode(rd.mode) : nullptr) {
    field::store_fixed(r.emission, e, sizeof r.emission);
    show_field(N_EMISSION);
  }
}

void fill_from_clock() {
  if (!utc_clock()) return;
  struct tm now {};
  platform::os().utc_time(&now);
  auto& r = state().record;
  memcpy(r.xdate, stored_date(now), sizeof r.xdate);
  r.begtime = hhmm(now);
  show_field(N_XDATE);
  show_field(N_BEGTIME);
}

// Worked before: rows 19 to 22, below the lower box.
constexpr int kWorkedRow = 19;
constexpr int kWorkedRows = 4;
constexpr int kCountSlot = 5, kDupeSlot = 2, kListSlot = 1;
constexpr int kDupeColumn = 27;

bool same_band(double a, double b) {
  const char* x = a > 0 ? bandplan::band_of(a) : nullptr;
  const char* y = b > 0 ? bandplan::band_of(b) : nullptr;
  return x && y && strcmp(x, y) == 0;
}

void forget_worked() {
  auto& st = state().station;
  if (st.worked_count > 0)
    for (int r = 0; r < kWorkedRows; ++r) screen::put_run(kWorkedRow + r, 1, kListSlot, 80, ' ');
  st.worked_count = 0;
  st.worked_shown = 0;
}

// "DUPE" when one of the contacts shown has this contact's date and band.
void mark_dupe() {
  auto& s = state();
  auto& st = s.station;
  if (st.worked_count == 0) return;
  bool dupe = false;
  for (int i = 0; i < st.worked_shown; ++i) {
    const auto& w = st.worked[i];
    if (s.record.xdate[0] != 0 && memcmp(w.xdate, s.record.xdate, sizeof w.xdate) == 0 &&
        same_band(w.frequency, s.record.frequency))
      dupe = true;
  }
  if (dupe)
    screen::put_field(kWorkedRow, kDupeColumn, kDupeSlot, 4, "DUPE");
  else
    screen::put_run(kWorkedRow, kDupeColumn, kListSlot, 4, ' ');
}

void show_worked() {
  auto& st = state().station;
  char line[96];
  snprintf(line, sizeof line, "Worked before: %ld", static_cast<long>(st.worked_count));
  screen::put_field(kWorkedRow, 4, kCountSlot, kDupeColumn - 6, line);
  for (int i = 0; i < st.worked_shown; ++i) {
    const auto& w = st.worked[i];
    char date[16], begin[8], freq[24], emission[8];
    snprintf(date, sizeof date, "%s", field::format_date(w.xdate, "MM/DD/YY"));
    snprintf(begin, sizeof begin, "%s", field::format_double(w.begtime, "9999"));
    const char* f = field::format_double(w.frequency, "zz,zzz,zzz,zz9.999");
    while (*f == ' ') ++f;
    snprintf(freq, sizeof freq, "%s", f);
    field::load_fixed(emission, w.emission, 4);
    snprintf(line, sizeof line, "%-8s  %s  %14s MHz  %s", date, begin, freq, emission);
    screen::put_field(kWorkedRow + 1 + i, 6, kListSlot, 60, line);
  }
  mark_dupe();
}

// The contacts with the call just typed: a count and, through the call-sign
// key without locks, the newest three. Never more than one seek and three
// reads, so typing never waits; a log that cannot be read just now shows
// nothing (storing the contact will say why).
void look_up_call() {
  auto& s = state();
  auto& st = s.station;
  forget_worked();
  logbook::ContactRecord probe{};
  memcpy(probe.callsign, s.record.callsign, sizeof probe.callsign);
  if (probe.callsign[0] == 0) return;
  if (!st.log) {
    st.log = std::make_unique<logbook::ContactLog>();
    if (!st.log->open(st.place, logbook::ContactLog::Open::Existing).ok()) {
      st.log.reset();
      return;
    }
  }
  using logbook::Key;
  int32_t n = 0;
  if (!st.log->count(Key::Call, probe, n).ok() || n <= 0) return;
  logbook::ContactRecord r = probe;
  int got = 0;
  for (logbook::Status read = st.log->at_most(Key::Call, probe, r); read.ok() && got < 3;) {
    if (memcmp(r.callsign, probe.callsign, sizeof r.callsign) != 0) break;
    st.worked[got++] = r;
    if (got < 3) read = st.log->previous(r);
  }
  st.worked_count = n;
  st.worked_shown = got;
  show_worked();
}

}  // namespace

bool utc_clock() {
  const char* v = platform::setting("QLOG_AUTOTIME");
  return v && strcasecmp(v, "utc") == 0;
}

const char* utc_today() {
  struct tm now {};
  platform::os().utc_time(&now);
  return stored_date(now);
}

const char* emission_of_mode(const char* mode) {
  for (const auto& m : kModes)
    if (mode && strcmp(mode, m.mode) == 0) return m.emission;
  return nullptr;
}

void contact_started() {
  if (!untouched(state().record)) return;
  forget_worked();
  clear_dxcc_line();
  fill_from_radio();
  fill_from_clock();
}

void entering_field(int number) {
  auto& r = state().record;
  if (number == N_ENDTIME && utc_clock() && r.endtime == 0) {
    struct tm now {};
    platform::os().utc_time(&now);
    r.endtime = hhmm(now);
    show_field(N_ENDTIME);
  }
}

void left_field(int number, int key) {
  if (key == screen::key::Esc) return;
  if (number == N_CALLSIGN) look_up_call();
  if (number == N_CALLSIGN || number == N_FREQUENCY || number == N_EMISSION) show_dxcc_line(false);
  if (number == N_XDATE || number == N_FREQUENCY) mark_dupe();
}

void walk_abandoned() {
  forget_worked();
  clear_dxcc_line();
}

}  // namespace logedit
