// SPDX-License-Identifier: MIT
// What the two report programs share: start-up, the main menu, the report
// run over the log file, and the way back to the main menu. Each program
// gives its title, help file and page layout.
#pragma once
#include <string>

#include "framework/chain/startup.h"
#include "framework/screen/video.h"
#include "qso/contact.h"

namespace qso {

constexpr int kPageLines = 66;

// A report program's start-up: the framework's tables.
constexpr control::ScreenProgram report_program(const char* name, const char* about,
                                                const char* help_file) {
  return {name, about, help_file, screen::kColourTable, screen::kMonoTable};
}

struct ReportLayout {
  const control::ScreenProgram* program;
  const char* title;
  int title_column;
  int lines_per_contact;
  void (*start_run)();                              // before the first heading
  void (*heading)();                                // fills the page, then the heading
  void (*contact)(const ContactRecord& record);     // one contact, raising the line count
  // Lines the contact takes beyond lines_per_contact (its kept fields, read
  // with kept_of_current); nullptr for a layout that prints none.
  int (*extra_lines)(const ContactRecord& record) = nullptr;
};

// The kept fields of the contact being printed (qso/kept.h).
const std::string& kept_of_current();

struct ReportShell {
  ContactRecord record{};
  int file = -1;
  int line_count = kPageLines;   // lines on the current page
  int page = 1;                  // used by layouts that number their pages
  char key_labels[kKeyCount][24] = {};
  char* key_label_ptrs[kKeyCount] = {};
};
ReportShell& report_shell();

// Line feeds up to the end of the page, raising the line count.
void fill_page();
// A text field of the record as the report prints it: its stored width.
void report_text(const ContactRecord& record, FieldId id);
// One report: output, log file, heading, contacts, page fill, close.
void print_report(const ReportLayout& layout);
// The whole program; ends by chaining to the main menu.
[[noreturn]] void run_report_program(const ReportLayout& layout);

void reset_report_shell();  // tests

}  // namespace qso
