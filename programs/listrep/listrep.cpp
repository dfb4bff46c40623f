// SPDX-License-Identifier: MIT
#include "programs/listrep/listrep.h"

#include "framework/field/date.h"
#include "framework/field/editor.h"
#include "framework/field/picture.h"
#include "framework/report/output.h"
#include "qso/report_shell.h"
#include "qso/shown_frequency.h"

namespace listrep {

const control::ScreenProgram kProgram = qso::report_program(
    "listrep",
    "The quick report: one line per contact of QLOG.DAT, to the screen, the printer\n"
    "or a file.",
    "listrep.hlp");

namespace {

using namespace report;
using qso::FieldId;

// A call longer than its column pushes what follows it on the line: one
// space after it at least, until the gaps between the columns take it up.
void tab_to(int column) {
  if (output().column >= column && output().column > 1) report_putc(' ');
  report_tab(column);
}

void put_at(int column, const char* text) {
  tab_to(column);
  report_puts(text);
}

void heading() {
  qso::fill_page();
  put_at(34, "QUICK REPORT");
  report_newlines(1);
  put_at(3, "date");
  put_at(23, "begin  his   my");
  put_at(44, "frequency");
  put_at(64, "power");
  put_at(73, "S");
  put_at(78, "R");
  report_newlines(1);
  put_at(1, "MM/DD/YY   call sign  time   rst   rst");
  put_at(46, "(Mhz)");
  put_at(55, "emission watts   QSL  QSL");
  report_newlines(1);
  for (int i = 0; i < 80; ++i) report_putc('-');
  report_newlines(1);
  qso::report_shell().line_count = 4;
}

void contact(const qso::ContactRecord& rec) {
  char date[7];
  field::load_fixed(date, rec.xdate, 6);
  put_at(1, field::format_date(date, "MM/DD/YY"));
  report_tab(12);
  qso::report_text(rec, FieldId::callsign);
  put_at(23, field::format_double(rec.begtime, "9999"));
  put_at(30, field::format_double(rec.hisrst, "999"));
  put_at(36, field::format_double(rec.myrst, "999"));
  put_at(43, qso::shown_frequency(rec, qso::kept_of_current(), "zz,zz9.99").c_str());
  tab_to(57);
  qso::report_text(rec, FieldId::emission);
  put_at(64, field::format_double(rec.power, "ZZ,ZZ9"));
  tab_to(73);
  qso::report_text(rec, FieldId::sentqsl);
  tab_to(78);
  qso::report_text(rec, FieldId::gotqsl);
  report_newlines(1);
  ++qso::report_shell().line_count;
}

const qso::ReportLayout kLayout = {
    &kProgram, "Quick Report", 34, 1, nullptr, heading, contact,
};

}  // namespace

void run() { qso::run_report_program(kLayout); }

}  // namespace listrep
