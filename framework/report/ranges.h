// Report ranges (date, call sign, begin time, frequency) and the Report Key
// Selection dialog.
#pragma once

#include "framework/screen/window.h"
#include "programs/logbook/contact.h"

namespace report {

struct ReportRanges {
  int date_off = 1, call_off = 1, begin_off = 1, freq_off = 1;
  char date_from[7] = {}, date_to[7] = {};
  char call_from[10] = {}, call_to[10] = {};
  double begin_from = 0, begin_to = 0;
  float freq_from = 0, freq_to = 0;
  char number_text[20] = {};
  int report_key = 1;
  int key_choice = 0;
  int menu_choice = 0;
  screen::WindowPos key_pos;
};
ReportRanges& ranges();

void edit_ranges();
int in_range(const logbook::ContactRecord& rec);
int report_key_select(char** labels, int count);
void text_range_prompt(int width, int help_number, char* from, char* to, int* off);
void date_range_prompt(int help_number, char* from, char* to, int* off);
void number_range_prompt(int width, int help_number, double* from, double* to, int* off);
void number_range_prompt(int width, int help_number, float* from, float* to, int* off);

void reset_ranges();  // tests

}  // namespace report
