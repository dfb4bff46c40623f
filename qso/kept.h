// SPDX-License-Identifier: MIT
// The kept fields of a contact: the ADIF fields its record cannot hold, kept
// beside it in the log (the record's variable part) in ADIF's own tagged
// form, <NAME:LENGTH>value or <NAME:LENGTH:TYPE>value one after another, so
// that they are self-describing and come back byte for byte. Names are upper
// case. Format: docs/adif.md ("Kept fields").
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qso {

// The longest variable part a contact can have: a data buffer of the record
// manager holds the record and it in 65535 bytes.
constexpr size_t kMaxKept = 65535 - 196;  // the record: contact.h

struct KeptField {
  std::string_view name;   // upper case
  std::string_view value;  // the bytes as read
  char type = 0;           // the type indicator, 0 for none
};

// Walks the kept fields in order: next() gives the following one, false at
// the end or at bytes that are not the tagged form (ok() then says so).
// With spaced, white space between fields is skipped and <EOR> ends the
// list: a record as the ADIF writer wrote it.
class KeptReader {
 public:
  explicit KeptReader(std::string_view kept, bool spaced = false) : rest_(kept), spaced_(spaced) {}
  bool next(KeptField& f);
  bool ok() const { return ok_; }

 private:
  std::string_view rest_;
  bool spaced_;
  bool ok_ = true;
};

// The value of the kept field of that name (upper case), false when the
// contact has none: the one way other modules read a kept field (grid,
// zones, state, QSL services' flags).
bool kept_field(std::string_view kept, std::string_view name, std::string& value);

// Appends one field in the tagged form (name upper-cased).
void append_kept(std::string& kept, std::string_view name, std::string_view value, char type = 0);

// The kept fields with the one of that name set to value (added at the end
// when missing), or removed when value is empty.
std::string with_kept(std::string_view kept, std::string_view name, std::string_view value);

// Whether the bytes are a sound list of kept fields (the check of a log).
bool kept_valid(std::string_view kept);

}  // namespace qso
