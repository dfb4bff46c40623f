// SPDX-License-Identifier: MIT
// The mapping between an ADIF record and the contact record: one table row
// per ADIF field we read or write, each with its reader and its writer.
// docs/adif.md ("The mapping") says what each does.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qso/adif_reader.h"
#include "qso/adif_writer.h"
#include "qso/contact.h"

namespace adif {

// What became of one ADIF record on its way into the log.
struct ImportResult {
  bool ok = false;
  std::string reason;                  // !ok: why the record is refused (shown
                                       // as "FILE:LINE: reason", LINE rec.line)
  std::vector<std::string> warnings;   // ok: what was changed or left out
  std::vector<std::string> not_kept;   // names of fields the log has no place for
  std::vector<std::string> corrected;  // names of fields read in another unit than
                                       // ADIF's: their form as read is not kept
  std::vector<const Field*> kept;      // fields of Kept rows, as they came (into
                                       // the record read)
  bool has_number = false;             // APP_QLOG_CONTACTNO held a valid number
  int32_t number = 0;
};

// Fills rec from an ADIF record; rec.contactno is number, or 0 without one.
ImportResult to_contact(const Record& in, qso::ContactRecord& rec);
// The same into a result that is reused from record to record.
void to_contact(const Record& in, qso::ContactRecord& rec, ImportResult& out);

// The stored emission of an ADIF MODE and SUBMODE (either may be empty), at
// most 4 characters and upper case; warning is set when it had to be cut,
// or when a value held characters outside ADIF's (ASCII 32 to 126), which
// is then not used.
void emission_of(const std::string& mode, const std::string& submode, char out[5],
                 std::string* warning);

enum class Direction : uint8_t { Both, In, Out };

enum class Maps : uint8_t {
  Value,    // a value of the record (field), both ways
  Derived,  // written from values of the record; read as a check of them, kept
            // when it agrees, else counted as not kept
  StandIn,  // read for another field when the record lacks that one
  Kept,     // not in the record: kept beside it as it came (ImportResult::kept)
};

// When a row is read: a contact is refused without the Needed ones (in table
// order); the Values are the record's own values; the Rest come after them
// (a check needs the values, a report that is no number needs to know
// whether comment 2 is free). Warnings come in this order.
enum class Pass : uint8_t { Needed, Values, Rest };

struct Import;  // one record on its way in (adif_mapping.cpp)

struct FieldMap {
  std::string_view name;            // the ADIF field
  Direction direction;
  Maps maps;
  const qso::ContactField* field;  // the record's field; nullptr for none
  Pass pass;
  bool (*read)(Import&);            // false: the record is refused; nullptr: none
  void (*write)(Export&);           // nullptr: not written
};

// The rows in the order a written record has its fields.
std::span<const FieldMap> field_map();

}  // namespace adif
