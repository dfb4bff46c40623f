// SPDX-License-Identifier: MIT
// ADIF in its XML form (ADX): a streaming reader that gives the same records
// as the .adi reader, a writer of records, and the test of which form a file
// is in. The element names and what becomes of APP and USERDEF elements are
// in docs/adif.md.
#pragma once
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "qso/adif.h"

namespace adif {

enum class Form {
  Adi,      // ADIF's tagged text
  Adx,      // ADIF's XML
  Neither,  // no ADIF in either form
};

// Which form text (the start of a file, 4 KiB or more when the file is
// longer) is in: ADX when it opens with an XML declaration or the ADX
// element, ADI when it holds a data specifier or the end of a header.
Form form_of(const std::string& start);

// Reads the records of an ADX file one at a time, memory flat; a record's
// line is the line of its RECORD element. A file that is not well-formed
// XML ends with one Broken naming the line and what is wrong; the records
// before it were given.
class AdxReader {
 public:
  AdxReader(std::FILE* in, std::string name);
  ~AdxReader();
  AdxReader(const AdxReader&) = delete;
  AdxReader& operator=(const AdxReader&) = delete;

  ReadStatus next(Record& rec, std::string& error);
  uint64_t bytes_read() const { return bytes_; }
  // The header's user-defined fields in their ADI form (USERDEFn, value
  // "NAME" or "NAME,{ENUM}" or "NAME,{RANGE}", the type), once the first
  // record is read: what Reader::header() gives of an .adi file.
  const std::vector<Field>& header() const;

  struct Parse;  // expat's side, in adx.cpp

 private:
  std::FILE* in_;
  std::string name_;
  uint64_t bytes_ = 0;
  std::unique_ptr<Parse> parse_;
  bool done_ = false;
};

// The start of an ADX file up to and including <RECORDS>; created is
// "YYYYMMDD HHMMSS" UTC; defs are the user-defined fields' definitions in
// their ADI form (as header() gives them), written as USERDEF elements
// with FIELDID 1, 2, ... and TYPE, ENUM or RANGE.
void write_adx_header(std::string& out, const char* created, const std::vector<Field>& defs = {});
// One record as a RECORD element: APP_<PROGRAM>_<NAME> fields as APP
// elements, the user-defined fields (those defs defines) as USERDEF
// elements, the others by their names.
void write_adx_record(const Record& rec, std::string& out, const std::vector<Field>& defs = {});
// The end of the file.
void write_adx_footer(std::string& out);

// A contact's fields as a RECORD element (as write_adx_record writes them),
// appended to out: what the ADI writers write (qso/adif_kept.h), in ADX.
class AdxOut final : public FieldOut {
 public:
  AdxOut(std::string& out, const std::vector<Field>& defs) : out_(out), defs_(defs) {}
  void begin() override;
  void field(std::string_view name, std::string_view value, char type) override;
  void end() override;

 private:
  std::string& out_;
  const std::vector<Field>& defs_;
};

}  // namespace adif
