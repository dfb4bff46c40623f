// The file specification and keys of a log: parsing the 1040 bytes given to
// create, taking key values out of records, and their order-preserving form.
#pragma once
#include <cstdint>

#include "recmgr/storage.h"

namespace recmgr {

// Key flags and extended key types of the file specification.
enum : uint16_t { KF_DUPLICATES = 0x1, KF_MODIFIABLE = 0x2, KF_CONTINUED = 0x10, KF_EXTENDED = 0x100 };
enum : uint8_t { KT_STRING = 0, KT_INTEGER = 1, KT_FLOAT = 2 };

struct Segment {
  uint16_t offset;  // from 0
  uint16_t length;
  uint8_t type;     // KT_*
};

struct KeyDef {
  int first_segment;
  int segment_count;
  uint16_t length;  // all segments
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

// Floats by value: -0 = +0, NaN after every number; exposed for tests.
int64_t ordered_double(double d);

}  // namespace recmgr
