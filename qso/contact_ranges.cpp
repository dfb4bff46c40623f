// SPDX-License-Identifier: MIT
#include "qso/contact_ranges.h"

#include <cstring>

#include "framework/field/date.h"
#include "framework/report/ranges.h"
#include "framework/screen/menu.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/state_reset.h"

namespace qso {

namespace {

// Holds one set of report limits for the whole program, lets the operator change it through a
// menu, and tests contact records against it. A limit counts only while its off flag is 0.
// report_ranges() builds the set on first use, so edit_ranges() and in_range() share one object
// and a change made in the menu shows in the next test.
const screen::MenuItem kRangesMenu[] = {
    {4, 3, "Date (MM/DD/YY):"},
    {5, 3, "Call Sign:"},
    {6, 3, "Begin Time (GMT):"},
    {7, 3, "Frequency (MHZ):"},
    {3, 5, nullptr},
};

}  // namespace

ReportRanges& report_ranges() {
  // The comma operator calls hook_reset first and then yields a fresh ReportRanges, so the hook is
  // set once, when the static is built.
  static ReportRanges r = (platform::hook_reset(reset_report_ranges), ReportRanges{});
  return r;
}

void reset_report_ranges() { report_ranges() = ReportRanges{}; }

void edit_ranges() {
  auto& r = report_ranges();
  screen::open_window(4, 23, 8, 34);
  screen::frame_window(0, 5);
  screen::print_at(2, 14, 1, "%s", "Ranges");
  screen::draw_divider(3, 1, 5, screen::window_width());
  r.menu_choice = 0;
  for (;;) {
    int choice = screen::run_menu(kRangesMenu, r.menu_choice, 4);
    if (choice < 0) break;
    // Remembered so that the menu reopens on the item just edited.
    r.menu_choice = choice;
    switch (choice) {
      case 0:
        report::date_range_prompt(26, r.date_from, r.date_to, &r.date_off);
        break;
      case 1:
        report::text_range_prompt(kCallWidth, 28, r.call_from, r.call_to, &r.call_off);
        break;
      case 2:
        report::number_range_prompt(4, 30, &r.begin_from, &r.begin_to, &r.begin_off);
        break;
      default:
        report::number_range_prompt(9, 32, &r.freq_from, &r.freq_to, &r.freq_off);
        break;
    }
  }
  screen::close_window();
}

// Both ends belong to a range: with 1200 to 1300 in force, a begtime of 1300 passes and 1301
// fails.
int in_range(const ContactRecord& rec) {
  const auto& r = report_ranges();
  if (r.date_off == 0 &&
      (field::compare_dates(rec.xdate, r.date_from) < 0 || field::compare_dates(rec.xdate, r.date_to) > 0))
    return 0;
  if (r.call_off == 0 && (std::strncmp(rec.callsign, r.call_from, kCallWidth) < 0 ||
                          std::strncmp(rec.callsign, r.call_to, kCallWidth) > 0))
    return 0;
  if (r.begin_off == 0 && (rec.begtime < r.begin_from || rec.begtime > r.begin_to)) return 0;
  if (r.freq_off == 0 && (rec.frequency < r.freq_from || rec.frequency > r.freq_to)) return 0;
  return 1;
}

}  // namespace qso
