// SPDX-License-Identifier: MIT
// The files a run reads (import, confirm): every one opened, and its form
// told from its start, before the log is touched.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qso/adx.h"
#include "qso/qsl_report.h"

namespace logadif {

struct Input {
  std::string name;  // as messages show it
  std::FILE* file = nullptr;
  bool own = false;
  uint64_t size = 0;
  bool sized = false;  // a regular file: its size is known
  adif::Form form = adif::Form::Adi;
  std::FILE* raw = nullptr;  // under file, which gives the start read to tell the form first
  bool cabrillo = false;     // a contest log in Cabrillo, not ADIF
  qsl::Report report = qsl::Report::None;  // a confirmation service's report
};

// Opens each of files (- is in); false, with the message said on err and
// nothing left open, when one cannot be read or is no ADIF nor Cabrillo.
bool open_inputs(const std::vector<std::string>& files, std::FILE* in, std::FILE* err,
                 std::vector<Input>& out);
void close_all(std::vector<Input>& inputs);

}  // namespace logadif
