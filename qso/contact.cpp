// SPDX-License-Identifier: MIT
#include "qso/contact.h"

namespace qso {

namespace {

// Derives the log's key specs and key labels from the field table at compile time, and converts
// number fields between a record's bytes and double. Each derived spec is checked against the
// stored layout, so a change to the table that moves or retypes a key stops the build. The number
// functions choose the byte form by the field's store.
constexpr data::KeySpec key_spec(int n) {
  const ContactField& f = key_field(n);
  return {static_cast<int16_t>(f.offset), static_cast<int16_t>(f.width),
          static_cast<int16_t>(f.key_unique ? 0 : 1), f.key_type, 0};
}

constexpr bool same(data::KeySpec a, data::KeySpec b) {
  return a.offset == b.offset && a.length == b.length && a.duplicates == b.duplicates &&
         a.type == b.type && a.continued == b.continued;
}
// The key buffers as stored. An earlier build's were these with a call key
// of 9 bytes and the keys after it 6 bytes lower.
static_assert(same(key_spec(1), {6, 4, 0, 1, 0}));
// For example, the date field lies at offset 0 with 6 bytes, is not unique, so duplicates is 1,
// and has key type 4.
static_assert(same(key_spec(2), {0, 6, 1, 4, 0}));
static_assert(same(key_spec(3), {10, 15, 1, 0, 0}));
static_assert(same(key_spec(4), {26, 8, 1, 3, 0}));
static_assert(same(key_spec(5), {50, 4, 1, 2, 0}));
static_assert(same(key_spec(6), {194, 1, 1, 0, 0}));
static_assert(same(key_spec(7), {195, 1, 1, 0, 0}));

}  // namespace

double field_number(const ContactRecord& r, const ContactField& f) {
  const char* p = field_bytes(r, f);
  switch (f.store) {
    case Store::Int32: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case Store::Float: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case Store::Double: {
      double v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    // Text and date fields give 0, the same as a stored zero.
    default: return 0;
  }
}

void set_field_number(ContactRecord& r, const ContactField& f, double v) {
  char* p = field_bytes(r, f);
  switch (f.store) {
    case Store::Int32: {
      // The cast drops the fraction, so 12.9 is stored as 12; v must lie in the range of int32_t.
      auto n = static_cast<int32_t>(v);
      std::memcpy(p, &n, sizeof n);
      return;
    }
    case Store::Float: {
      auto n = static_cast<float>(v);
      std::memcpy(p, &n, sizeof n);
      return;
    }
    case Store::Double: std::memcpy(p, &v, sizeof v); return;
    // A text or date field is left unchanged.
    default: return;
  }
}

// Key n stands in row n - 1.
const data::KeySpec kLogKeys[kKeyCount + 1] = {
    key_spec(1), key_spec(2), key_spec(3), key_spec(4),
    key_spec(5), key_spec(6), key_spec(7), {-1, 0, 0, 0, 0},
};

const char* const kKeyLabels[kKeyCount] = {
    key_field(1).label.text, key_field(2).label.text, key_field(3).label.text,
    key_field(4).label.text, key_field(5).label.text, key_field(6).label.text,
    key_field(7).label.text,
};

}  // namespace qso
