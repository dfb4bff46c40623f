// SPDX-License-Identifier: MIT
// The record manager through BTRV: key order of every key type, duplicates,
// positions, statuses and bad input, on every storage back end.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "recmgr/keys.h"
#include "recmgr/sqlite_storage.h"
#include "recmgr/sqlite_maintenance.h"
#include "tests/recmgr_fixture.h"

namespace rmtest {
namespace {

using qso::ContactRecord;

// A record with one field of every key type, for the order tests.
constexpr int kTypedLen = 40;
const std::vector<std::vector<Seg>> kTypedKeys = {
    {{1, 6, EXT | MOD | DUP, STR}},                               // 0: text of 6
    {{7, 4, EXT | MOD | DUP, INT}},                               // 1: 32-bit integer
    {{11, 2, EXT | MOD | DUP, INT}},                              // 2: 16-bit integer
    {{13, 8, EXT | MOD | DUP, INT}},                              // 3: 64-bit integer
    {{21, 8, EXT | MOD | DUP, FLT}},                              // 4: double
    {{29, 4, EXT | MOD | DUP, FLT}},                              // 5: single
    {{33, 1, EXT | MOD | DUP, INT}},                              // 6: 8-bit integer
    {{34, 2, EXT | MOD | DUP, STR}, {36, 2, EXT | MOD | DUP, INT}},  // 7: text + integer
};
constexpr int kTypedTag = 39;  // which record it is

template <class T>
std::string bytes_of(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
std::string text(const char* s, size_t width) {
  std::string b(s, std::strlen(s));
  b.resize(width, '\0');
  return b;
}

struct OrderCase {
  const char* name;
  int key;
  // Values in ascending order; equal rank = equal key value.
  std::vector<std::pair<std::string, int>> values;
};

std::vector<OrderCase> order_cases() {
  const double dinf = std::numeric_limits<double>::infinity();
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  const double dden = std::numeric_limits<double>::denorm_min();
  const float finf = std::numeric_limits<float>::infinity();
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  const float fden = std::numeric_limits<float>::denorm_min();
  return {
      {"text", 0,
       {{text("", 6), 0}, {text("88", 6), 1}, {"88    ", 2}, {"881231", 3}, {"890101", 4},
        {text("z", 6), 5}, {text("\x80", 6), 6}}},
      {"int32", 1,
       {{bytes_of<int32_t>(INT32_MIN), 0}, {bytes_of<int32_t>(-0x10000000), 1}, {bytes_of<int32_t>(-1), 2},
        {bytes_of<int32_t>(0), 3}, {bytes_of<int32_t>(1), 4}, {bytes_of<int32_t>(0x0FFFFFFF), 5},
        {bytes_of<int32_t>(0x10000000), 6}, {bytes_of<int32_t>(INT32_MAX), 7}}},
      {"int16", 2,
       {{bytes_of<int16_t>(-32768), 0}, {bytes_of<int16_t>(-1), 1}, {bytes_of<int16_t>(0), 2},
        {bytes_of<int16_t>(255), 3}, {bytes_of<int16_t>(256), 4}, {bytes_of<int16_t>(32767), 5}}},
      {"int64", 3,
       {{bytes_of<int64_t>(INT64_MIN), 0}, {bytes_of<int64_t>(-1), 1}, {bytes_of<int64_t>(0), 2},
        {bytes_of<int64_t>(int64_t(1) << 40), 3}, {bytes_of<int64_t>(INT64_MAX), 4}}},
      {"double", 4,
       {{bytes_of(-dinf), 0}, {bytes_of(-1e300), 1}, {bytes_of(-dden), 2}, {bytes_of(-0.0), 3},
        {bytes_of(0.0), 3}, {bytes_of(dden), 4}, {bytes_of(1.0), 5}, {bytes_of(1e300), 6},
        {bytes_of(dinf), 7}, {bytes_of(dnan), 8}, {bytes_of(-dnan), 8}}},
      {"single", 5,
       {{bytes_of(-finf), 0}, {bytes_of(-3e38f), 1}, {bytes_of(-fden), 2}, {bytes_of(-0.0f), 3},
        {bytes_of(0.0f), 3}, {bytes_of(fden), 4}, {bytes_of(14.074f), 5}, {bytes_of(14.0741f), 6},
        {bytes_of(finf), 7}, {bytes_of(fnan), 8}}},
      {"int8", 6,
       {{bytes_of<int8_t>(-128), 0}, {bytes_of<int8_t>(-1), 1}, {bytes_of<int8_t>(0), 2},
        {bytes_of<int8_t>(127), 3}}},
      {"text+int16", 7,
       {{text("A", 2) + bytes_of<int16_t>(100), 0}, {"AB" + bytes_of<int16_t>(-1), 1},
        {"AB" + bytes_of<int16_t>(5), 2}, {text("B", 2) + bytes_of<int16_t>(-5), 3}}},
  };
}

size_t key_len(int key) {
  size_t n = 0;
  for (const Seg& s : kTypedKeys[key]) n += s.len;
  return n;
}
void put_key(uint8_t* rec, int key, const std::string& v) {
  size_t at = 0;
  for (const Seg& s : kTypedKeys[key]) {
    std::memcpy(rec + s.pos - 1, v.data() + at, s.len);
    at += s.len;
  }
}

using RecmgrKeyOrder = EngineTest;

TEST_P(RecmgrKeyOrder, EachTypeInOrderBothWaysDuplicatesByInsertion) {
  for (const OrderCase& c : order_cases()) {
    SCOPED_TRACE(c.name);
    std::string p = dir + "/" + c.name + ".DAT";
    ASSERT_EQ(create(p, make_spec(kTypedLen, 512, kTypedKeys)), 0);
    File f;
    f.reclen = kTypedLen;
    ASSERT_EQ(f.open(p), 0);
    // Inserted in a scrambled order; each record tagged with its index.
    size_t n = c.values.size();
    std::vector<size_t> inserted;
    for (size_t i = 0; i < n; i++) inserted.push_back((i * 5 + 3) % n);
    if (std::set<size_t>(inserted.begin(), inserted.end()).size() != n)
      for (size_t i = 0; i < n; i++) inserted[i] = n - 1 - i;
    for (size_t idx : inserted) {
      uint8_t rec[kTypedLen] = {};
      put_key(rec, c.key, c.values[idx].first);
      rec[kTypedTag] = uint8_t(idx);
      ASSERT_EQ(f.insert(rec, 0), 0);
    }
    std::vector<size_t> want = inserted;
    std::stable_sort(want.begin(), want.end(),
                     [&](size_t a, size_t b) { return c.values[a].second < c.values[b].second; });

    std::vector<size_t> forward, backward;
    uint8_t rec[kTypedLen];
    for (int s = f.get(data::B_GET_FIRST, rec, c.key); s == 0; s = f.get(data::B_GET_NEXT, rec, c.key)) {
      forward.push_back(rec[kTypedTag]);
      // The key buffer holds the record's own key bytes.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(f.key), key_len(c.key)), c.values[rec[kTypedTag]].first);
    }
    for (int s = f.get(data::B_GET_LAST, rec, c.key); s == 0; s = f.get(data::B_GET_PREV, rec, c.key))
      backward.push_back(rec[kTypedTag]);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, want);
    EXPECT_EQ(backward, want);

    // Get equal finds the first of its run, greater-or-equal the first at or above.
    for (size_t i = 0; i < n; i++) {
      f.set_key(c.values[i].first.data(), key_len(c.key));
      ASSERT_EQ(f.get(data::B_GET_EQUAL, rec, c.key), 0);
      size_t first = *std::find_if(want.begin(), want.end(),
                                   [&](size_t w) { return c.values[w].second == c.values[i].second; });
      EXPECT_EQ(rec[kTypedTag], first) << "equal " << i;
      f.set_key(c.values[i].first.data(), key_len(c.key));
      ASSERT_EQ(f.get(data::B_GET_GE, rec, c.key), 0);
      EXPECT_EQ(rec[kTypedTag], first) << "greater or equal " << i;
    }
    EXPECT_EQ(f.close(), 0);
  }
}

TEST_P(RecmgrKeyOrder, LogKeysDateAndMissingValues) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  ContactRecord a = contact(1, "W1AW", "890101"), b = contact(2, "K1ABC", "881231");
  ASSERT_EQ(f.insert(&a), 0);
  ASSERT_EQ(f.insert(&b), 0);
  ContactRecord r;
  ASSERT_EQ(f.get(data::B_GET_FIRST, &r, 1), 0);
  EXPECT_EQ(int(r.contactno), 2);  // 881231 before 890101
  ASSERT_EQ(f.get(data::B_GET_NEXT, &r, 1), 0);
  EXPECT_EQ(int(r.contactno), 1);

  f.set_key("K1", 2);  // between the two call signs
  EXPECT_EQ(f.get(data::B_GET_EQUAL, &r, 2), 4);
  f.set_key("K1", 2);
  ASSERT_EQ(f.get(data::B_GET_GE, &r, 2), 0);
  EXPECT_EQ(int(r.contactno), 2);
  f.set_key("ZZ", 2);
  EXPECT_EQ(f.get(data::B_GET_GE, &r, 2), 9);
  // The failed gets kept the position.
  ASSERT_EQ(f.get(data::B_GET_NEXT, &r, 2), 0);
  EXPECT_EQ(int(r.contactno), 1);
}

// Dates by full year (70..99 are 19xx, 00..69 20xx), in a new log and in a
// log made by an earlier build, whose date key ordered the stored text.
TEST_P(RecmgrKeyOrder, DatesInFullYearOrderAndEarlierLogsConverted) {
  struct Dated {
    int no;
    const char* date;
  };
  // In date order; an empty date first.
  const Dated by_date[] = {{7, ""},       {1, "700101"}, {2, "891225"}, {3, "991231"},
                           {4, "000101"}, {5, "261220"}, {6, "691231"}};
  const int insert_order[] = {5, 1, 6, 3, 0, 4, 2};
  auto numbers = [](File& f, int first, int then) {
    std::vector<int> out;
    ContactRecord r;
    for (int s = f.get(first, &r, 1); s == 0; s = f.get(then, &r, 1)) out.push_back(int{r.contactno});
    return out;
  };
  const std::vector<int> want = {7, 1, 2, 3, 4, 5, 6};
  auto open_as_programs_do = [](File& f, const std::string& p) {
    std::vector<uint8_t> spec = log_spec();
    uint16_t len = uint16_t(spec.size());
    return BTRV(data::B_OPEN, f.pb, spec.data(), &len, const_cast<char*>(p.c_str()), 0);
  };
  auto stat_date_type = [](File& f) {
    uint8_t stat[data::kSpecSize] = {};
    uint16_t len = sizeof stat;
    EXPECT_EQ(BTRV(data::B_STAT, f.pb, stat, &len, f.key, 0), 0);
    return int(stat[16 + 16 * 1 + 10]);
  };

  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "log of an earlier build" : "new log");
    std::string p = path + (earlier ? ".old" : ".new");
    ASSERT_EQ(create(p, log_spec(earlier)), 0);
    File f;
    ASSERT_EQ(f.open(p), 0);
    for (int i : insert_order) {
      ContactRecord c = contact(by_date[i].no, "K1ABC", by_date[i].date);
      ASSERT_EQ(f.insert(&c), 0);
    }
    if (earlier) {
      // What it did: the stored text's order, 2026 before 1989.
      EXPECT_EQ(numbers(f, data::B_GET_FIRST, data::B_GET_NEXT), (std::vector<int>{7, 4, 5, 6, 1, 2, 3}));
      ASSERT_EQ(f.close(), 0);
      // A station of the earlier build, open while another converts.
      File stale;
      ASSERT_EQ(stale.open(p), 0);
      ASSERT_EQ(open_as_programs_do(f, p), 0);
      if (GetParam() == "postgres") {
        ContactRecord c = contact(99, "OLD1", "000102");
        EXPECT_NE(stale.insert(&c), 0) << "a key in the old form is refused by the server";
      }
      stale.close();
    }
    EXPECT_EQ(stat_date_type(f), DATE);
    EXPECT_EQ(numbers(f, data::B_GET_FIRST, data::B_GET_NEXT), want);
    std::vector<int> back = numbers(f, data::B_GET_LAST, data::B_GET_PREV);
    EXPECT_EQ(std::vector<int>(back.rbegin(), back.rend()), want);
    // Every record kept byte for byte, and found by its exact date.
    for (const Dated& d : by_date) {
      ContactRecord c = contact(d.no, "K1ABC", d.date), r;
      f.set_key(c.xdate, 6);
      ASSERT_EQ(f.get(data::B_GET_EQUAL, &r, 1), 0) << d.date;
      EXPECT_EQ(std::memcmp(&r, &c, sizeof r), 0) << d.date;
      EXPECT_EQ(std::memcmp(f.key, c.xdate, 6), 0) << "the key buffer holds the stored bytes";
    }
    // Greater-or-equal goes on across New Year 2000.
    ContactRecord r;
    f.set_key("991232", 6);
    ASSERT_EQ(f.get(data::B_GET_GE, &r, 1), 0);
    EXPECT_EQ(int(r.contactno), 4);
    f.set_key("700000", 6);
    ASSERT_EQ(f.get(data::B_GET_GE, &r, 1), 0);
    EXPECT_EQ(int(r.contactno), 1);
    f.set_key("700101", 6);
    EXPECT_EQ(f.get(data::B_GET_EQUAL, &r, 1), 0);
    f.set_key("691232", 6);
    EXPECT_EQ(f.get(data::B_GET_GE, &r, 1), 9);
    ASSERT_EQ(f.close(), 0);

    // Converted once and for good: a plain open, and a second open as the
    // programs do, find the same order.
    ASSERT_EQ(f.open(p), 0);
    EXPECT_EQ(numbers(f, data::B_GET_FIRST, data::B_GET_NEXT), want);
    ASSERT_EQ(f.close(), 0);
    ASSERT_EQ(open_as_programs_do(f, p), 0);
    EXPECT_EQ(numbers(f, data::B_GET_FIRST, data::B_GET_NEXT), want);
    ContactRecord c = contact(8, "N0CALL", "000229");
    ASSERT_EQ(f.insert(&c), 0);
    f.set_key("000229", 6);
    ASSERT_EQ(f.get(data::B_GET_EQUAL, &r, 1), 0);
    ASSERT_EQ(f.get(data::B_GET_PREV, &r, 1), 0);
    EXPECT_EQ(int(r.contactno), 4);
    ASSERT_EQ(f.close(), 0);
  }
}

using RecmgrPositions = EngineTest;

TEST_P(RecmgrPositions, FollowGetsUpdatesAndDeletes) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  const char* calls[] = {"K1A", "W1B", "K1A", "N1C"};
  for (int i = 0; i < 4; i++) {
    ContactRecord c = contact(i + 1, calls[i]);
    ASSERT_EQ(f.insert(&c), 0);
  }
  ContactRecord r;
  auto no = [&](int op) -> int {
    int s = f.get(op, &r, 2);
    return s ? -s : r.contactno;
  };
  // Key 2 order: K1A 1, K1A 3, N1C 4, W1B 2.
  f.set_key("K1A", 3);
  EXPECT_EQ(no(data::B_GET_EQUAL), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.key), 9), text("K1A", 9));
  EXPECT_EQ(no(data::B_GET_NEXT), 3);
  EXPECT_EQ(no(data::B_GET_NEXT), 4);
  EXPECT_EQ(no(data::B_GET_PREV), 3);

  // A delete leaves a gap that next and previous go on from.
  ASSERT_EQ(f.remove(2), 0);
  EXPECT_EQ(f.remove(2), 8);
  EXPECT_EQ(f.update(&r, 2), 8);
  EXPECT_EQ(no(data::B_GET_NEXT), 4);
  ASSERT_EQ(f.remove(2), 0);
  EXPECT_EQ(no(data::B_GET_PREV), 1);

  // An update that changes a duplicate key moves the record to the end of
  // its new run, and the position goes with it.
  r = contact(1, "W1B");
  ASSERT_EQ(f.update(&r, 2), 0);
  EXPECT_EQ(no(data::B_GET_NEXT), -9);
  EXPECT_EQ(no(data::B_GET_PREV), 2);
  // One that keeps the key value keeps the record's place.
  std::memcpy(r.comment1, "changed", 7);  // record 2, first of the W1B run
  ASSERT_EQ(f.update(&r, 2), 0);
  EXPECT_EQ(no(data::B_GET_NEXT), 1);
  ASSERT_EQ(f.get(data::B_GET_FIRST, &r, 2), 0);
  EXPECT_EQ(int(r.contactno), 2);
  EXPECT_EQ(std::string(r.comment1, 7), "changed");
  EXPECT_EQ(no(data::B_GET_NEXT), 1);

  // After an update by another key number, next follows that key.
  ASSERT_EQ(f.update(&r, 0), 0);
  EXPECT_EQ(f.get(data::B_GET_NEXT, &r, 2), 7);
  ASSERT_EQ(f.get(data::B_GET_NEXT, &r, 0), 0);
  EXPECT_EQ(int(r.contactno), 2);

  // An insert is positioned on the new record for its key number.
  ContactRecord c = contact(7, "A1A");
  ASSERT_EQ(f.insert(&c, 2), 0);
  EXPECT_EQ(no(data::B_GET_NEXT), 2);
}

using RecmgrStatuses = EngineTest;

TEST_P(RecmgrStatuses, EveryStatusOfTheCalls) {
  struct Case {
    const char* what;
    int want;
    std::function<int(File&)> run;
  };
  ContactRecord r;
  std::string log;  // a log of its own per case (a server keeps every log)
  const std::vector<Case> cases = {
      {"open of a missing file", 12, [&](File&) { File g; return g.open(dir + "/NONE.DAT"); }},
      {"open with no name", 11, [&](File&) { File g; return g.open(""); }},
      {"duplicate contact number", 5, [&](File& f) { r = contact(2, "X"); return f.insert(&r); }},
      {"get equal of a missing value", 4,
       [&](File& f) { int32_t n = 99; f.set_key(&n, 4); return f.get(data::B_GET_EQUAL, &r, 0); }},
      {"get next at the end", 9,
       [&](File& f) { f.get(data::B_GET_LAST, &r, 0); return f.get(data::B_GET_NEXT, &r, 0); }},
      {"get previous at the beginning", 9,
       [&](File& f) { f.get(data::B_GET_FIRST, &r, 0); return f.get(data::B_GET_PREV, &r, 0); }},
      {"get greater or equal past the end", 9,
       [&](File& f) { int32_t n = 99; f.set_key(&n, 4); return f.get(data::B_GET_GE, &r, 0); }},
      {"get next by another key", 7,
       [&](File& f) { f.get(data::B_GET_FIRST, &r, 0); return f.get(data::B_GET_NEXT, &r, 2); }},
      {"get previous with no position", 7, [&](File& f) { return f.get(data::B_GET_PREV, &r, 0); }},
      {"update with no current record", 8, [&](File& f) { r = contact(1); return f.update(&r, 0); }},
      {"delete with no current record", 8, [&](File& f) { return f.remove(0); }},
      {"update to a taken contact number", 5,
       [&](File& f) { f.get(data::B_GET_FIRST, &r, 0); r.contactno = 3; return f.update(&r, 0); }},
      {"never-opened position block", 3, [&](File&) { File g; return g.get(data::B_GET_FIRST, &r, 0); }},
      {"closed position block", 3,
       [&](File& f) { f.close(); return f.get(data::B_GET_FIRST, &r, 0); }},
      {"position block of garbage", 3,
       [&](File&) { File g; std::memset(g.pb, 0x5A, 128); return g.get(data::B_GET_FIRST, &r, 0); }},
      {"key number the file lacks", 6, [&](File& f) { return f.get(data::B_GET_FIRST, &r, 7); }},
      {"key number 255", 6, [&](File& f) { return f.get(data::B_GET_FIRST, &r, 255); }},
      {"get into a short buffer", 22, [&](File& f) { f.reclen = 100; return f.get(data::B_GET_FIRST, &r, 0); }},
      {"insert from a short buffer", 22, [&](File& f) { f.reclen = 189; r = contact(9); return f.insert(&r); }},
      {"stat into a short buffer", 22,
       [&](File& f) { uint8_t b[1040]; uint16_t len = 1039; return BTRV(data::B_STAT, f.pb, b, &len, f.key, 0); }},
      {"stat", 0,
       [&](File& f) {
         uint8_t b[1040] = {};
         uint16_t len = 1040;
         int s = BTRV(data::B_STAT, f.pb, b, &len, f.key, 0);
         return s ? s : (b[0] | b[1] << 8) == qso::kRecordLength && len == 1040 && b[4] == 7 ? 0 : -1;
       }},
      {"unknown operation", 1, [&](File& f) { uint16_t len = 0; return BTRV(8, f.pb, &r, &len, f.key, 0); }},
      {"insert with the lock bias", 1,
       [&](File& f) { uint16_t len = qso::kRecordLength; r = contact(9); return BTRV(102, f.pb, &r, &len, f.key, 0); }},
      {"get equal with no key buffer", 21,
       [&](File& f) { uint16_t len = qso::kRecordLength; return BTRV(data::B_GET_EQUAL, f.pb, &r, &len, nullptr, 0); }},
      {"create over an existing file", 59, [&](File&) { return create(log, log_spec()); }},
      {"stop: 20 with no server, 0 when the server answers", GetParam() == "postgres" ? 0 : 20,
       [&](File& f) { uint16_t len = 0; return BTRV(data::B_STOP, f.pb, nullptr, &len, nullptr, 0); }},
      {"unlock with nothing locked", 0, [&](File& f) { return f.unlock(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recmgr::reset_state();
    log = dir + "/case" + std::to_string(n++) + ".DAT";
    ASSERT_EQ(create(log, log_spec()), 0);
    File f;
    ASSERT_EQ(f.open(log), 0);
    for (int i = 1; i <= 3; i++) {
      ContactRecord c3 = contact(i, "K1A");
      ASSERT_EQ(f.insert(&c3), 0);
    }
    // The inserts positioned the file: start without a position.
    f.close();
    ASSERT_EQ(f.open(log), 0);
    EXPECT_EQ(c.run(f), c.want);
  }
}

TEST_P(RecmgrStatuses, ImpossibleFileDefinitionsAreRefused) {
  const Seg s4{7, 4, EXT | MOD, INT};
  struct Case {
    const char* what;
    int want;
    int reclen, page;
    std::vector<std::vector<Seg>> keys;
  };
  std::vector<std::vector<Seg>> too_many(1);
  for (int i = 0; i < 65; i++) too_many[0].push_back({1, 1, EXT | MOD, STR});
  const std::vector<Case> cases = {
      {"record length 0", 28, 0, 1024, {{s4}}},
      {"record length 5000", 28, 5000, 1024, {{s4}}},
      {"page size 1000", 24, 190, 1000, {{s4}}},
      {"page size 8192", 24, 190, 8192, {{s4}}},
      {"no keys", 26, 190, 1024, {}},
      {"65 segments", 26, 190, 1024, too_many},
      {"key at position 0", 27, 190, 1024, {{{0, 4, EXT, INT}}}},
      {"key past the record", 27, 190, 1024, {{{188, 4, EXT, INT}}}},
      {"text key of length 0", 29, 190, 1024, {{{1, 0, EXT, STR}}}},
      {"integer of 3 bytes", 29, 190, 1024, {{{1, 3, EXT, INT}}}},
      {"float of 2 bytes", 29, 190, 1024, {{{1, 2, EXT, FLT}}}},
      {"unknown key type", 29, 190, 1024, {{{1, 4, EXT, 7}}}},
      {"key longer than 255", 29, 600, 1024, {{{1, 200, EXT, STR}, {201, 200, EXT, STR}}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = dir + "/spec" + std::to_string(n++) + ".DAT";
    std::vector<uint8_t> spec = make_spec(c.reclen, c.page, c.keys);
    spec[4] = uint8_t(c.keys.size());
    EXPECT_EQ(create(p, spec), c.want);
    File f;
    EXPECT_EQ(f.open(p), 12);
  }
  // A data length too short for the segments it announces.
  std::vector<uint8_t> spec = log_spec();
  uint16_t len = 40;
  uint8_t pb[128] = {};
  std::string p = dir + "/short.DAT";
  EXPECT_EQ(BTRV(data::B_CREATE, pb, spec.data(), &len, p.data(), 0), 22);
}

TEST_P(RecmgrStatuses, TwoOpensInOneProcessShareTheFileAndConflictOnLocks) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File a, b;
  ASSERT_EQ(a.open(path), 0);
  ASSERT_EQ(b.open(path), 0);
  ContactRecord r = contact(1, "K1A");
  ASSERT_EQ(a.insert(&r), 0);
  ASSERT_EQ(b.get(data::B_GET_FIRST, &r, 0), 0);  // sees a's insert

  ASSERT_EQ(a.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 0);
  EXPECT_EQ(b.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 84);
  EXPECT_EQ(b.get(data::B_GET_FIRST, &r, 0), 0);  // a read without the lock does not wait
  EXPECT_EQ(b.update(&r, 0), 84);
  EXPECT_EQ(b.remove(0), 84);
  // Released by update; then b may lock it.
  ASSERT_EQ(a.update(&r, 0), 0);
  ASSERT_EQ(b.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 0);
  EXPECT_EQ(a.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 84);
  // Released by unlock, by reading another record, and by close.
  ASSERT_EQ(b.unlock(), 0);
  ASSERT_EQ(a.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 0);
  ContactRecord r2 = contact(2, "K1B");
  ASSERT_EQ(b.insert(&r2), 0);
  ASSERT_EQ(a.get(data::B_GET_NEXT + data::B_WAIT, &r, 0), 0);
  EXPECT_EQ(int(r.contactno), 2);
  ASSERT_EQ(b.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 0);
  EXPECT_EQ(b.get(data::B_GET_LAST + data::B_WAIT, &r, 0), 84);
  ASSERT_EQ(a.close(), 0);
  EXPECT_EQ(b.get(data::B_GET_LAST + data::B_WAIT, &r, 0), 0);
  // The failed locked get kept the old position: after 84 next still works.
  ASSERT_EQ(a.open(path), 0);
  ASSERT_EQ(a.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 0);
  EXPECT_EQ(a.get(data::B_GET_NEXT + data::B_WAIT, &r, 0), 84);
  EXPECT_EQ(a.get(data::B_GET_NEXT, &r, 0), 0);
  EXPECT_EQ(int(r.contactno), 2);
}

TEST_P(RecmgrStatuses, AKeyThatIsNotModifiableStaysAsItIs) {
  // Key 0 unique and not modifiable, key 1 modifiable with duplicates.
  ASSERT_EQ(create(path, make_spec(8, 512, {{{1, 4, EXT, INT}}, {{5, 4, EXT | MOD | DUP, STR}}})), 0);
  File f;
  f.reclen = 8;
  ASSERT_EQ(f.open(path), 0);
  uint8_t rec[8] = {1, 0, 0, 0, 'A', 'B', 'C', 'D'};
  ASSERT_EQ(f.insert(rec), 0);
  rec[4] = 'X';
  EXPECT_EQ(f.update(rec, 0), 0);
  rec[0] = 2;
  EXPECT_EQ(f.update(rec, 0), 10);
  uint8_t got[8];
  ASSERT_EQ(f.get(data::B_GET_FIRST, got, 0), 0);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[4], 'X');
}

using RecmgrTransactions = EngineTest;

// Contact numbers of the log in key 0 order, read through f.
std::vector<int> numbers(File& f) {
  std::vector<int> out;
  ContactRecord r;
  for (int s = f.get(data::B_GET_FIRST, &r, 0); s == 0; s = f.get(data::B_GET_NEXT, &r, 0))
    out.push_back(int{r.contactno});
  return out;
}

TEST_P(RecmgrTransactions, ABatchIsSeenByOthersWholeAfterItsEndAndADuplicateDoesNotEndIt) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File a, b;
  ASSERT_EQ(a.open(path), 0);
  ASSERT_EQ(b.open(path), 0);
  ContactRecord r = contact(1, "K1A");
  ASSERT_EQ(a.insert(&r), 0);

  EXPECT_EQ(a.trans(data::B_END_TRANS), 39);
  EXPECT_EQ(a.trans(data::B_ABORT_TRANS), 39);
  EXPECT_EQ(a.trans(data::B_BEGIN_TRANS + data::B_WAIT), 1);
  ASSERT_EQ(a.trans(data::B_BEGIN_TRANS), 0);
  EXPECT_EQ(a.trans(data::B_BEGIN_TRANS), 37);
  for (int no : {2, 3, 1, 4}) {
    r = contact(no, "W1AW");
    EXPECT_EQ(a.insert(&r), no == 1 ? 5 : 0) << no;
  }
  // An update and a delete belong to the batch too.
  int32_t one = 1;
  a.set_key(&one, 4);
  ASSERT_EQ(a.get(data::B_GET_EQUAL, &r, 0), 0);
  std::memcpy(r.comment1, "changed", 7);
  ASSERT_EQ(a.update(&r, 0), 0);
  int32_t three = 3;
  a.set_key(&three, 4);
  ASSERT_EQ(a.get(data::B_GET_EQUAL, &r, 0), 0);
  ASSERT_EQ(a.remove(0), 0);

  EXPECT_EQ(numbers(a), (std::vector<int>{1, 2, 4}));  // its own reads see the batch
  EXPECT_EQ(numbers(b), (std::vector<int>{1}));        // nobody else does
  b.set_key(&one, 4);
  ASSERT_EQ(b.get(data::B_GET_EQUAL, &r, 0), 0);
  EXPECT_EQ(r.comment1[0], 0);
  ASSERT_EQ(a.trans(data::B_END_TRANS), 0);
  EXPECT_EQ(numbers(b), (std::vector<int>{1, 2, 4}));
  b.set_key(&one, 4);
  ASSERT_EQ(b.get(data::B_GET_EQUAL, &r, 0), 0);
  EXPECT_EQ(std::string(r.comment1, 7), "changed");
  // The file takes single writes again, at once.
  r = contact(5, "N1B");
  EXPECT_EQ(b.insert(&r), 0);
}

TEST_P(RecmgrTransactions, AbortAndCloseKeepNothingOfTheBatch) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File a, b;
  ASSERT_EQ(a.open(path), 0);
  ContactRecord r = contact(1, "K1A");
  ASSERT_EQ(a.insert(&r), 0);
  ASSERT_EQ(a.trans(data::B_BEGIN_TRANS), 0);
  r = contact(2, "K1B");
  ASSERT_EQ(a.insert(&r), 0);
  ASSERT_EQ(a.get(data::B_GET_FIRST, &r, 0), 0);
  ASSERT_EQ(a.remove(0), 0);
  ASSERT_EQ(a.trans(data::B_ABORT_TRANS), 0);
  EXPECT_EQ(a.remove(0), 8);  // the current record went with the batch
  EXPECT_EQ(numbers(a), (std::vector<int>{1}));

  ASSERT_EQ(a.trans(data::B_BEGIN_TRANS), 0);
  r = contact(3, "K1C");
  ASSERT_EQ(a.insert(&r), 0);
  ASSERT_EQ(a.close(), 0);
  ASSERT_EQ(b.open(path), 0);
  EXPECT_EQ(numbers(b), (std::vector<int>{1}));
  // And a batch left open by a program that ends without closing.
  ASSERT_EQ(b.trans(data::B_BEGIN_TRANS), 0);
  ASSERT_EQ(b.insert(&r), 0);
  recmgr::reset_state();
  File c;
  ASSERT_EQ(c.open(path), 0);
  EXPECT_EQ(numbers(c), (std::vector<int>{1}));
}

// A numbered insert: the next number after the highest at the moment of the
// write, given back in the record and the key buffer.
TEST_P(RecmgrTransactions, ANumberedInsertTakesTheNextNumberAfterTheHighest) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File a, b;
  ASSERT_EQ(a.open(path), 0);
  ASSERT_EQ(b.open(path), 0);
  auto add_next = [](File& f, ContactRecord& r) {
    uint16_t len = qso::kRecordLength;
    return BTRV(data::B_INSERT + data::B_NEXT_NUMBER, f.pb, &r, &len, f.key, 0);
  };
  ContactRecord r = contact(77, "K1A");
  ASSERT_EQ(add_next(a, r), 0);
  EXPECT_EQ(int32_t{r.contactno}, 1) << "an empty log starts at 1, whatever the record held";
  int32_t in_key;
  std::memcpy(&in_key, a.key, 4);
  EXPECT_EQ(in_key, 1);
  ContactRecord got;
  ASSERT_EQ(a.get(data::B_GET_NEXT, &got, 0), 9) << "placed on the new record";
  r = contact(10, "N1B");
  ASSERT_EQ(b.insert(&r), 0);  // another station's own number counts at once
  ASSERT_EQ(add_next(a, r), 0);
  EXPECT_EQ(int32_t{r.contactno}, 11);
  // The highest deleted: its number is given again.
  int32_t eleven = 11;
  a.set_key(&eleven, 4);
  ASSERT_EQ(a.get(data::B_GET_EQUAL, &got, 0), 0);
  ASSERT_EQ(a.remove(0), 0);
  ASSERT_EQ(add_next(b, r), 0);
  EXPECT_EQ(int32_t{r.contactno}, 11);
  // In a batch: its own numbers count, and an aborted batch's are given again.
  ASSERT_EQ(a.trans(data::B_BEGIN_TRANS), 0);
  for (int want : {12, 13}) {
    ASSERT_EQ(add_next(a, r), 0);
    EXPECT_EQ(int32_t{r.contactno}, want);
  }
  ASSERT_EQ(a.trans(data::B_ABORT_TRANS), 0);
  ASSERT_EQ(add_next(b, r), 0);
  EXPECT_EQ(int32_t{r.contactno}, 12);
  EXPECT_EQ(numbers(a), (std::vector<int>{1, 10, 11, 12}));
  // The last number there is: none left, and nothing written.
  r = contact(INT32_MAX, "W1AW");
  ASSERT_EQ(a.insert(&r), 0);
  EXPECT_EQ(add_next(b, r), 5);
  EXPECT_EQ(numbers(a).size(), 5u);
  // Only a unique key of one integer segment is numbered (date, text, float
  // and keys with duplicates are not).
  for (int key = 1; key < qso::kKeyCount; ++key) {
    uint16_t len = qso::kRecordLength;
    EXPECT_EQ(BTRV(data::B_INSERT + data::B_NEXT_NUMBER, b.pb, &r, &len, b.key, key), 1) << key;
  }
  EXPECT_EQ(numbers(a).size(), 5u);
}

// Get equal by several keys: every record with those values, in insertion
// order, as many as the buffer holds; the position stays.
TEST_P(RecmgrTransactions, GetEqualBySeveralKeysFindsEveryRecordWithThoseValues) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  const ContactRecord recs[] = {
      contact(1, "K1A", "240101", 1200, 14.0f), contact(2, "K1A", "240101", 1200, 7.0f),
      contact(3, "K1A", "240102", 1200, 14.0f), contact(4, "K1A", "240101", 1201, 14.0f),
      contact(5, "K1AB", "240101", 1200, 14.0f), contact(6, "K1A", "240101", 1200, 21.0f),
  };
  for (const ContactRecord& r : recs) ASSERT_EQ(f.insert(&r), 0);
  ContactRecord at;
  ASSERT_EQ(f.get(data::B_GET_FIRST, &at, 0), 0);
  auto same = [&](const ContactRecord& probe, std::vector<uint8_t> keys, int room, std::vector<int>& got) {
    std::vector<ContactRecord> buf(static_cast<size_t>(room));
    buf[0] = probe;
    uint16_t len = uint16_t(room * qso::kRecordLength);
    keys.push_back(recmgr::kEndOfKeys);
    int s = BTRV(data::B_GET_EQUAL_KEYS, f.pb, buf.data(), &len, keys.data(), 0);
    got.clear();
    if (s == 0)
      for (size_t i = 0; i < len / qso::kRecordLength; ++i) got.push_back(int32_t{buf[i].contactno});
    return s;
  };
  std::vector<int> got;
  const std::vector<uint8_t> call_date_time = {2, 1, 3};
  EXPECT_EQ(same(recs[0], call_date_time, 8, got), 0);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 6}));
  EXPECT_EQ(same(recs[0], call_date_time, 2, got), 0) << "as many as the buffer holds";
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  EXPECT_EQ(same(recs[4], {2}, 8, got), 0);
  EXPECT_EQ(got, (std::vector<int>{5}));
  EXPECT_EQ(same(contact(9, "K1A", "240103", 1200), call_date_time, 8, got), 4);
  EXPECT_EQ(same(recs[0], {9}, 8, got), 6);
  EXPECT_EQ(same(recs[0], {}, 8, got), 6);
  uint8_t list[] = {2, 1, 3, recmgr::kEndOfKeys};
  uint16_t len = 10;
  EXPECT_EQ(BTRV(data::B_GET_EQUAL_KEYS, f.pb, &at, &len, list, 0), 22);
  len = qso::kRecordLength;
  EXPECT_EQ(BTRV(data::B_GET_EQUAL_KEYS, f.pb, &at, &len, nullptr, 0), 21);
  // Another open file finds them too, and its own batch's.
  File g;
  ASSERT_EQ(g.open(path), 0);
  ASSERT_EQ(g.trans(data::B_BEGIN_TRANS), 0);
  ContactRecord more = contact(7, "K1A", "240101", 1200, 3.5f);
  ASSERT_EQ(g.insert(&more), 0);
  std::vector<ContactRecord> buf(8, recs[0]);
  len = uint16_t(8 * qso::kRecordLength);
  ASSERT_EQ(BTRV(data::B_GET_EQUAL_KEYS, g.pb, buf.data(), &len, list, 0), 0);
  EXPECT_EQ(len, 4 * qso::kRecordLength);
  ASSERT_EQ(g.trans(data::B_END_TRANS), 0);
  EXPECT_EQ(same(recs[0], call_date_time, 8, got), 0);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 6, 7}));
  // The position stayed on the first record.
  ASSERT_EQ(f.get(data::B_GET_NEXT, &at, 0), 0);
  EXPECT_EQ(int32_t{at.contactno}, 2);
  // The log with its index opens again, and checks sound.
  ASSERT_EQ(f.close(), 0);
  ASSERT_EQ(g.close(), 0);
  File h;
  ASSERT_EQ(h.open(path), 0);
  buf.assign(8, recs[0]);
  len = uint16_t(8 * qso::kRecordLength);
  ASSERT_EQ(BTRV(data::B_GET_EQUAL_KEYS, h.pb, buf.data(), &len, list, 0), 0);
  EXPECT_EQ(len, 4 * qso::kRecordLength);
  if (GetParam() == "sqlite") {
    recmgr::CheckResult c;
    ASSERT_EQ(recmgr::check_sqlite_log(path, c, nullptr), recmgr::Res::Ok);
    EXPECT_EQ(c.fault_count, 0) << (c.faults.empty() ? "" : c.faults[0]);
  }
}

// A batch whose inserts report at its end: on a server they are sent
// together, so a duplicate shows only at the end, and then nothing is kept.
TEST_P(RecmgrTransactions, ADeferredBatchIsSeenAtItsEndOrNotAtAll) {
  const bool server = GetParam() == "postgres";
  const int deferred = data::B_BEGIN_TRANS + data::B_DEFER_INSERTS;
  ASSERT_EQ(create(path, log_spec()), 0);
  File a, b;
  ASSERT_EQ(a.open(path), 0);
  ASSERT_EQ(b.open(path), 0);
  ContactRecord r = contact(1, "K1A");
  ASSERT_EQ(a.insert(&r), 0);
  EXPECT_EQ(a.trans(deferred + data::B_WAIT), 1);

  ASSERT_EQ(a.trans(deferred), 0);
  EXPECT_EQ(a.trans(deferred), 37);
  r = contact(2, "K1B");
  ASSERT_EQ(a.insert(&r), 0);
  int32_t got_key;
  std::memcpy(&got_key, a.key, 4);
  EXPECT_EQ(got_key, 2);  // the key buffer gets the key
  EXPECT_EQ(a.update(&r, 0), 8);  // but there is no current record
  EXPECT_EQ(a.get(data::B_GET_NEXT, &r, 0), 7);  // nor a position
  r = contact(3, "K1C");
  ASSERT_EQ(a.insert(&r), 0);
  EXPECT_EQ(numbers(b), (std::vector<int>{1}));
  EXPECT_EQ(numbers(a), (std::vector<int>{1, 2, 3}));  // its own reads see the batch
  ASSERT_EQ(a.trans(data::B_END_TRANS), 0);
  EXPECT_EQ(numbers(b), (std::vector<int>{1, 2, 3}));

  // More inserts than are ever held back at once.
  ASSERT_EQ(a.trans(deferred), 0);
  for (int no = 4; no < 1304; ++no) {
    r = contact(no, "W1AW");
    ASSERT_EQ(a.insert(&r), 0) << no;
  }
  ASSERT_EQ(a.trans(data::B_END_TRANS), 0);
  EXPECT_EQ(numbers(b).size(), 1303u);

  // A duplicate: on the server the end reports it and keeps nothing; SQLite
  // refuses the insert at once, as in any batch.
  ASSERT_EQ(a.trans(deferred), 0);
  for (int no : {2000, 2001, 2}) {
    r = contact(no, "N1X");
    EXPECT_EQ(a.insert(&r), no == 2 && !server ? 5 : 0) << no;
  }
  if (server) {
    EXPECT_EQ(a.trans(data::B_END_TRANS), 5);
    EXPECT_EQ(numbers(b).size(), 1303u);
  } else {
    ASSERT_EQ(a.trans(data::B_ABORT_TRANS), 0);
  }
  EXPECT_EQ(a.trans(data::B_END_TRANS), 39);  // the batch is over either way

  // Abort keeps nothing either, and the file goes on with single writes.
  ASSERT_EQ(a.trans(deferred), 0);
  r = contact(3000, "N1Y");
  ASSERT_EQ(a.insert(&r), 0);
  ASSERT_EQ(a.trans(data::B_ABORT_TRANS), 0);
  EXPECT_EQ(numbers(a).size(), 1303u);
  ASSERT_EQ(a.insert(&r), 0);
  EXPECT_EQ(a.update(&r, 0), 0);
  EXPECT_EQ(numbers(b).size(), 1304u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecmgrTransactions, ::testing::ValuesIn(qlogtest::backends()), backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, RecmgrKeyOrder, ::testing::ValuesIn(qlogtest::backends()), backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, RecmgrPositions, ::testing::ValuesIn(qlogtest::backends()), backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, RecmgrStatuses, ::testing::ValuesIn(qlogtest::backends()), backend_name);

// Files that are not logs, and where a log may not lie: SQLite only.
class RecmgrSqliteFiles : public EngineTest {};

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(RecmgrSqliteFiles, NotALogIsAStatusAndIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"text file", [](const std::string& p) { std::ofstream(p) << "CALL,DATE\nW1AW,890101\n"; }},
      {"empty file", [](const std::string& p) { std::ofstream{p}; }},
      {"foreign SQLite database",
       [](const std::string& p) {
         sqlite3* db;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"truncated log",
       [](const std::string& p) {
         ASSERT_EQ(create(p, log_spec()), 0);
         File f;
         ASSERT_EQ(f.open(p), 0);
         for (int i = 1; i <= 300; i++) {
           ContactRecord c = contact(i, "K1ABC");
           ASSERT_EQ(f.insert(&c), 0);
         }
         ASSERT_EQ(f.close(), 0);
         std::string all = slurp(p);
         ASSERT_GT(all.size(), 8192u);
         ASSERT_EQ(truncate(p.c_str(), off_t(all.size() / 2)), 0);
       }},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = dir + "/bad" + std::to_string(n++) + ".DAT";
    c.make(p);
    std::string before = std::filesystem::is_regular_file(p) ? slurp(p) : "";
    File f;
    EXPECT_EQ(f.open(p), 30);
    if (std::filesystem::is_regular_file(p)) {
      EXPECT_EQ(slurp(p), before);
    }
    if (std::string(c.what) != "truncated log") {
      EXPECT_FALSE(std::filesystem::exists(p + ".lck"));  // no litter beside a foreign file
    }
  }
}

TEST_P(RecmgrSqliteFiles, AWriterThatCannotGetTheFileGives85AndChangesNothing) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  ContactRecord a = contact(1, "K1A");
  ASSERT_EQ(f.insert(&a), 0);
  // Another station in the middle of a write: it holds the write lock.
  int fd = open((path + ".lck").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  ContactRecord b = contact(2, "K1B");
  EXPECT_EQ(f.insert(&b), 85);
  ASSERT_EQ(f.get(data::B_GET_FIRST, &a, 0), 0);  // reads go on
  EXPECT_EQ(f.update(&a, 0), 85);
  EXPECT_EQ(f.remove(0), 85);
  close(fd);
  EXPECT_EQ(f.get(data::B_GET_LAST, &a, 0), 0);
  EXPECT_EQ(int(a.contactno), 1);
  EXPECT_EQ(f.insert(&b), 0);
}

TEST(RecmgrNetworkFs, KnownNetworkFileSystemsAreRefused) {
  const struct {
    long magic;
    bool network;
  } cases[] = {{0x6969, true},     {0xFF534D42, true}, {0xFE534D42, true}, {0x517B, true},
               {0x5346414F, true}, {0xEF53, false},    {0x58465342, false}, {0x01021994, false},
               {0x9123683E, false}, {long(int32_t(0xFF534D42)), true}};
  for (const auto& c : cases) EXPECT_EQ(recmgr::is_network_fs(c.magic), c.network) << std::hex << c.magic;
  EXPECT_EQ(recmgr::network_check("/tmp/QLOG.DAT"), recmgr::Res::Ok);
}

TEST(RecmgrSettings, LockWaitFromTheEnvironment) {
  const struct {
    const char* value;  // nullptr: unset
    double seconds;
  } cases[] = {{nullptr, 5}, {"", 5}, {"inf", -1}, {"0", 0}, {"2.5", 2.5}, {"30", 30},
               {"abc", 5}, {"3x", 5}, {"-1", 5}, {"1e999", 5}, {"nan", 5}};
  qlogtest::EnvVar lock_wait("QLOG_LOCK_WAIT");
  for (const auto& c : cases) {
    lock_wait.set(c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(recmgr::lock_wait_seconds(), c.seconds) << (c.value ? c.value : "(unset)");
  }
}

TEST(RecmgrKeyEncoding, OrderedDoubleKeepsNumericOrder) {
  const double v[] = {-std::numeric_limits<double>::infinity(), -1e308, -1, -1e-310, 0, 1e-310, 1,
                      1e308, std::numeric_limits<double>::infinity(), std::nan("")};
  for (size_t i = 1; i < std::size(v); i++) EXPECT_LT(recmgr::ordered_double(v[i - 1]), recmgr::ordered_double(v[i])) << i;
  EXPECT_EQ(recmgr::ordered_double(-0.0), recmgr::ordered_double(0.0));
  EXPECT_EQ(recmgr::ordered_double(-std::nan("1")), recmgr::ordered_double(std::nan("2")));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, RecmgrSqliteFiles, ::testing::Values(std::string("sqlite")), backend_name);

}  // namespace
}  // namespace rmtest
