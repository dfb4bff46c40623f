// SPDX-License-Identifier: MIT
// What every export of the log shares, so that a format is only its writer:
// the days kept, the file that appears only once it is whole, and the read
// of the log that holds up no station.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "platform/files.h"
#include "qso/contact.h"
#include "qso/contact_log.h"

namespace qso {

// MM/DD/YY, or MM/DD/YYYY from 1970 to 2069, as YYYYMMDD; 0 when it is none.
long parse_day(const std::string& text);

// The days an export keeps, both ends included, as YYYYMMDD.
struct DateRange {
  long from = 0, to = 99999999;
  bool all() const { return from == 0 && to == 99999999; }
  // A contact whose stored date is no date is kept only when all is.
  bool holds(const ContactRecord& rec) const;
};

// Where an export goes: standard output, or a file that appears only once
// it is whole (platform::Replacement: written beside it under a new name,
// then renamed; a symlink there replaced, never followed; an existing
// file's mode kept). A device or a pipe is written as it is. Messages begin
// with program.
class ExportFile {
 public:
  explicit ExportFile(const char* program) : program_(program) {}
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile();

  // file empty or "-": out. Refuses the log's own files.
  bool open(const std::string& file, std::FILE* out, std::FILE* err);
  bool write(const std::string& bytes);
  // True when everything is written and in place; otherwise why is on err,
  // and a file that was there before is left as it was.
  bool finish(bool ok);
  // Says that writing failed (errno).
  bool report();
  // The end of an export read from log: writes rest when all went well so
  // far, says a failed write or a read that stopped (read), closes the log
  // and finishes the file. True when the export is whole and in place.
  bool end(const std::string& rest, bool ok, const Status& read, ContactLog& log);
  const std::string& name() const { return name_; }

 private:
  const char* program_;
  std::FILE* err_ = nullptr;
  std::FILE* f_ = nullptr;
  std::string name_;
  platform::Replacement file_;
  bool own_ = false;
};

// Every contact in the order of key k, read without locks and a thousand at
// a time inside a batch: each read of the batch then costs no locking of its
// own, and a station adding a contact meanwhile waits for a thousand reads
// at most. A log that takes no batch (a read-only file) is read without.
// each returns false to stop. The status of the reading (ok at the end).
Status read_batched(ContactLog& log, Key k, const std::function<bool(const ContactRecord&)>& each);
// The same with each contact's kept fields.
Status read_batched(ContactLog& log, Key k,
                    const std::function<bool(const ContactRecord&, const std::string& kept)>& each);

}  // namespace qso
