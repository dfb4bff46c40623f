// SPDX-License-Identifier: MIT
// The files a run reads (import, confirm): every one opened, and its form
// told from its start, before the log is touched.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/visible.h"
#include "programs/logadif/progress.h"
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

// How a run over the inputs ended.
struct ReadEnd {
  bool failed = false;      // the sink stopped (the log refused a write)
  bool unreadable = false;  // an input could not be read to its end
};

// What a sink does with an input before its records are read.
enum class Begin { Read, Done, Failed };

// Reads the ADIF or ADX records of every input into sink (import, confirm)
// with the progress line, and flushes it unless it stopped. Sink:
// `Begin begin(Input&)` (Done: the sink read it itself), `set_header(fields)`,
// `refuse(error)`, `bool add(record)`, `bool flush()`, `counts().read`.
// what: the records kept when a file cannot be read to its end.
template <class Sink>
ReadEnd read_inputs(std::vector<Input>& inputs, Sink& sink, Progress& progress, std::FILE* err,
                    const char* what) {
  uint64_t total = 0;
  bool sized = true;
  for (const Input& i : inputs) {
    total += i.size;
    sized = sized && i.sized;
  }
  ReadEnd end;
  uint64_t done = 0;
  adif::Record rec;
  std::string error;
  for (Input& input : inputs) {
    const Begin b = sink.begin(input);
    if (b == Begin::Failed) {
      end.failed = true;
      break;
    }
    if (b == Begin::Done) continue;
    adif::Reader adi(input.file, input.name);
    adif::AdxReader adx(input.file, input.name);
    const bool is_adx = input.form == adif::Form::Adx;
    auto bytes_read = [&] { return is_adx ? adx.bytes_read() : adi.bytes_read(); };
    sink.set_header({});
    for (bool header_read = false;;) {
      adif::ReadStatus s = is_adx ? adx.next(rec, error) : adi.next(rec, error);
      if (s == adif::ReadStatus::End) break;
      if (!header_read) {
        sink.set_header(is_adx ? adx.header() : adi.header());
        header_read = true;
      }
      if (s == adif::ReadStatus::Broken) {
        sink.refuse(error);
      } else if (!sink.add(rec)) {
        end.failed = true;
        break;
      }
      progress.update(sink.counts().read, sized && total ? double(done + bytes_read()) / double(total) : -1);
    }
    done += bytes_read();
    if (!end.failed && std::ferror(input.file)) {
      progress.clear();
      platform::say(err, "logadif: %s: read error: %s; the %s read before it are kept\n", input.name.c_str(),
                    std::strerror(errno), what);
      end.unreadable = true;
    }
    if (end.failed || end.unreadable) break;
  }
  if (!end.failed && !sink.flush()) end.failed = true;
  progress.clear();
  return end;
}

}  // namespace logadif
