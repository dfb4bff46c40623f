// SPDX-License-Identifier: MIT
// Helpers for the record manager tests: file definitions, one open file
// through BTRV, contact records and a fresh folder per test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/data/btrv.h"
#include "qso/contact.h"
#include "recmgr/recmgr.h"
#include "tests/support/backends.h"
#include "tests/support/contacts.h"

namespace rmtest {

using data::BTRV;

enum : int { DUP = 1, MOD = 2, EXT = 0x100 };
enum : int { STR = 0, INT = 1, FLT = 2, DATE = data::kKeyTypeDate };

// One segment of a key: 1-based position, length, flags, extended type.
struct Seg {
  int pos, len, flags, type;
};

inline void put16(std::vector<uint8_t>& b, size_t at, int v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// keys: the segments of each key in order; continuation is added here.
inline std::vector<uint8_t> make_spec(int reclen, int page, const std::vector<std::vector<Seg>>& keys) {
  std::vector<uint8_t> b(data::kSpecSize, 0);
  put16(b, 0, reclen);
  put16(b, 2, page);
  put16(b, 4, int(keys.size()));
  size_t at = 16;
  for (const auto& key : keys)
    for (size_t i = 0; i < key.size() && at < b.size(); i++, at += 16) {  // 64 at most
      put16(b, at, key[i].pos);
      put16(b, at + 2, key[i].len);
      put16(b, at + 4, key[i].flags | (i + 1 < key.size() ? 0x10 : 0));
      b[at + 10] = uint8_t(key[i].type);
    }
  return b;
}

// The log file's definition, as the data layer builds it; with
// dates_as_text, as earlier builds made it (the date key a plain string).
inline std::vector<uint8_t> log_spec(bool dates_as_text = false) {
  std::vector<std::vector<Seg>> keys;
  for (const data::KeySpec* k = qso::kLogKeys; k->offset != -1; k++) {
    int type = k->type == 3 ? int(FLT) : k->type == 4 ? (dates_as_text ? int(STR) : int(DATE)) : int(k->type);
    keys.push_back({Seg{k->offset + 1, k->length, EXT | MOD | (k->duplicates ? DUP : 0), type}});
  }
  return make_spec(qso::kRecordLength, 1024, keys);
}

// The definition of a log of the build before calls had 15 characters:
// records of 190 bytes, a call key of 9, the keys after it 6 bytes lower.
inline std::vector<uint8_t> earlier_log_spec(bool dates_as_text = false) {
  constexpr int grow = qso::kRecordLength - qso::kEarlierRecordLength;
  constexpr int call_end = int(offsetof(qso::ContactRecord, callsign)) + qso::kCallWidth;
  std::vector<std::vector<Seg>> keys;
  for (const data::KeySpec* k = qso::kLogKeys; k->offset != -1; k++) {
    int type = k->type == 3 ? int(FLT) : k->type == 4 ? (dates_as_text ? int(STR) : int(DATE)) : int(k->type);
    int at = k->offset, len = k->length;
    if (at >= call_end) at -= grow;
    else if (at + len == call_end) len -= grow;
    keys.push_back({Seg{at + 1, len, EXT | MOD | (k->duplicates ? DUP : 0), type}});
  }
  return make_spec(qso::kEarlierRecordLength, 1024, keys);
}

// A contact as that build stored it: its call holds 9 characters at most.
inline std::string earlier_record(const qso::ContactRecord& r) {
  constexpr size_t cut = offsetof(qso::ContactRecord, callsign) + qso::kEarlierCallWidth;
  constexpr size_t grow = qso::kRecordLength - qso::kEarlierRecordLength;
  const char* p = reinterpret_cast<const char*>(&r);
  return std::string(p, cut) + std::string(p + cut + grow, sizeof r - cut - grow);
}

inline int create(const std::string& path, std::vector<uint8_t> spec) {
  uint16_t len = uint16_t(spec.size());
  uint8_t pb[128] = {};
  return BTRV(data::B_CREATE, pb, spec.data(), &len, const_cast<char*>(path.c_str()), 0);
}

// One open file: its position block and the calls on it.
struct File {
  uint8_t pb[128] = {};
  int reclen = qso::kRecordLength;
  uint8_t key[256] = {};

  int open(const std::string& path) {
    uint16_t len = 0;
    return BTRV(data::B_OPEN, pb, nullptr, &len, const_cast<char*>(path.c_str()), 0);
  }
  int close() {
    uint16_t len = 0;
    return BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
  }
  int insert(const void* rec, int keyno = 0) {
    uint16_t len = uint16_t(reclen);
    return BTRV(data::B_INSERT, pb, const_cast<void*>(rec), &len, key, keyno);
  }
  int update(const void* rec, int keyno) {
    uint16_t len = uint16_t(reclen);
    return BTRV(data::B_UPDATE, pb, const_cast<void*>(rec), &len, key, keyno);
  }
  int remove(int keyno) {
    uint16_t len = 0;
    return BTRV(data::B_DELETE, pb, nullptr, &len, nullptr, keyno);
  }
  int unlock() {
    uint16_t len = 0;
    return BTRV(data::B_UNLOCK, pb, nullptr, &len, nullptr, 0);
  }
  // begin, end or abort transaction
  int trans(int op) {
    uint16_t len = 0;
    return BTRV(op, pb, nullptr, &len, nullptr, 0);
  }
  // Takes the next value of the log's counter name (recmgr::kTakeCounter).
  int take(const std::string& name, int64_t floor, int64_t now, int64_t restart_before, int64_t* value) {
    uint8_t buf[24];
    const int64_t in[3] = {floor, now, restart_before};
    for (int v = 0; v < 3; ++v)
      for (int i = 0; i < 8; ++i) buf[8 * v + i] = uint8_t(uint64_t(in[v]) >> (8 * i));
    std::memset(key, 0, sizeof key);
    std::memcpy(key, name.data(), name.size() < sizeof key ? name.size() : sizeof key - 1);
    uint16_t len = sizeof buf;
    int s = BTRV(recmgr::kTakeCounter, pb, buf, &len, key, 0);
    if (s == 0) {
      EXPECT_EQ(len, 8);
      uint64_t u = 0;
      for (int i = 7; i >= 0; --i) u = u << 8 | buf[i];
      *value = int64_t(u);
    }
    return s;
  }
  // A get; for equal and greater-or-equal the searched value is in key.
  int get(int op, void* rec, int keyno) {
    uint16_t len = uint16_t(reclen);
    int s = BTRV(op, pb, rec, &len, key, keyno);
    if (s == 0) {
      EXPECT_EQ(len, reclen);
    }
    return s;
  }
  void set_key(const void* v, size_t n) {
    std::memset(key, 0, sizeof key);
    std::memcpy(key, v, n);
  }
};

inline qso::ContactRecord contact(int no, const char* call = "", const char* date = "880101",
                                      double begtime = 0, float freq = 0, char sent = 'N',
                                      char got = 'N') {
  return qlogtest::contact({.no = no, .date = date, .call = call, .begin = begtime, .freq = freq,
                            .sent = sent, .got = got});
}

// A fresh folder /tmp/<name>_XXXXXX for one test, into dir.
inline void make_folder(const std::string& name, std::string& dir) {
  std::string tmpl = "/tmp/" + name + "_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
}

inline void remove_folder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A fresh folder and back end per test; a short lock wait.
class EngineTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    backend.set(qlogtest::backend_server(GetParam()));
    ASSERT_NO_FATAL_FAILURE(make_folder("recmgr_test", dir));
    path = dir + "/QLOG.DAT";
  }
  void TearDown() override {
    recmgr::reset_state();
    remove_folder(dir);
  }
  qlogtest::EnvVar backend{"QLOG_SERVER"};
  qlogtest::EnvVar lock_wait{"QLOG_LOCK_WAIT", "1"};
  std::string dir, path;
};

inline std::string backend_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace rmtest
