// The contact record as stored in QLOG.DAT (190 bytes, little-endian numbers,
// IEEE reals, texts padded with zero bytes) and the log file's keys.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/data/datafile.h"

namespace logbook {

#pragma pack(push, 1)
struct ContactRecord {
  char xdate[6];        // YYMMDD
  int32_t contactno;
  char callsign[9];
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

static_assert(sizeof(ContactRecord) == 190);
static_assert(offsetof(ContactRecord, xdate) == 0);
static_assert(offsetof(ContactRecord, contactno) == 6);
static_assert(offsetof(ContactRecord, callsign) == 10);
static_assert(offsetof(ContactRecord, pad) == 19);
static_assert(offsetof(ContactRecord, begtime) == 20);
static_assert(offsetof(ContactRecord, hisrst) == 28);
static_assert(offsetof(ContactRecord, myrst) == 36);
static_assert(offsetof(ContactRecord, frequency) == 44);
static_assert(offsetof(ContactRecord, emission) == 48);
static_assert(offsetof(ContactRecord, power) == 52);
static_assert(offsetof(ContactRecord, endtime) == 60);
static_assert(offsetof(ContactRecord, comment1) == 68);
static_assert(offsetof(ContactRecord, comment2) == 128);
static_assert(offsetof(ContactRecord, sentqsl) == 188);
static_assert(offsetof(ContactRecord, gotqsl) == 189);
static_assert(sizeof(double) == 8 && sizeof(float) == 4);

constexpr int kRecordLength = 190;
constexpr const char* kLogName = "QLOG";
constexpr int kKeyCount = 7;

// The seven one-segment keys, ended by offset -1.
extern const data::KeySpec kLogKeys[kKeyCount + 1];
// Screen labels of the keys, in key order (choice n reads by key n - 1).
extern const char* const kKeyLabels[kKeyCount];

}  // namespace logbook
