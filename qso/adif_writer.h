// SPDX-License-Identifier: MIT
// The writer of ADIF 3.1 in its .adi form: the file header and one contact
// as one record, its fields in the order of the mapping table.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "qso/bandplan.h"
#include "qso/contact.h"

namespace adif {

// One contact on its way out; the mapping table's writers fill out.
struct Export {
  const qso::ContactRecord& rec;
  std::string& out;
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
void put_field(std::string& out, const char* name, const char* value, size_t n,
               const char* type = nullptr);

// Appends one contact as an ADIF record, ended by <EOR> and a line end. Each
// stored value that cannot be written adds a text to warnings.
void write_contact(const qso::ContactRecord& rec, std::string& out,
                   std::vector<std::string>& warnings);

// Appends the file header, ended by <EOH>; created is "YYYYMMDD HHMMSS" UTC.
void write_header(std::string& out, const char* created);

}  // namespace adif
