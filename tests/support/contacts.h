// SPDX-License-Identifier: MIT
// Contacts for tests: one builder by named values, and the whole log read
// back.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "qso/contact.h"

namespace qlogtest {

// A contact's values; what a test does not name is zero, an empty text or
// no QSL mark. Texts longer than their field are cut to it.
struct Contact {
  int32_t no = 0;
  const char* date = "";  // YYMMDD
  const char* call = "";
  double begin = 0, end = 0;
  double his = 0, my = 0;
  float freq = 0;
  const char* emission = "";
  double power = 0;
  const char* comment1 = "";
  const char* comment2 = "";
  char sent = 0, got = 0;
};
qso::ContactRecord contact(const Contact& c);

// Every record of QLOG.DAT in the current folder (or of the log the back-end
// setting names), in contact-number order, through the data-file layer. A
// log that cannot be opened fails the test, unless it may be missing: then
// it reads as empty.
enum class Log { MustExist, MayBeMissing };
std::vector<qso::ContactRecord> read_log(Log log = Log::MustExist);

// Gives the contact of that number in the log the kept fields kept (in
// place of any it had), through the contact log; the record manager is put
// back to its start state after.
void keep(int32_t number, std::string_view kept);

}  // namespace qlogtest
