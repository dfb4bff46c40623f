// SPDX-License-Identifier: MIT
// The writer of ADIF 3.1 in its .adi form: the file header and one contact
// as one record, its fields in the order of the mapping table. The fields
// go to a FieldOut, so that another form (ADX, qso/adx.h) is written from
// the same mapping.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qso/adif_reader.h"
#include "qso/bandplan.h"
#include "qso/contact.h"

namespace adif {

// Where one contact's fields go, in order: begin, each field (name upper
// case, value UTF-8, type 0 for none), end.
class FieldOut {
 public:
  virtual void begin() = 0;
  virtual void field(std::string_view name, std::string_view value, char type) = 0;
  virtual void end() = 0;

 protected:
  ~FieldOut() = default;
};

// The .adi form: <NAME:n[:TYPE]>value and a space for each field, <EOR>
// and a line end after the last, appended to out.
class AdiOut final : public FieldOut {
 public:
  explicit AdiOut(std::string& out) : out_(out) {}
  void begin() override {}
  void field(std::string_view name, std::string_view value, char type) override;
  void end() override { out_ += "<EOR>\n"; }

 private:
  std::string& out_;
};

// The fields as a record, as a reader would give them back from the .adi
// form (for writers of other forms that pick fields by name: Cabrillo).
// The record is whole at end; its strings are reused from one contact to
// the next.
class RecordOut final : public FieldOut {
 public:
  explicit RecordOut(Record& out) : out_(out) {}
  void begin() override { used_ = 0; }
  void field(std::string_view name, std::string_view value, char type) override {
    if (used_ == out_.fields.size()) out_.fields.emplace_back();
    Field& f = out_.fields[used_++];
    f.name.assign(name);
    f.value.assign(value);
    f.type = type;
  }
  void end() override { out_.fields.resize(used_); }

 private:
  Record& out_;
  size_t used_ = 0;
};

// One contact on its way out; the mapping table's writers fill out.
struct Export {
  const qso::ContactRecord& rec;
  FieldOut& out;
  std::vector<std::string>& warnings;
  std::string text{};  // scratch, reused
  // What one field's writer leaves for a later one.
  bool dated = false;
  int year = 0, month = 0, day = 0;
  const bandplan::ModeEntry* mode = nullptr;

  void put(const char* name, const char* value, size_t n, const char* type = nullptr);
  void put(const char* name, const char* value);
};

// Appends <NAME:n[:TYPE]>value and a space.
void put_field(std::string& out, std::string_view name, std::string_view value, char type = 0);

// The record's fields in the mapping's order, without begin or end. Each
// stored value that cannot be written adds a text to warnings.
void write_fields(const qso::ContactRecord& rec, FieldOut& out, std::vector<std::string>& warnings);

// Appends one contact as an ADIF record, ended by <EOR> and a line end.
void write_contact(const qso::ContactRecord& rec, std::string& out,
                   std::vector<std::string>& warnings);

// Appends the file header, ended by <EOH>; created is "YYYYMMDD HHMMSS" UTC.
void write_header(std::string& out, const char* created);

}  // namespace adif
