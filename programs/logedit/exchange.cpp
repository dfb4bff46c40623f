// SPDX-License-Identifier: MIT
#include "programs/logedit/exchange.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "framework/data/datafile.h"
#include "framework/field/date.h"
#include "platform/os.h"
#include "platform/settings.h"
#include "platform/state_reset.h"
#include "programs/logedit/contact_screen.h"
#include "programs/logedit/kept_window.h"
#include "programs/logedit/station.h"
#include "qso/kept.h"
#include "recmgr/recmgr.h"

namespace logedit {

namespace {

struct ExchangeState {
  std::vector<contest::Contest> contests;
  int chosen = -1;          // index into contests, -1 for no contest
  // The highest serial the log's contacts of this contest had when the
  // first contact of this run started; the counter holds those since.
  bool floor_read = false;
  long floor = 0;
  bool offered = false;     // this contact's exchange was offered after the call
};

void reset_exchange();

ExchangeState& exchange() {
  static ExchangeState s = (platform::hook_reset(reset_exchange), ExchangeState{});
  return s;
}

void reset_exchange() { exchange() = ExchangeState{}; }

// The look-back of the highest serial sent reads at most this many
// contacts (those of the last days, newest first).
constexpr int kMostRead = 100000;

const char* exchange_setting() {
  const char* v = platform::setting("QLOG_EXCHANGE");
  return v ? v : "";
}

bool same_id(std::string_view kept, const std::string& id) {
  std::string v;
  return qso::kept_field(kept, "CONTEST_ID", v) && strcasecmp(v.c_str(), id.c_str()) == 0;
}

// The STX of a contact's kept fields, 0 when none.
long sent_serial(std::string_view kept) {
  std::string v;
  return qso::kept_field(kept, "STX", v) ? std::strtol(v.c_str(), nullptr, 10) : 0;
}

// The highest STX of the contest's contacts dated from day on into *hi;
// false when the log could not be read to there (the server away).
bool highest_sent(qso::ContactLog& log, const contest::Contest& c, long from_day, long* hi) {
  qso::ContactRecord r{};
  std::string kept;
  *hi = 0;
  int reads = 0;
  qso::Status st = log.last(qso::Key::Date, r, kept);
  for (; st.ok() && reads < kMostRead; st = log.previous(r, kept), ++reads) {
    long day = field::day_number(r.xdate);
    if (day >= 0 && day < from_day) return true;
    if (day < 0 || !same_id(kept, c.adif_id)) continue;
    const long n = sent_serial(kept);
    if (n > *hi) *hi = n;
  }
  return st.ok() || st.is(recmgr::S_END);
}

}  // namespace

std::string& contest_option() {
  static std::string name;
  return name;
}

bool choose_contest(std::string& why) {
  auto& x = exchange();
  x.chosen = -1;
  std::string name = contest_option();
  if (name.empty()) {
    const char* v = platform::setting("QLOG_CONTEST");
    name = v ? v : "";
  }
  if (name.empty()) return true;
  x.contests.clear();
  if (!contest::load(".", x.contests, why)) return false;
  const contest::Contest* c = contest::find(x.contests, name);
  if (!c) {
    why = "no contest " + name + " in contests.tab; the contests are: " + contest::names(x.contests);
    return false;
  }
  x.chosen = static_cast<int>(c - x.contests.data());
  return true;
}

const contest::Contest* current_contest() {
  auto& x = exchange();
  return x.chosen < 0 ? nullptr : &x.contests[static_cast<size_t>(x.chosen)];
}

void exchange_starts(qso::ContactLog* log, int file) {
  auto& x = exchange();
  auto& s = state();
  const contest::Contest* c = current_contest();
  s.kept_offers.clear();
  x.offered = false;
  if (!c) return;
  s.kept = qso::with_kept(s.kept, "CONTEST_ID", c->adif_id);
  long serial = 0;
  if (contest::sends_serial(*c)) {
    struct tm now {};
    platform::os().utc_time(&now);
    const int64_t seconds = timegm(&now);
    const long today = static_cast<long>(seconds / 86400);
    // Read again at the next contact when the log could not be read.
    if (!x.floor_read && log) {
      long hi = 0;
      x.floor_read = highest_sent(*log, *c, today - contest::kSeriesDays, &hi);
      if (hi > x.floor) x.floor = hi;
    }
    const long floor = x.floor;
    int64_t taken = 0;
    const std::string counter = "STX " + c->adif_id;
    int r = data::df_take_counter(file, counter.c_str(), floor, seconds,
                                  seconds - int64_t{contest::kSeriesDays} * 86400, &taken);
    if (r == 0)
      serial = static_cast<long>(taken);
    else
      // What to do first: a long reason is cut, never the request.
      say_note("Type the serial you send: none taken (%s)", recmgr::status_text(r));
  }
  // The sent exchange is kept from the start; the window offers it all.
  for (const contest::Offer& o : contest::offers(*c, serial, exchange_setting())) {
    if (!o.value.empty()) s.kept = qso::with_kept(s.kept, o.field, o.value);
    s.kept_offers.push_back({o.field, o.value});
  }
}

namespace {

void open_exchange() {
  auto& s = state();
  exchange_window(s.kept, s.kept_offers, current_contest()->name.c_str(), kExchangeHelp);
}

}  // namespace

void offer_exchange() {
  auto& s = state();
  auto& x = exchange();
  if (x.offered || !current_contest() || s.kept_offers.empty() || s.record.callsign[0] == 0) return;
  x.offered = true;
  open_exchange();
}

bool exchange_again() {
  if (!current_contest() || state().kept_offers.empty()) return false;
  open_exchange();
  return true;
}

void exchange_written() {
  auto& x = exchange();
  if (!current_contest()) return;
  // A serial the operator typed (none could be taken) is sent: the next
  // ones go on after it.
  const long sent = sent_serial(state().kept);
  if (sent > x.floor) x.floor = sent;
}

void exchange_done() {
  state().kept_offers.clear();
  exchange().offered = false;
}

bool of_this_contest(std::string_view kept) {
  const contest::Contest* c = current_contest();
  return c && same_id(kept, c->adif_id);
}

}  // namespace logedit
