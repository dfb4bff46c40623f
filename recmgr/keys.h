// SPDX-License-Identifier: MIT
// The file definition and keys of a log: parsing the 1040 bytes given to
// create, taking key values out of records, and their order-preserving form.
#pragma once
#include <cstdint>
#include <vector>

#include "recmgr/storage.h"

namespace recmgr {

// Key flags and extended key types of the file definition.
enum : uint16_t { KF_DUPLICATES = 0x1, KF_MODIFIABLE = 0x2, KF_CONTINUED = 0x10, KF_EXTENDED = 0x100 };
// KT_DATE is this record manager's own: six ASCII digits YYMMDD, ordered by
// the full year (70..99 are 19xx, 00..69 20xx).
enum : uint8_t { KT_STRING = 0, KT_INTEGER = 1, KT_FLOAT = 2, KT_DATE = 64 };
constexpr int kDateBytes = 6;
constexpr int kDateKeyBytes = 8;  // the century "19" or "20", then the six bytes

struct Segment {
  uint16_t offset;  // from 0
  uint16_t length;
  uint8_t type;     // KT_*
};

struct KeyDef {
  int first_segment;
  int segment_count;
  uint16_t length;  // all segments, as stored in the record
  uint16_t encoded; // all segments, in the ordered form
  bool duplicates;
  bool modifiable;
};

struct FileDef {
  Layout layout;
  uint16_t page_size = 0;
  int segment_count = 0;
  Segment segments[kMaxKeys] = {};
  KeyDef keys[kMaxKeys] = {};
};

// Status 0, or the status for the first impossible value found.
int parse_spec(const uint8_t* spec, int spec_len, FileDef& out);

// The key's bytes as they stand in the record, segment after segment
// (what a get hands back in the key buffer).
void copy_key(const FileDef& def, int key, const uint8_t* record, uint8_t* raw);
// The ordered form of a key given as its raw bytes.
void encode_key(const FileDef& def, int key, const uint8_t* raw, KeyValue& out);

// A log made before dates had their own key type: the file definition it
// gets instead (string keys that wanted declares as dates become dates) and
// the keys whose values change. False when nothing is to change.
bool date_upgrade(const std::vector<uint8_t>& stored, const FileDef& stored_def, const uint8_t* wanted,
                  int wanted_len, std::vector<uint8_t>& new_spec, std::vector<int>& keys);

// A log made before such a growth: the file definition it gets instead (the
// stored one with the new record length, positions and lengths), where the
// bytes go, and the keys whose values change. False when wanted is not the
// stored definition grown that way.
bool widen_upgrade(const std::vector<uint8_t>& stored, const FileDef& stored_def, const uint8_t* wanted,
                   int wanted_len, std::vector<uint8_t>& new_spec, std::vector<int>& keys, Widening& how);

// Floats by value: -0 = +0, NaN after every number; exposed for tests.
int64_t ordered_double(double d);

}  // namespace recmgr
