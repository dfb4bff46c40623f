// SPDX-License-Identifier: MIT
// The contact record as stored in QLOG.DAT (196 bytes, little-endian numbers,
// IEEE reals, texts padded with zero bytes), the table of its fields, and the
// log file's keys, which the table gives. A log of 190-byte records, with
// calls of 9 characters, is widened on open (docs/recmgr.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/data/datafile.h"

namespace qso {

#pragma pack(push, 1)
struct ContactRecord {
  char xdate[6];        // YYMMDD
  int32_t contactno;
  char callsign[15];    // letters, digits and '/'
  char pad;
  double begtime;       // HHMM
  double hisrst;
  double myrst;
  float frequency;      // MHz
  char emission[4];
  double power;
  double endtime;
  char comment1[60];
  char comment2[60];
  char sentqsl;
  char gotqsl;
};
#pragma pack(pop)

// The stored layout. An earlier build's record is this one with a call of 9
// bytes: the 6 bytes after its call (offset 19) were put in, and every later
// field moved by 6.
static_assert(sizeof(ContactRecord) == 196);
static_assert(offsetof(ContactRecord, xdate) == 0);
static_assert(offsetof(ContactRecord, contactno) == 6);
static_assert(offsetof(ContactRecord, callsign) == 10);
static_assert(offsetof(ContactRecord, pad) == 25);
static_assert(offsetof(ContactRecord, begtime) == 26);
static_assert(offsetof(ContactRecord, hisrst) == 34);
static_assert(offsetof(ContactRecord, myrst) == 42);
static_assert(offsetof(ContactRecord, frequency) == 50);
static_assert(offsetof(ContactRecord, emission) == 54);
static_assert(offsetof(ContactRecord, power) == 58);
static_assert(offsetof(ContactRecord, endtime) == 66);
static_assert(offsetof(ContactRecord, comment1) == 74);
static_assert(offsetof(ContactRecord, comment2) == 134);
static_assert(offsetof(ContactRecord, sentqsl) == 194);
static_assert(offsetof(ContactRecord, gotqsl) == 195);
static_assert(sizeof(double) == 8 && sizeof(float) == 4);

constexpr int kRecordLength = 196;
// The earlier build's record: its call had 9 bytes.
constexpr int kEarlierRecordLength = 190;
constexpr int kEarlierCallWidth = 9;
constexpr int kCallWidth = sizeof ContactRecord::callsign;
constexpr const char* kLogName = "QLOG";
constexpr int kKeyCount = 7;

// The fields in the contact screen's walk order: FieldId n is walk number
// n + 1 and row n of kContactFields.
enum class FieldId : uint8_t {
  contactno, xdate, begtime, callsign, frequency, hisrst, myrst,
  emission, endtime, power, sentqsl, gotqsl, comment1, comment2,
};
constexpr int kFieldCount = 14;

// How a field's bytes hold its value.
enum class Store : uint8_t {
  Text,    // code page 437, zero-padded
  Date,    // YYMMDD as text
  Int32,
  Float,
  Double,
};

struct ScreenPlace {
  int8_t row, col, slot, width;  // the value on the contact screen; a text
                                 // longer than width scrolls in its cells
};
struct ScreenLabel {
  int8_t row, col, slot;
  const char* text;  // also the key's label in Key Selection
};

struct ContactField {
  FieldId id;
  const char* name;       // the member's name
  uint16_t offset;        // in the record
  uint16_t width;         // bytes in the record
  Store store;
  const char* type;       // the field editor's type code
  const char* picture;    // how the screen shows a number; nullptr for texts
  double upper;           // a number that must lie in 0..upper; 0 when free
  ScreenPlace at;
  ScreenLabel label;
  int16_t help;           // help text number of the field on the screen
  int8_t key;             // key number 1..kKeyCount; 0 for no key
  int8_t key_type;        // data::KeySpec::type of its key
  bool key_unique;        // the key allows no duplicates
  const char* adif;       // the ADIF field of its value; nullptr for none
};

#define QLOG_FIELD(m) FieldId::m, #m, offsetof(ContactRecord, m), sizeof ContactRecord::m

// One row per field of the record; adding a field is a row here (and the
// member above).
inline constexpr ContactField kContactFields[kFieldCount] = {
    {QLOG_FIELD(contactno), Store::Int32, "L", "zz,zzz,zz9", 0, {3, 15, 15, 10},
     {3, 4, 10, "Contact #:"}, 26, 1, 1, true, "APP_QLOG_CONTACTNO"},
    {QLOG_FIELD(xdate), Store::Date, "AA", nullptr, 0, {3, 43, 2, 8},
     {3, 26, 10, "Date (MM/DD/YY):"}, 27, 2, 4, false, "QSO_DATE"},
    {QLOG_FIELD(begtime), Store::Double, "F", "9999", 2459, {3, 71, 13, 4},
     {3, 53, 10, "Begin Time (GMT):"}, 29, 4, 3, false, "TIME_ON"},
    {QLOG_FIELD(callsign), Store::Text, "AC", nullptr, 0, {5, 15, 15, 9},
     {5, 4, 10, "Call Sign:"}, 28, 3, 0, false, "CALL"},
    {QLOG_FIELD(frequency), Store::Float, "F", "zz,zzz,zzz,zz9.999", 0, {5, 43, 15, 18},
     {5, 26, 10, "Frequency (MHZ):"}, 30, 5, 2, false, "FREQ"},
    {QLOG_FIELD(hisrst), Store::Double, "F", "999", 599, {7, 15, 15, 3},
     {7, 6, 15, "his RST:"}, 33, 0, 0, false, "RST_SENT"},
    {QLOG_FIELD(myrst), Store::Double, "F", "999", 599, {7, 43, 15, 3},
     {7, 35, 10, "my RST:"}, 34, 0, 0, false, "RST_RCVD"},
    {QLOG_FIELD(emission), Store::Text, "AN", nullptr, 0, {7, 71, 15, 4},
     {7, 56, 10, "Emission Type:"}, 35, 0, 0, false, "MODE"},
    {QLOG_FIELD(endtime), Store::Double, "F", "9999", 2459, {9, 23, 15, 4},
     {9, 4, 10, "Ending Time (GMT):"}, 36, 0, 0, false, "TIME_OFF"},
    {QLOG_FIELD(power), Store::Double, "F+", "zz,ZZ9", 0, {9, 69, 15, 6},
     {9, 54, 10, "Power (watts):"}, 37, 0, 0, false, "TX_PWR"},
    {QLOG_FIELD(sentqsl), Store::Text, "Y", nullptr, 0, {13, 29, 15, 1},
     {13, 13, 10, "Sent QSL (Y/N)?"}, 31, 6, 0, false, "QSL_SENT"},
    {QLOG_FIELD(gotqsl), Store::Text, "Y", nullptr, 0, {13, 60, 15, 1},
     {13, 40, 10, "Received QSL (Y/N)?"}, 32, 7, 0, false, "QSL_RCVD"},
    {QLOG_FIELD(comment1), Store::Text, "AA", nullptr, 0, {15, 16, 15, 60},
     {15, 4, 10, "Comment 1:"}, 38, 0, 0, false, "COMMENT"},
    {QLOG_FIELD(comment2), Store::Text, "AA", nullptr, 0, {17, 16, 15, 60},
     {17, 4, 10, "Comment 2:"}, 39, 0, 0, false, "NOTES"},
};
#undef QLOG_FIELD

constexpr const ContactField& contact_field(FieldId id) { return kContactFields[static_cast<int>(id)]; }
// The field's number in the contact screen's walk (1..kFieldCount).
constexpr int walk_number(FieldId id) { return static_cast<int>(id) + 1; }
// The field of key n (1..kKeyCount).
constexpr const ContactField& key_field(int n) {
  for (const ContactField& f : kContactFields)
    if (f.key == n) return f;
  return kContactFields[0];
}

namespace layout {
constexpr size_t kPad = offsetof(ContactRecord, pad);
// Each byte of the record belongs to one field, but the pad byte to none.
constexpr bool fields_tile_record() {
  int owner[kRecordLength] = {};
  for (const ContactField& f : kContactFields)
    for (size_t b = f.offset; b < f.offset + f.width; ++b) {
      if (b >= kRecordLength) return false;
      ++owner[b];
    }
  for (size_t b = 0; b < kRecordLength; ++b)
    if (owner[b] != (b == kPad ? 0 : 1)) return false;
  return true;
}
constexpr bool rows_in_walk_order() {
  for (int i = 0; i < kFieldCount; ++i)
    if (static_cast<int>(kContactFields[i].id) != i) return false;
  return true;
}
constexpr bool stores_fit() {
  for (const ContactField& f : kContactFields) {
    size_t want = f.store == Store::Int32 || f.store == Store::Float ? 4 : f.store == Store::Double ? 8 : 0;
    if (want && f.width != want) return false;
    // A text is edited in place: the screen shows all of it, or scrolls
    // in cells that leave room for the next label.
    if (f.store == Store::Text && f.at.width > f.width) return false;
  }
  return true;
}
constexpr bool keys_once() {
  for (int n = 1; n <= kKeyCount; ++n) {
    int seen = 0;
    for (const ContactField& f : kContactFields) seen += f.key == n;
    if (seen != 1) return false;
  }
  for (const ContactField& f : kContactFields)
    if (f.key < 0 || f.key > kKeyCount) return false;
  return true;
}
}  // namespace layout
static_assert(layout::fields_tile_record());
static_assert(layout::rows_in_walk_order());
static_assert(layout::stores_fit());
static_assert(layout::keys_once());
// The key buffers as stored: contact number first and unique, then date.
static_assert(key_field(1).id == FieldId::contactno && key_field(1).key_unique);
static_assert(key_field(2).id == FieldId::xdate && key_field(3).id == FieldId::callsign);
static_assert(key_field(4).id == FieldId::begtime && key_field(5).id == FieldId::frequency);
static_assert(key_field(6).id == FieldId::sentqsl && key_field(7).id == FieldId::gotqsl);

// The field's bytes in a record.
inline char* field_bytes(ContactRecord& r, const ContactField& f) {
  return reinterpret_cast<char*>(&r) + f.offset;
}
inline const char* field_bytes(const ContactRecord& r, const ContactField& f) {
  return reinterpret_cast<const char*>(&r) + f.offset;
}
// The characters of the record's call.
inline int call_length(const ContactRecord& r) { return int(strnlen(r.callsign, sizeof r.callsign)); }
// A number field's value (Int32, Float or Double); the record is packed, so
// the bytes are copied, never pointed at as a number.
double field_number(const ContactRecord& r, const ContactField& f);
void set_field_number(ContactRecord& r, const ContactField& f, double v);

// The seven one-segment keys, ended by offset -1.
extern const data::KeySpec kLogKeys[kKeyCount + 1];
// Screen labels of the keys, in key order (choice n reads by key n - 1).
extern const char* const kKeyLabels[kKeyCount];

}  // namespace qso
