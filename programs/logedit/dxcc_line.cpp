// SPDX-License-Identifier: MIT
#include "programs/logedit/dxcc_line.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/state_reset.h"
#include "platform/visible.h"
#include "qso/awards.h"
#include "qso/cty.h"
#include "qso/place_kept.h"
#include "qso/worked_index.h"
#include "programs/logedit/contact_screen.h"

namespace logedit {

namespace {

// Row 23: below the calls worked before, above the key legend.
constexpr int kRow = 23;
constexpr int kTextSlot = 5, kNewSlot = 2, kBlankSlot = 1;

// A count of a large log is read in steps of this many contacts while the
// operator is idle: a key waits for one step at most (a few milliseconds).
constexpr long kCountStep = 2000;

struct DxccState {
  bool tried = false;  // the country file was looked for
  bool loaded = false;
  std::string problem;  // why there is no country file, shown in the line
  cty::CountryFile file;
  qso::WorkedIndex worked;
  bool shown = false;
  bool counted = false;  // worked holds a whole count of the log
  // The count being read in steps, and the look-up it was begun after:
  // each call looked up asks for one more, so that what other stations
  // changed or deleted is counted too, not only what they added.
  std::unique_ptr<qso::WorkedIndex> counting;
  unsigned counting_for = 0;
  unsigned looked_up = 0;     // look-ups so far
  unsigned counted_for = 0;   // the look-up the count in worked began after
  unsigned failed_for = ~0u;  // the look-up after which a count failed
  // The verdict on the line (only with the line shown), drawn again when a
  // count is handed over.
  bool verdict_due = false;
  int slot = 0, band = -1, group = -1;
  bool in_log = false;
  const screen::Window* window = nullptr;
};

void reset_dxcc();

DxccState& dxcc() {
  static DxccState s = (platform::hook_reset(reset_dxcc), DxccState{});
  return s;
}

void reset_dxcc() { dxcc() = DxccState{}; }

bool ready() {
  DxccState& d = dxcc();
  if (!d.tried) {
    d.tried = true;
    std::string used;
    d.loaded = cty::load_default(d.file, used, d.problem);
  }
  return d.loaded;
}

}  // namespace

void clear_dxcc_line() {
  DxccState& d = dxcc();
  d.verdict_due = false;
  if (!d.shown) return;
  screen::put_run(kRow, 1, kBlankSlot, 80, ' ');
  d.shown = false;
}

namespace {

// The call of the record on the screen, up to its first space.
std::string screen_call() {
  const qso::ContactRecord& rec = state().record;
  std::string call;
  for (size_t i = 0; i < sizeof rec.callsign && rec.callsign[i] && rec.callsign[i] != ' '; ++i)
    call += rec.callsign[i];
  return call;
}

}  // namespace

void fill_contact_place(std::string& kept) {
  std::string call = screen_call();
  if (!call.empty() && ready()) qso::fill_place(kept, call, dxcc().file);
}

namespace {

// NEW ONE, NEW BAND or NEW MODE for the call looked up last, at once from
// the count in use and the contacts added since (read now, a few). A contact
// another station changed below them is seen by the count begun after this
// look-up, which draws the line again when it is in.
void show_verdict() {
  DxccState& d = dxcc();
  screen::put_run(kRow, 58, kBlankSlot, 20, ' ');
  // A log that cannot be read just now gives no verdict; storing says why.
  if (d.failed_for == d.looked_up) return;
  if (!d.counted) {
    screen::put_field(kRow, 58, kTextSlot, 20, "counting the log");
    return;
  }
  std::string error;
  if (!d.worked.catch_up(d.file, error)) return;
  qso::WorkedIndex::Verdict v = d.worked.verdict(d.slot, d.band, d.group, d.in_log);
  if (!v.any()) return;
  std::string flags;
  if (v.new_one) {
    flags = "NEW ONE";
  } else {
    if (v.new_band) flags = "NEW BAND";
    if (v.new_mode) flags += flags.empty() ? "NEW MODE" : "  NEW MODE";
  }
  screen::put_field(kRow, 58, kNewSlot, 20, flags.c_str());
}

// One step of the count while no key waits: from start-up, and again after
// each look-up; a finished count replaces the one in use and the line's
// verdict is drawn again, if its window is the one in front.
bool dxcc_idle_step() {
  DxccState& d = dxcc();
  if (!d.counting) {
    if ((d.counted && d.counted_for == d.looked_up) || d.failed_for == d.looked_up || !ready()) return false;
    d.counting = std::make_unique<qso::WorkedIndex>();
    d.counting_for = d.looked_up;
  }
  std::string error;
  qso::WorkedIndex::Step step = d.counting->count_step(d.file, kCountStep, error);
  if (step == qso::WorkedIndex::Step::More) return true;
  bool done = step == qso::WorkedIndex::Step::Done;
  if (done) {
    d.worked = std::move(*d.counting);
    d.counted = true;
    d.counted_for = d.counting_for;
  } else {
    d.failed_for = d.looked_up;  // tried again after the next look-up
  }
  d.counting.reset();
  if (d.verdict_due && screen::windows().current_window == d.window) show_verdict();
  return done && d.counted_for != d.looked_up;
}

}  // namespace

void show_dxcc_line(bool in_log) {
  clear_dxcc_line();
  const qso::ContactRecord& rec = state().record;
  const std::string call_text = screen_call();
  const char* call = call_text.c_str();
  if (call[0] == 0) return;
  DxccState& d = dxcc();
  char line[96];
  if (!ready()) {
    std::string problem = platform::visible(d.problem, {platform::Visible::utf8, platform::Visible::question});
    std::snprintf(line, sizeof line, "DXCC: %.70s", problem.c_str());
    screen::put_field(kRow, 4, kTextSlot, 76, line);
    d.shown = true;
    return;
  }
  cty::Location at;
  if (!d.file.locate(call, at)) {
    std::snprintf(line, sizeof line, "DXCC: %s", at.why);
    screen::put_field(kRow, 4, kTextSlot, 76, line);
    d.shown = true;
    return;
  }
  std::string name = platform::visible(at.entity->name, {platform::Visible::utf8, platform::Visible::question});
  std::snprintf(line, sizeof line, "%.26s  CQ %d  ITU %d  %s", name.c_str(), at.cq, at.itu, at.cont);
  screen::put_field(kRow, 4, kTextSlot, 52, line);
  d.shown = true;

  d.slot = awards::entity_slot(at);
  d.band = awards::band_index(rec.frequency);
  d.group = awards::mode_group(rec.emission, sizeof rec.emission);
  d.in_log = in_log;
  d.window = screen::windows().current_window;
  d.verdict_due = true;
  ++d.looked_up;
  show_verdict();
}

void start_dxcc_counting() { screen::set_idle_work(dxcc_idle_step); }

}  // namespace logedit
