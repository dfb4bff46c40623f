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

// A label and its value (numbers come formatted into one static buffer, so
// each is put before the next is formatted).
void labelled(int label_column, const char* label, int value_column, const char* value) {
  put_at(label_column, label);
  put_at(value_column, value);
}

// A label and a text field of the record at its stored width.
void labelled_field(int label_column, const char* label, int value_column,
                    const logbook::ContactRecord& rec, FieldId id) {
  put_at(label_column, label);
  report_tab(value_column);
  logbook::report_text(rec, id);
}

void contact(const logbook::ContactRecord& rec) {
  char date[7];
  field::load_fixed(date, rec.xdate, 6);

  labelled(2, "CONTACT #:", 14, field::format_long(rec.contactno, "zZ,ZZZ,ZZ9"));
  labelled(39, "DATE:", 45, field::format_date(date, "MM/DD/YY"));
  labelled_field(61, "CALL SIGN:", 72, rec, FieldId::callsign);
  report_newlines(1);

  labelled(1, "BEGIN TIME:", 14, field::format_double(rec.begtime, "9999"));
  put_at(19, "(GMT)");
  labelled(36, "HIS RST:", 45, field::format_double(rec.hisrst, "999"));
  labelled(64, "MY RST:", 72, field::format_double(rec.myrst, "999"));
  report_newlines(1);

  labelled(2, "FREQUENCY:", 14, field::format_double(rec.frequency, "zZ,ZZ9.99"));
  put_at(24, "MHZ");
  labelled_field(35, "EMISSION:", 45, rec, FieldId::emission);
  labelled(57, "POWER (WATTS):", 72, field::format_double(rec.power, "ZZ,ZZ9"));
  report_newlines(1);

  labelled(3, "END TIME:", 14, field::format_double(rec.endtime, "9999"));
  put_at(19, "(GMT)");
  labelled_field(35, "SENT QSL:", 45, rec, FieldId::sentqsl);
  labelled_field(58, "RECEIVED QSL:", 72, rec, FieldId::gotqsl);
  report_newlines(2);

  labelled_field(1, "COMMENT #1:", 14, rec, FieldId::comment1);
  report_newlines(1);
  labelled_field(1, "COMMENT #2:", 14, rec, FieldId::comment2);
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
