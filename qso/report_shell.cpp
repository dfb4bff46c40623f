// SPDX-License-Identifier: MIT
#include "qso/report_shell.h"

#include <chrono>
#include <cstdio>

#include "framework/chain/chain.h"
#include "framework/data/datafile.h"
#include "framework/data/keysel.h"
#include "framework/field/editor.h"
#include "framework/help/helpwin.h"
#include "framework/report/output.h"
#include "framework/report/ranges.h"
#include "framework/screen/menu.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/state_reset.h"
#include "qso/contact_ranges.h"

namespace qso {

namespace {

const screen::MenuItem kMainMenu[] = {
    {9, 30, "Print the report"},
    {11, 30, "Check paper alignment"},
    {13, 30, "Select alternate key"},
    {15, 30, "Range selections"},
    {17, 30, "eXit"},
    {3, 5, nullptr},
};

enum { kPrint, kAlignment, kAlternateKey, kRanges, kExit };

// The last line of a report that stopped on a failed read.
constexpr const char* kIncomplete = "*** REPORT INCOMPLETE - THE LOG COULD NOT BE READ TO ITS END ***";

// Esc is looked for at the first contact and then every few tens of
// milliseconds: a look at the keyboard costs far more than a contact.
class EscWatch {
 public:
  bool pressed() {
    if (count_++ % kClockEvery != 0) return false;
    auto now = std::chrono::steady_clock::now();
    if (count_ > 1 && now - last_ < kEvery) return false;
    last_ = now;
    return screen::poll_key() == screen::key::Esc;
  }

 private:
  static constexpr unsigned kClockEvery = 32;
  static constexpr std::chrono::milliseconds kEvery{25};
  unsigned count_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

void start_up(const ReportLayout& layout) {
  control::start_screen(*layout.program);
  screen::draw_box(2, 1, 1, 22, screen::kScreenColumns);
  screen::print_at(1, layout.title_column, 2, "%s", layout.title);

  auto& r = report_ranges();
  r.date_off = r.call_off = r.begin_off = r.freq_off = 1;
  r.report_key = 1;

  auto& sh = report_shell();
  sh = ReportShell{};
  for (int i = 0; i < kKeyCount; ++i) {
    std::snprintf(sh.key_labels[i], sizeof sh.key_labels[i], "%s", kKeyLabels[i]);
    sh.key_label_ptrs[i] = sh.key_labels[i];
  }
}

}  // namespace

ReportShell& report_shell() {
  static ReportShell s = (platform::hook_reset(reset_report_shell), ReportShell{});
  return s;
}

void reset_report_shell() { report_shell() = ReportShell{}; }

void fill_page() {
  auto& sh = report_shell();
  while (sh.line_count < kPageLines) {
    report::report_newlines(1);
    ++sh.line_count;
  }
}

void report_text(const ContactRecord& record, FieldId id) {
  const ContactField& f = contact_field(id);
  report::report_field(field_bytes(record, f), f.width);
}

const std::string& kept_of_current() { return data::df_variable(report_shell().file); }

void print_report(const ReportLayout& layout) {
  auto& sh = report_shell();
  if (report::report_open() == 0) return;
  sh.file = data::df_open(kLogName, kRecordLength, data::kMustExist, kLogKeys);
  if (sh.file < 0) {
    data::report_status(sh.file);
    sh.file = -1;
    report::report_close();
    return;
  }
  // A report only reads: a contact that another station is changing is
  // printed as last written, never waited for or left out.
  data::df_read_only(sh.file);
  // Every layout reads the kept fields: a contact with only a band shows it.
  data::df_with_variable(sh.file);
  data::df_setkey(sh.file, report_ranges().report_key);
  if (layout.start_run) layout.start_run();
  layout.heading();

  EscWatch esc;
  bool aborted = false;
  int rc = data::df_reset(sh.file, &sh.record);
  while (rc == 0) {
    if (esc.pressed()) {
      data::show_message("Report Program Aborted");
      aborted = true;
      break;
    }
    if (in_range(sh.record)) {
      const int lines = layout.lines_per_contact + (layout.extra_lines ? layout.extra_lines(sh.record) : 0);
      if (sh.line_count + lines > kPageLines) layout.heading();
      layout.contact(sh.record);
    }
    rc = data::df_next(sh.file, &sh.record);
  }
  const bool incomplete = !aborted && rc != 0 && rc != -8;
  if (incomplete) data::report_status(rc);
  // The line feed of report_close ends the page's last line.
  while (++sh.line_count < kPageLines) report::report_newlines(1);
  if (incomplete) report::report_puts(kIncomplete);
  report::report_close();
  data::df_close(sh.file);
  sh.file = -1;
}

void run_report_program(const ReportLayout& layout) {
  start_up(layout);
  auto& sh = report_shell();
  for (bool done = false; !done;) {
    switch (screen::run_menu(kMainMenu, kPrint, 1)) {
      case kPrint:
        print_report(layout);
        break;
      case kAlignment:
        report::report_test_run(kPageLines, 80);
        break;
      case kAlternateKey:
        report_ranges().report_key = report::report_key_select(sh.key_label_ptrs, kKeyCount);
        break;
      case kRanges:
        edit_ranges();
        break;
      default:
        done = true;
        break;
    }
  }
  control::chain_program(nullptr, "logmenu");
}

}  // namespace qso
