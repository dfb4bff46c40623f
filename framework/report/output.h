// SPDX-License-Identifier: MIT
// Report output to the screen (paged), the printer (one spooler job) or a
// text file, line by line.
#pragma once
#include <signal.h>

#include <cstdio>

namespace report {

struct ReportOutput {
  int destination = 0;   // 0 screen, 1 printer, 2 disk file
  int column = 1;
  int screen_line = 1;
  int pager_key = 0;
  int line_length = 0;
  char line[257] = {};
  FILE* stream = nullptr;
  char name[16] = {};
  struct sigaction pipe_action {};  // SIGPIPE as it was before a print job
};
ReportOutput& output();

int report_open();
void report_putc(int c);
void report_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A field of data: on a file or print job its controls (C0, DEL) each
// show as one '?'.
void report_field(const char* text, int n);
void report_tab(int column);
void report_newlines(int n);
void report_spaces(int n);
void report_puts(const char* text);
void report_formfeed();
void report_close();
void report_test_run(int lines, int width);

void reset_state();  // tests

}  // namespace report
