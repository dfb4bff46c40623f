// SPDX-License-Identifier: MIT
// The ranges a report of the log can be limited to (date, call sign, begin
// time, frequency), the Ranges menu that sets them, and the key the report
// runs in.
#pragma once

#include "qso/contact.h"

namespace qso {

struct ReportRanges {
  int date_off = 1, call_off = 1, begin_off = 1, freq_off = 1;  // 0: in force
  char date_from[7] = {}, date_to[7] = {};
  char call_from[kCallWidth + 1] = {}, call_to[kCallWidth + 1] = {};
  double begin_from = 0, begin_to = 0;
  float freq_from = 0, freq_to = 0;
  int report_key = 1;
  int menu_choice = 0;
};
ReportRanges& report_ranges();

void edit_ranges();
int in_range(const ContactRecord& rec);

void reset_report_ranges();  // tests

}  // namespace qso
