// SPDX-License-Identifier: MIT
// The reader of ADIF 3.1 in its .adi form: records one at a time, each a
// list of fields as they stand in the file. docs/adif.md says how it reads.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
  static constexpr size_t kMaxName = 128;
  // <NAME>, <NAME:LENGTH> or <NAME:LENGTH:TYPE>
  struct Tag {
    char name[kMaxName + 1];
    size_t name_length;
    size_t length;
    char type;
    bool has_length, eor, eoh;
    long line;
  };

  bool fill(size_t need);
  void advance(size_t n);
  void start();
  bool to_tag();
  bool read_tag(Tag& t);
  bool read_value(Field* f, const Tag& t);
  bool read_long_value(Field* f, const Tag& t);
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

}  // namespace adif
