#include "programs/logedit/station.h"

#include <strings.h>

#include <cstdarg>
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
#include "programs/logbook/adif.h"
#include "programs/logedit/contact_screen.h"

namespace logedit {

namespace {

// Walk numbers of the fields the station fills.
enum { N_XDATE = 2, N_BEGTIME = 3, N_CALLSIGN = 4, N_FREQUENCY = 5, N_EMISSION = 8, N_ENDTIME = 9 };

struct ModeEmission {
  const char* mode;
  const char* emission;
};
constexpr ModeEmission kModes[] = {
    {"USB", "SSB"}, {"LSB", "SSB"}, {"CW", "CW"},  {"CWR", "CW"},     {"AM", "AM"},
    {"FM", "FM"},   {"WFM", "FM"},  {"RTTY", "RTTY"}, {"RTTYR", "RTTY"},
};

const char* rig_address() {
  const char* a = std::getenv("QLOG_RIG");
  return a && *a ? a : nullptr;
}

double hhmm(const struct tm& t) { return t.tm_hour * 100 + t.tm_min; }

const char* stored_date(const struct tm& t) {
  static char date[16];
  snprintf(date, sizeof date, "%02d%02d%02d", (t.tm_year + 1900) % 100, (t.tm_mon + 1) % 100, t.tm_mday % 100);
  return date;
}

constexpr unsigned bit(int number) { return 1u << number; }

// A field the operator has not typed takes the station's value.
bool may_fill(int number) { return (state().station.typed & bit(number)) == 0; }
void filled(int number) {
  state().station.filled |= bit(number);
  show_field(number);
}

// Asked once per contact: a radio away costs one short wait and a note,
// and is asked again at the next contact.
void fill_from_radio() {
  const char* address = rig_address();
  if (!address || !(may_fill(N_FREQUENCY) || may_fill(N_EMISSION))) return;
  platform::RigReading rd;
  if (!platform::rig().read(address, rd)) {
    say_note("No answer from the radio (rigctld at %s): type the frequency and emission", address);
    return;
  }
  auto& r = state().record;
  if (rd.has_frequency && may_fill(N_FREQUENCY)) {
    r.frequency = static_cast<float>(rd.hz / 1e6);
    filled(N_FREQUENCY);
  }
  const char* e = rd.has_mode ? emission_of_mode(rd.mode) : nullptr;
  if (e && may_fill(N_EMISSION)) {
    field::store_fixed(r.emission, e, sizeof r.emission);
    filled(N_EMISSION);
  }
}

void fill_from_clock() {
  if (!utc_clock()) return;
  struct tm now {};
  platform::os().utc_time(&now);
  auto& r = state().record;
  if (may_fill(N_XDATE)) {
    memcpy(r.xdate, stored_date(now), sizeof r.xdate);
    filled(N_XDATE);
  }
  if (may_fill(N_BEGTIME)) {
    r.begtime = hhmm(now);
    filled(N_BEGTIME);
  }
}

constexpr int kNoteRow = 23;
constexpr int kNoteSlot = 5;

// Worked before: rows 19 to 22, below the lower box.
constexpr int kWorkedRow = 19;
constexpr int kWorkedRows = 4;
constexpr int kCountSlot = 5, kDupeSlot = 2, kListSlot = 1;
constexpr int kDupeColumn = 27;
constexpr int kCallKey = 3;   // the call-sign key, counted from 1

bool same_band(double a, double b) {
  const char* x = a > 0 ? adif::band_of(a) : nullptr;
  const char* y = b > 0 ? adif::band_of(b) : nullptr;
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
  data::df_setkey(s.file, kCallKey);
  int32_t n = 0;
  if (data::df_count(s.file, &probe, &n) != 0 || n <= 0) return;
  logbook::ContactRecord r = probe;
  int got = 0;
  for (int read = data::df_at_most_unlocked(s.file, &r); read == 0 && got < 3;) {
    if (memcmp(r.callsign, probe.callsign, sizeof r.callsign) != 0) break;
    st.worked[got++] = r;
    if (got < 3) read = data::df_prev_unlocked(s.file, &r);
  }
  st.worked_count = n;
  st.worked_shown = got;
  show_worked();
}

}  // namespace

bool utc_clock() {
  const char* v = std::getenv("QLOG_AUTOTIME");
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

void form_opened() {
  if (!state().station.started) forget_worked();
}

void contact_starts() {
  auto& st = state().station;
  if (st.started) return;
  st.started = true;
  clear_note();
  fill_from_clock();
  fill_from_radio();
}

bool station_filled(int number) { return (state().station.filled & bit(number)) != 0; }

void left_field(int number, int key, bool changed) {
  auto& st = state().station;
  if (changed) {
    st.typed |= bit(number);
    st.filled &= ~bit(number);
  }
  if (key == screen::key::Esc) return;
  if (number == N_CALLSIGN) look_up_call();
  if (number == N_XDATE || number == N_FREQUENCY) mark_dupe();
}

void contact_writing() {
  auto& r = state().record;
  if (!utc_clock() || (may_fill(N_ENDTIME) == false && r.endtime != 0)) return;
  struct tm now {};
  platform::os().utc_time(&now);
  r.endtime = hhmm(now);
}

void contact_done() {
  auto& st = state().station;
  st.started = false;
  st.filled = st.typed = 0;
  forget_worked();
}

void say_note(const char* fmt, ...) {
  char line[82];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  screen::put_field(kNoteRow, 2, kNoteSlot, 78, line);
}

void clear_note() { screen::put_run(kNoteRow, 1, kListSlot, 80, ' '); }

}  // namespace logedit
