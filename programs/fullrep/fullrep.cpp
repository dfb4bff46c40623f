#include "programs/fullrep/fullrep.h"

#include "framework/field/date.h"
#include "framework/field/editor.h"
#include "framework/field/picture.h"
#include "framework/report/output.h"
#include "programs/logbook/report_shell.h"

namespace fullrep {

const control::ScreenProgram kProgram = logbook::report_program(
    "fullrep",
    "The full report: every field of every contact of QLOG.DAT, to the screen,\n"
    "the printer or a file.",
    "fullrep.hlp");

namespace {

using namespace report;
using logbook::FieldId;

void put_at(int column, const char* text) {
  report_tab(column);
  report_puts(text);
}

void field_at(int column, const logbook::ContactRecord& rec, FieldId id) {
  report_tab(column);
  logbook::report_text(rec, id);
}

void start_run() { logbook::report_shell().page = 1; }

void heading() {
  auto& sh = logbook::report_shell();
  logbook::fill_page();
  put_at(1, "Date:");
  put_at(7, field::format_date(nullptr, "MM/DD/YY"));
  report_tab(73);
  report_printf("Page %3d", sh.page);
  report_newlines(1);
  put_at(23, "AMATEUR RADIO LOGBOOK FULL REPORT");
  report_newlines(1);
  sh.line_count = 2;
  ++sh.page;
}

void contact(const logbook::ContactRecord& rec) {
  char date[7];
  field::load_fixed(date, rec.xdate, 6);

  put_at(2, "CONTACT #:");
  put_at(14, field::format_long(rec.contactno, "zZ,ZZZ,ZZ9"));
  put_at(39, "DATE:");
  put_at(45, field::format_date(date, "MM/DD/YY"));
  put_at(61, "CALL SIGN:");
  field_at(72, rec, FieldId::callsign);
  report_newlines(1);

  put_at(1, "BEGIN TIME:");
  put_at(14, field::format_double(rec.begtime, "9999"));
  put_at(19, "(GMT)");
  put_at(36, "HIS RST:");
  put_at(45, field::format_double(rec.hisrst, "999"));
  put_at(64, "MY RST:");
  put_at(72, field::format_double(rec.myrst, "999"));
  report_newlines(1);

  put_at(2, "FREQUENCY:");
  put_at(14, field::format_double(rec.frequency, "zZ,ZZ9.99"));
  put_at(24, "MHZ");
  put_at(35, "EMISSION:");
  field_at(45, rec, FieldId::emission);
  put_at(57, "POWER (WATTS):");
  put_at(72, field::format_double(rec.power, "ZZ,ZZ9"));
  report_newlines(1);

  put_at(3, "END TIME:");
  put_at(14, field::format_double(rec.endtime, "9999"));
  put_at(19, "(GMT)");
  put_at(35, "SENT QSL:");
  field_at(45, rec, FieldId::sentqsl);
  put_at(58, "RECEIVED QSL:");
  field_at(72, rec, FieldId::gotqsl);
  report_newlines(2);

  put_at(1, "COMMENT #1:");
  field_at(14, rec, FieldId::comment1);
  report_newlines(1);
  put_at(1, "COMMENT #2:");
  field_at(14, rec, FieldId::comment2);
  report_newlines(1);

  static constexpr char kRule[] =
      "--------------------------------------------------------------------------------";
  static_assert(sizeof kRule == 81);
  report_puts(kRule);
  report_newlines(1);
  logbook::report_shell().line_count += 8;
}

const logbook::ReportLayout kLayout = {
    &kProgram, "Full Report", 35, 8, start_run, heading, contact,
};

}  // namespace

void run() { logbook::run_report_program(kLayout); }

}  // namespace fullrep
