// SPDX-License-Identifier: MIT
#include "programs/logedit/station.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/data/datafile.h"
#include "framework/field/date.h"
#include "framework/field/editor.h"
#include "framework/field/picture.h"
#include "framework/screen/video.h"
#include "platform/os.h"
#include "platform/rig.h"
#include "platform/settings.h"
#include "qso/bandplan.h"
#include "programs/logedit/contact_screen.h"
#include "programs/logedit/dxcc_line.h"
#include "programs/logedit/exchange.h"
#include "recmgr/recmgr.h"

namespace logedit {

namespace {

// Walk numbers of the fields the station fills.
using qso::FieldId;
using qso::walk_number;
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

double hhmm(const struct tm& t) { return t.tm_hour * 100 + t.tm_min; }

// The clock's day as the record stores it (YYMMDD).
const char* xdate_of_clock(const struct tm& t) {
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
    memcpy(r.xdate, xdate_of_clock(now), sizeof r.xdate);
    filled(N_XDATE);
  }
  if (may_fill(N_BEGTIME)) {
    r.begtime = hhmm(now);
    filled(N_BEGTIME);
  }
}

// Notes go between the two boxes of the form: the rows below it are the
// calls worked before and the DXCC line.
constexpr int kNoteRow = 11;
constexpr int kNoteSlot = 5;

// Worked before: rows 19 to 22, below the lower box: the count, then the
// newest contacts, one a row.
constexpr int kWorkedRow = 19;
constexpr int kWorkedRows = 4;
constexpr int kCountSlot = 5, kDupeSlot = 2, kListSlot = 1;
constexpr int kDupeColumn = 27;
constexpr int kFormColumn = 33;
constexpr int kMostRead = 20000;   // contacts of one station read at most

bool same_band(double a, double b) {
  const char* x = a > 0 ? bandplan::band_of(a) : nullptr;
  const char* y = b > 0 ? bandplan::band_of(b) : nullptr;
  return x && y && strcmp(x, y) == 0;
}

// Date and time as one sortable number (the stored year has two digits).
long long when_of(const qso::ContactRecord& r) {
  if (!field::valid_date(r.xdate)) return -1;
  int yy = (r.xdate[0] - '0') * 10 + (r.xdate[1] - '0');
  long long day = field::full_year(yy) * 10000LL + ((r.xdate[2] - '0') * 10 + (r.xdate[3] - '0')) * 100 +
                  (r.xdate[4] - '0') * 10 + (r.xdate[5] - '0');
  return day * 10000 + static_cast<long long>(double{r.begtime});
}

void forget_worked() {
  auto& st = state().station;
  if (st.worked_count > 0)
    for (int r = 0; r < kWorkedRows; ++r) screen::put_run(kWorkedRow + r, 1, kListSlot, 80, ' ');
  st.worked_count = 0;
  st.worked_shown = 0;
  st.worked_exact = 0;
  st.seen.clear();
}

// Whether a contact counted before makes this one a dupe: on its date (in a
// contest, within the contest's days and among its contacts), then by band
// and mode group, or by the contest's own rule. day is this one's.
bool dupe_of(const StationState::Seen& w, const contest::Contest* c, long day) {
  const qso::ContactRecord& rec = state().record;
  if (c) {
    if (!w.contest || day < 0) return false;
    const long seen_day = field::day_number(w.xdate);
    if (seen_day < 0 || std::labs(seen_day - day) > contest::kSeriesDays) return false;
  } else if (memcmp(w.xdate, rec.xdate, sizeof w.xdate) != 0) {
    return false;
  }
  const bool band = same_band(w.frequency, rec.frequency);
  const bool group = bandplan::same_mode_group(w.emission, sizeof w.emission, rec.emission, sizeof rec.emission);
  return c ? contest::is_dupe(c->dupe, band, group) : band && group;
}

// "DUPE" when the station was worked on this contact's date, band and mode
// group; in a contest, among its contacts by the contest's own rule.
void mark_dupe() {
  auto& s = state();
  auto& st = s.station;
  if (st.worked_count == 0) return;
  bool dupe = false;
  const contest::Contest* c = current_contest();
  const long day = field::day_number(s.record.xdate);
  if (s.record.xdate[0] != 0)
    for (const auto& w : st.seen)
      if ((dupe = dupe_of(w, c, day))) break;
  if (dupe)
    screen::put_field(kWorkedRow, kDupeColumn, kDupeSlot, 4, "DUPE");
  else
    screen::put_run(kWorkedRow, kDupeColumn, kListSlot, 4, ' ');
}

void show_worked() {
  auto& st = state().station;
  char typed[16];
  field::load_fixed(typed, state().record.callsign, qso::kCallWidth);
  char line[96];
  snprintf(line, sizeof line, "Worked before: %ld", static_cast<long>(st.worked_count));
  screen::put_field(kWorkedRow, 4, kCountSlot, kDupeColumn - 6, line);
  // Beside DUPE: how many of them had the very form typed.
  line[0] = 0;
  if (st.worked_exact != st.worked_count)
    snprintf(line, sizeof line, "%ld as %s", static_cast<long>(st.worked_exact), typed);
  screen::put_field(kWorkedRow, kFormColumn, kListSlot, 80 - kFormColumn, line);
  for (int i = 0; i < st.worked_shown; ++i) {
    const auto& w = st.worked[i];
    char date[16], begin[8], freq[24], emission[8], call[16];
    snprintf(date, sizeof date, "%s", field::format_date(w.xdate, "MM/DD/YY"));
    snprintf(begin, sizeof begin, "%s", field::format_double(w.begtime, "9999"));
    const char* f = field::format_double(w.frequency, "zz,zzz,zzz,zz9.999");
    while (*f == ' ') ++f;
    snprintf(freq, sizeof freq, "%s", f);
    field::load_fixed(emission, w.emission, 4);
    field::load_fixed(call, w.callsign, qso::kCallWidth);
    // Another form of the station's call is named; the typed form is not.
    bool exact = strcmp(call, typed) == 0;
    snprintf(line, sizeof line, "%-8s  %s  %14s MHz  %-4s  %s", date, begin, freq, emission, exact ? "" : call);
    screen::put_field(kWorkedRow + 1 + i, 6, kListSlot, 72, line);
  }
  mark_dupe();
}

// The log of the look-ups, opened at the first; false when it cannot be
// just now (storing the contact will say why).
bool lookup_log() {
  auto& st = state().station;
  if (st.log) return true;
  st.log = std::make_unique<qso::ContactLog>();
  if (st.log->open(st.place, qso::ContactLog::Open::Existing).ok()) return true;
  st.log.reset();
  return false;
}

// The contacts of one range of the call-sign key, from the highest key
// value down to the first below low: every record whose call is a form of
// base is counted and taken. Unlocked, never waiting.
void scan_forms(const char* low, const char* high_key, const char* base, int* reads) {
  auto& s = state();
  auto& st = s.station;
  char typed[16];
  field::load_fixed(typed, s.record.callsign, qso::kCallWidth);
  qso::ContactRecord probe{}, r{};
  memcpy(probe.callsign, high_key, sizeof probe.callsign);
  size_t low_len = strlen(low);
  // In a contest the kept fields say which contacts are of it.
  const bool contest = current_contest() != nullptr;
  std::string kept;
  auto first = [&] { return contest ? st.log->at_most(qso::Key::Call, probe, r, kept) : st.log->at_most(qso::Key::Call, probe, r); };
  auto next = [&] { return contest ? st.log->previous(r, kept) : st.log->previous(r); };
  for (qso::Status read = first(); read.ok() && *reads < kMostRead; read = next()) {
    ++*reads;
    char call[16];
    field::load_fixed(call, r.callsign, qso::kCallWidth);
    if (strncmp(call, low, low_len) != 0) break;
    if (strcmp(base_call(call).c_str(), base) != 0) continue;
    ++st.worked_count;
    if (strcmp(call, typed) == 0) ++st.worked_exact;
    st.seen.push_back({{r.xdate[0], r.xdate[1], r.xdate[2], r.xdate[3], r.xdate[4], r.xdate[5]},
                       double{r.frequency},
                       {r.emission[0], r.emission[1], r.emission[2], r.emission[3]},
                       contest && of_this_contest(kept)});
    // The newest three by date and time, newest first.
    long long when = when_of(r);
    int at = st.worked_shown;
    while (at > 0 && when_of(st.worked[at - 1]) < when) --at;
    if (at < 3) {
      for (int k = (st.worked_shown < 3 ? st.worked_shown : 2); k > at; --k) st.worked[k] = st.worked[k - 1];
      st.worked[at] = r;
      if (st.worked_shown < 3) ++st.worked_shown;
    }
  }
}

// The highest key of the calls that start with text and then '/' (its
// portable forms) or end there: "W1AW/" and 0xFF after.
void forms_key(const char* text, char key[qso::kCallWidth]) {
  memset(key, 0xFF, qso::kCallWidth);
  size_t n = strlen(text);
  if (n > size_t(qso::kCallWidth)) n = qso::kCallWidth;
  memcpy(key, text, n);
  if (n < size_t(qso::kCallWidth)) key[n] = '/';
}

// A call's form that does not begin with the call is kept in the index.
void index_form(const char* call) {
  if (!strchr(call, '/')) return;
  std::string base = base_call(call);
  if (strncmp(call, base.c_str(), base.size()) == 0) return;
  auto& forms = state().station.prefixed[base];
  for (const auto& f : forms)
    if (f == call) return;
  forms.push_back(call);
}

// The contacts of the station just typed, in all its portable forms: those
// that begin with the call itself (W1AW, W1AW/P) from one range of the key,
// and each prefixed one (VE3/W1AW) from its own, found in the index: a
// count, the newest three by date and time, and what DUPE needs. A log
// that cannot be read just now shows nothing.
void look_up_call() {
  auto& s = state();
  forget_worked();
  char typed[16];
  field::load_fixed(typed, s.record.callsign, qso::kCallWidth);
  if (!typed[0]) return;
  if (!lookup_log()) return;
  std::string base = base_call(typed);
  int reads = 0;
  char key[qso::kCallWidth];
  forms_key(base.c_str(), key);
  scan_forms(base.c_str(), key, base.c_str(), &reads);
  // Prefixed forms are elsewhere in the key's order: the one typed, and
  // those the index knows.
  std::vector<std::string> forms;
  if (strncmp(typed, base.c_str(), base.size()) != 0) forms.push_back(typed);
  auto known = s.station.prefixed.find(base);
  if (known != s.station.prefixed.end())
    for (const auto& f : known->second)
      if (f != typed) forms.push_back(f);
  for (const auto& f : forms) {
    forms_key(f.c_str(), key);
    scan_forms(f.c_str(), key, base.c_str(), &reads);
  }
  if (s.station.worked_count > 0) show_worked();
}

}  // namespace

std::string base_call(const char* call) {
  // The parts between slashes; the call is the longest with a digit and a
  // letter (a tie goes to the later one: prefixes come first).
  std::string best, longest;
  const char* p = call;
  while (*p) {
    const char* slash = strchr(p, '/');
    std::string part(p, slash ? static_cast<size_t>(slash - p) : strlen(p));
    bool digit = false, letter = false;
    for (char c : part) {
      digit |= c >= '0' && c <= '9';
      letter |= (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    if (digit && letter && part.size() >= best.size()) best = part;
    if (part.size() > longest.size()) longest = part;
    if (!slash) break;
    p = slash + 1;
  }
  return best.empty() ? longest : best;
}

bool utc_clock() {
  const char* v = platform::setting("QLOG_AUTOTIME");
  return v && strcasecmp(v, "utc") == 0;
}

const char* utc_today() {
  struct tm now {};
  platform::os().utc_time(&now);
  return xdate_of_clock(now);
}

const char* emission_of_mode(const char* mode) {
  for (const auto& m : kModes)
    if (mode && strcmp(mode, m.mode) == 0) return m.emission;
  return nullptr;
}

bool index_step() {
  auto& s = state();
  auto& st = s.station;
  if (st.forms_done || s.file < 0 || !lookup_log()) return false;
  for (int n = 0; n < 64; ++n) {
    qso::ContactRecord probe{}, r{};
    memcpy(probe.callsign, st.forms_cursor, sizeof probe.callsign);
    qso::Status read = st.log->at_most(qso::Key::Call, probe, r);
    if (read.is(recmgr::S_END)) {
      st.forms_done = true;
      return false;
    }
    if (!read.ok()) return false;
    char call[16];
    field::load_fixed(call, r.callsign, qso::kCallWidth);
    index_form(call);
    // The next distinct call below: the greatest key less than this one.
    unsigned char* k = st.forms_cursor;
    memcpy(k, r.callsign, qso::kCallWidth);
    int i = qso::kCallWidth - 1;
    while (i >= 0 && k[i] == 0) --i;
    if (i < 0) {
      st.forms_done = true;
      return false;
    }
    --k[i];
    for (int j = i + 1; j < qso::kCallWidth; ++j) k[j] = 0xFF;
  }
  return true;
}

void form_opened() {
  if (state().station.started) return;
  forget_worked();
  clear_dxcc_line();
}

void contact_starts() {
  auto& st = state().station;
  if (st.started) return;
  st.started = true;
  clear_note();
  fill_from_clock();
  fill_from_radio();
  exchange_starts(current_contest() && lookup_log() ? st.log.get() : nullptr, state().file);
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
  if (number == N_CALLSIGN || number == N_FREQUENCY || number == N_EMISSION) show_dxcc_line(false);
  if (number == N_XDATE || number == N_FREQUENCY || number == N_EMISSION) mark_dupe();
  if (number == N_CALLSIGN && key != screen::key::Tab) offer_exchange();
}

void contact_writing() {
  auto& r = state().record;
  if (!utc_clock() || (may_fill(N_ENDTIME) == false && r.endtime != 0)) return;
  struct tm now {};
  platform::os().utc_time(&now);
  r.endtime = hhmm(now);
}

void contact_written() {
  exchange_written();
  char call[16];
  field::load_fixed(call, state().record.callsign, qso::kCallWidth);
  index_form(call);
}

void contact_done() {
  auto& st = state().station;
  st.started = false;
  st.filled = st.typed = 0;
  exchange_done();
  forget_worked();
  clear_dxcc_line();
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
