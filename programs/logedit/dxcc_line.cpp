// SPDX-License-Identifier: MIT
#include "programs/logedit/dxcc_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/screen/video.h"
#include "platform/state_reset.h"
#include "platform/terminal.h"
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

struct DxccState {
  bool tried = false;  // the country file was looked for
  bool loaded = false;
  std::string problem;  // why there is no country file, shown in the line
  cty::CountryFile file;
  qso::WorkedIndex worked;
  bool shown = false;
  bool counted = false;  // the whole log was counted once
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

  // The first call typed counts the whole log: a large one takes a moment,
  // which is said meanwhile.
  if (!d.counted) {
    screen::put_field(kRow, 58, kTextSlot, 20, "counting the log");
    platform::terminal().flush();
  }
  // A log that cannot be read just now gives no verdict; storing says why.
  std::string error;
  bool read = d.worked.catch_up(d.file, error);
  if (!d.counted) screen::put_run(kRow, 58, kBlankSlot, 20, ' ');
  d.counted = d.counted || read;
  if (!read) return;
  int band = awards::band_index(rec.frequency);
  int group = awards::mode_group(rec.emission, sizeof rec.emission);
  qso::WorkedIndex::Verdict v = d.worked.verdict(awards::entity_slot(at), band, group, in_log);
  std::string flags;
  if (v.new_one) {
    flags = "NEW ONE";
  } else {
    if (v.new_band) flags = "NEW BAND";
    if (v.new_mode) flags += flags.empty() ? "NEW MODE" : "  NEW MODE";
  }
  if (!flags.empty()) screen::put_field(kRow, 58, kNewSlot, 20, flags.c_str());
}

}  // namespace logedit
