// SPDX-License-Identifier: MIT
#include "programs/fullrep/fullrep.h"

#include <cstring>
#include <string>

#include "framework/field/date.h"
#include "framework/field/editor.h"
#include "framework/field/picture.h"
#include "framework/report/output.h"
#include "platform/charset.h"
#include "platform/visible.h"
#include "qso/kept.h"
#include "qso/place_kept.h"
#include "qso/report_shell.h"
#include "qso/shown_frequency.h"

namespace fullrep {

const control::ScreenProgram kProgram = qso::report_program(
    "fullrep",
    "The full report: every field of every contact of QLOG.DAT, to the screen,\n"
    "the printer or a file.",
    "fullrep.hlp");

namespace {

using namespace report;
using qso::FieldId;

void put_at(int column, const char* text) {
  report_tab(column);
  report_puts(text);
}

void start_run() { qso::report_shell().page = 1; }

void heading() {
  auto& sh = qso::report_shell();
  qso::fill_page();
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
                    const qso::ContactRecord& rec, FieldId id) {
  put_at(label_column, label);
  report_tab(value_column);
  qso::report_text(rec, id);
}

// The kept fields, one a line under the comments: the name, the value as
// the report's code page shows it, cut to the line. At most a page of them.
constexpr int kMostKeptLines = qso::kPageLines - 2 - 8 - 1;

// The logbook's own notes (a user-defined field's definition, which place
// fields were filled in) are not the contact's: not printed.
bool printed(std::string_view name) { return name != "USERDEF" && name != qso::kPlaceNote; }

int kept_count() {
  qso::KeptReader r(qso::kept_of_current());
  qso::KeptField f;
  int n = 0;
  while (r.next(f)) n += printed(f.name);
  return n;
}

int extra_lines(const qso::ContactRecord&) {
  int n = kept_count();
  return n > kMostKeptLines ? kMostKeptLines + 1 : n;
}

void kept_lines() {
  const int count = kept_count();
  if (count == 0) return;
  qso::KeptReader r(qso::kept_of_current());
  qso::KeptField f;
  int shown = 0;
  while (r.next(f) && shown < kMostKeptLines) {
    if (!printed(f.name)) continue;
    std::string line = "  " + std::string(f.name) + ": ";
    char value[81] = {};
    const size_t room = line.size() < 80 ? 80 - line.size() : 0;
    platform::utf8_to_cp437(std::string(f.value), value, room);
    platform::visible_cp437(value, std::strlen(value));
    line += value;
    report_puts(line.c_str());
    report_newlines(1);
    ++shown;
  }
  if (count > shown) {
    report_printf("  ... and %d more kept fields", count - shown);
    report_newlines(1);
  }
  qso::report_shell().line_count += extra_lines(qso::report_shell().record);
}

void contact(const qso::ContactRecord& rec) {
  char date[7];
  field::load_fixed(date, rec.xdate, 6);

  labelled(2, "CONTACT #:", 14, field::format_long(rec.contactno, "zZ,ZZZ,ZZ9"));
  labelled(39, "DATE:", 45, field::format_date(date, "MM/DD/YY"));
  // A call longer than its 9 columns moves left with its label, so that the
  // line keeps its 80 columns.
  const int longer = qso::call_length(rec) > 9 ? qso::call_length(rec) - 9 : 0;
  labelled_field(61 - longer, "CALL SIGN:", 72 - longer, rec, FieldId::callsign);
  report_newlines(1);

  labelled(1, "BEGIN TIME:", 14, field::format_double(rec.begtime, "9999"));
  put_at(19, "(GMT)");
  labelled(36, "HIS RST:", 45, field::format_double(rec.hisrst, "999"));
  labelled(64, "MY RST:", 72, field::format_double(rec.myrst, "999"));
  report_newlines(1);

  // A contact with a band and no frequency shows the band, without a unit.
  bool band = false;
  labelled(2, "FREQUENCY:", 14, qso::shown_frequency(rec, qso::kept_of_current(), "zZ,ZZ9.99", &band).c_str());
  if (!band) put_at(24, "MHZ");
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

  kept_lines();

  static constexpr char kRule[] =
      "--------------------------------------------------------------------------------";
  static_assert(sizeof kRule == 81);
  report_puts(kRule);
  report_newlines(1);
  qso::report_shell().line_count += 8;
}

const qso::ReportLayout kLayout = {
    &kProgram, "Full Report", 35, 8, start_run, heading, contact, extra_lines,
};

}  // namespace

void run() { qso::run_report_program(kLayout); }

}  // namespace fullrep
