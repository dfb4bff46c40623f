// ADIF 3.1 in its .adi form: a streaming reader of records, the writer, and
// the mapping between an ADIF record and the contact record. The format and
// the mapping are written down in docs/adif.md.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "programs/logbook/contact.h"

namespace adif {

// One data specifier, <NAME:LENGTH[:TYPE]>value.
struct Field {
  std::string name;   // upper case
  std::string value;  // the data bytes as they stand in the file (UTF-8)
  char type = 0;      // the type indicator in upper case, 0 when there is none
};

struct Record {
  std::vector<Field> fields;
  long line = 0;  // line of the file on which the record's first field starts

  // The field of that (upper-case) name, nullptr when the record has none.
  const Field* find(const char* name) const;
};

enum class ReadStatus {
  Record,  // rec holds the next record
  Broken,  // the record was refused; error is "FILE:LINE: reason" and the
           // reader has moved on to the record after it
  End,     // no more records
};

// Reads records one at a time, so memory does not grow with the file. The
// FILE stays the caller's; name is the file's name as messages show it.
class Reader {
 public:
  static constexpr size_t kMaxValue = 1024;  // bytes kept of one value; the
                                             // rest of a longer one is skipped
  static constexpr size_t kMaxFields = 1000;  // more make the record broken

  Reader(std::FILE* in, std::string name);
  ReadStatus next(Record& rec, std::string& error);
  uint64_t bytes_read() const { return bytes_; }
  // The file's lengths were found to count characters instead of bytes.
  bool chars_not_bytes() const { return chars_not_bytes_; }
  // The fields of the file's header, once the first record is read.
  const std::vector<Field>& header() const { return header_; }

 private:
  bool fill(size_t need);
  void advance(size_t n);
  ReadStatus finish(Record& rec, size_t count, std::string& error);
  void broken(const char* reason, long line);

  std::FILE* in_;
  std::string name_;
  uint64_t bytes_ = 0;
  long line_ = 1;
  bool header_done_ = false;
  bool chars_not_bytes_ = false;  // the writer counted characters, not bytes
  bool started_ = false;
  bool in_header_ = false;  // before <EOH> in a file that does not start with '<'
  bool ended_ = false;
  bool eof_ = false;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  std::vector<Field> header_;
  std::string reason_;  // the first fault of the record being read
  long reason_line_ = 0;
};

// What became of one ADIF record on its way into the log.
struct ImportResult {
  bool ok = false;
  std::string reason;                  // !ok: why the record is refused (shown
                                       // as "FILE:LINE: reason", LINE rec.line)
  std::vector<std::string> warnings;   // ok: what was changed or left out
  std::vector<std::string> not_kept;   // names of fields the log has no place for
  bool has_number = false;             // APP_QLOG_CONTACTNO held a valid number
  int32_t number = 0;
};

// Fills rec from an ADIF record; rec.contactno is number, or 0 without one.
ImportResult to_contact(const Record& in, logbook::ContactRecord& rec);
// The same into a result that is reused from record to record.
void to_contact(const Record& in, logbook::ContactRecord& rec, ImportResult& out);

// Appends one contact as an ADIF record, ended by <EOR> and a line end. Each
// stored value that cannot be written adds a text to warnings.
void write_contact(const logbook::ContactRecord& rec, std::string& out,
                   std::vector<std::string>& warnings);

// Appends the file header, ended by <EOH>; created is "YYYYMMDD HHMMSS" UTC.
void write_header(std::string& out, const char* created);

// The ADIF band ("20m", "70cm") of a frequency in MHz, nullptr outside them.
const char* band_of(double mhz);

// The emission table: each stored emission (at most 4 characters) that is an
// ADIF mode, or a submode with its mode. Modes and submodes longer than 4
// characters appear under their fixed short form (OLIVIA as OLIV).
struct ModeEntry {
  const char* emission;
  const char* mode;
  const char* submode;  // nullptr: the emission is the mode itself
};
std::span<const ModeEntry> mode_table();

struct Band {
  const char* name;
  double low, high;  // MHz, both included
};
std::span<const Band> band_table();

// The stored emission of an ADIF MODE and SUBMODE (either may be empty), at
// most 4 characters and upper case; warning is set when it had to be cut.
void emission_of(const std::string& mode, const std::string& submode, char out[5],
                 std::string* warning);

}  // namespace adif
