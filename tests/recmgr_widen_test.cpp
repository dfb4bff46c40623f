// SPDX-License-Identifier: MIT
// A log of the build whose calls had 9 characters (records of 190 bytes):
// widened on the first open that asks for the record of 196, in one
// transaction, on every back end.
#include <sqlite3.h>

#include <map>

#include "recmgr/keys.h"
#include "recmgr/sqlite_storage.h"
#include "tests/recmgr_fixture.h"

namespace rmtest {
namespace {

using qso::ContactRecord;
using RecmgrWiden = EngineTest;

int open_as_programs_do(File& f, const std::string& p) {
  std::vector<uint8_t> spec = log_spec();
  uint16_t len = uint16_t(spec.size());
  return BTRV(data::B_OPEN, f.pb, spec.data(), &len, const_cast<char*>(p.c_str()), 0);
}

std::vector<uint8_t> stat_of(File& f) {
  std::vector<uint8_t> b(data::kSpecSize);
  uint16_t len = uint16_t(b.size());
  EXPECT_EQ(BTRV(data::B_STAT, f.pb, b.data(), &len, f.key, 0), 0);
  return b;
}

// The contact numbers in the order of key k.
std::vector<int> order(File& f, int k) {
  std::vector<int> out;
  std::vector<uint8_t> r(size_t(f.reclen));
  for (int s = f.get(data::B_GET_FIRST, r.data(), k); s == 0; s = f.get(data::B_GET_NEXT, r.data(), k)) {
    int32_t no;
    std::memcpy(&no, r.data() + offsetof(ContactRecord, contactno), 4);
    out.push_back(no);
  }
  return out;
}

// Runs SQL on the log's own table, on either back end.
void log_sql(const std::string& backend, const std::string& p, const std::string& sqlite_sql,
             const std::string& pg_sql) {
  if (backend == "postgres") {
    std::string sql = pg_sql;
    for (size_t at; (at = sql.find("TABLE_")) != std::string::npos;) sql.replace(at, 6, "\"qlog:" + p + "\"");
    ASSERT_TRUE(qlogtest::server_exec(std::getenv("QLOG_SERVER"), sql)) << sql;
    return;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
  std::string sql = sqlite_sql;
  for (size_t at; (at = sql.find("TABLE_")) != std::string::npos;) sql.replace(at, 6, "records");
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_P(RecmgrWiden, AnEarlierLogIsWidenedOnOpenWholeOrNotAtAll) {
  const std::vector<ContactRecord> contacts = {
      contact(1, "W1AW", "891225", 1430, 14.025f, 'Y', 'N'),
      contact(2, "DL1ABC", "000101", 905, 7.01f),
      contact(3, "W1AW", "261220", 1200, 21.1f, 'N', 'Y'),
      contact(4, "VE3/W1AW", "991231", 2359, 3.5f),
      contact(5, "", "700101"),
      contact(6, "ZZ9ZZZ/MM", "261220", 0, 144.2f, 'Y', 'Y'),
  };
  const std::string kept = "<COMMENT:3>hi\n";
  for (bool dates_as_text : {false, true}) {
    SCOPED_TRACE(dates_as_text ? "dates as text, as the oldest builds made them" : "dates as dates");
    std::string p = path + (dates_as_text ? ".text" : ".date");
    ASSERT_EQ(create(p, earlier_log_spec(dates_as_text)), 0);
    std::map<int, std::vector<int>> before;
    {
      File f;
      f.reclen = qso::kEarlierRecordLength;
      ASSERT_EQ(f.open(p), 0);
      for (const ContactRecord& c : contacts) {
        std::string b = earlier_record(c);
        if (c.contactno == 3) b += kept;  // with a variable part
        uint16_t len = uint16_t(b.size());
        ASSERT_EQ(BTRV(data::B_INSERT, f.pb, b.data(), &len, f.key, 0), 0);
      }
      for (int k = 0; k < qso::kKeyCount; ++k) before[k] = order(f, k);
      ASSERT_EQ(f.close(), 0);
    }

    // The last record damaged: the conversion stops there, after it has
    // widened the others, and keeps nothing.
    log_sql(GetParam(), p, "UPDATE TABLE_ SET rec = CAST(rec || x'00' AS BLOB) WHERE id = (SELECT max(id) FROM TABLE_)",
            "UPDATE TABLE_ SET rec = rec || '\\x00'::bytea WHERE id = (SELECT max(id) FROM TABLE_)");
    {
      File f;
      EXPECT_EQ(open_as_programs_do(f, p), 30);
      recmgr::reset_state();
      ASSERT_EQ(f.open(p), 0) << "still the earlier build's log";
      EXPECT_EQ(stat_of(f)[0] | stat_of(f)[1] << 8, qso::kEarlierRecordLength);
      f.reclen = qso::kEarlierRecordLength;
      for (const ContactRecord& c : contacts) {
        if (c.contactno == 6) continue;  // the damaged one
        std::string b = earlier_record(c), got(b.size(), '\0');
        f.set_key(&c.contactno, 4);
        ASSERT_EQ(f.get(data::B_GET_EQUAL, got.data(), 0), 0);
        EXPECT_EQ(got, b) << "as the earlier build stored it: " << c.contactno;
      }
      ASSERT_EQ(f.close(), 0);
    }
    log_sql(GetParam(), p, "UPDATE TABLE_ SET rec = substr(rec, 1, 190) WHERE id = (SELECT max(id) FROM TABLE_)",
            "UPDATE TABLE_ SET rec = substring(rec from 1 for 190) WHERE id = (SELECT max(id) FROM TABLE_)");
    recmgr::reset_state();

    File stale;  // a station that opened it before the conversion
    stale.reclen = qso::kEarlierRecordLength;
    ASSERT_EQ(stale.open(p), 0);
    File f;
    ASSERT_EQ(open_as_programs_do(f, p), 0);
    std::vector<uint8_t> st = stat_of(f);
    EXPECT_EQ(st, log_spec(false)) << "the definition this build makes, dates included";
    for (int k = 0; k < qso::kKeyCount; ++k) {
      if (dates_as_text && k == 1) continue;  // ordered by the full year now
      EXPECT_EQ(order(f, k), before[k]) << "key " << k;
    }
    EXPECT_EQ(order(f, 1), (std::vector<int>{5, 1, 4, 2, 3, 6}));
    // Every record as this build stores it, byte for byte, its kept part too.
    for (const ContactRecord& c : contacts) {
      std::vector<uint8_t> got(qso::kRecordLength + 64);
      uint16_t len = uint16_t(got.size());
      f.set_key(&c.contactno, 4);
      ASSERT_EQ(BTRV(data::B_GET_EQUAL, f.pb, got.data(), &len, f.key, 0), 0);
      EXPECT_EQ(std::memcmp(got.data(), &c, sizeof c), 0) << c.contactno;
      std::string part(reinterpret_cast<const char*>(got.data()) + qso::kRecordLength, len - qso::kRecordLength);
      EXPECT_EQ(part, c.contactno == 3 ? kept : "") << c.contactno;
    }
    // Found by the call key as before; the key buffer holds the 15 bytes.
    ContactRecord r;
    char w1aw[qso::kCallWidth] = {'W', '1', 'A', 'W'};
    f.set_key(w1aw, sizeof w1aw);
    ASSERT_EQ(f.get(data::B_GET_EQUAL, &r, 2), 0);
    EXPECT_EQ(int(r.contactno), 1);
    EXPECT_EQ(std::memcmp(f.key, w1aw, sizeof w1aw), 0);
    ASSERT_EQ(f.get(data::B_GET_NEXT, &r, 2), 0);
    EXPECT_EQ(int(r.contactno), 3);
    // Long calls go in and are found, in the order of their text.
    for (const char* call : {"R1943STALINGRAD", "HB0/OK6DJ/P", "SV1/SV5FRI"}) {
      ContactRecord c = contact(int(std::strlen(call)) + 100, call, "261221");
      ASSERT_EQ(f.insert(&c), 0) << call;
    }
    char want[qso::kCallWidth + 1] = {};
    std::memcpy(want, "R1943", 5);
    f.set_key(want, qso::kCallWidth);
    ASSERT_EQ(f.get(data::B_GET_GE, &r, 2), 0);
    EXPECT_EQ(std::string(r.callsign, sizeof r.callsign), std::string("R1943STALINGRAD"));
    EXPECT_EQ(std::memcmp(f.key, "R1943STALINGRAD", 15), 0);
    EXPECT_EQ(order(f, 2), (std::vector<int>{5, 2, 111, 115, 110, 4, 1, 3, 6}));

    // Marked so that the build before refuses it (status 30), and a station
    // of that build that has it open cannot store a short record on a server.
    std::string short_rec = earlier_record(contact(50, "K1ABC", "261222"));
    if (GetParam() == "postgres") {
      EXPECT_NE(stale.insert(short_rec.data()), 0);
    } else {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
      sqlite3_stmt* s = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(s, 0), recmgr::kFormatVersion);
      EXPECT_GT(recmgr::kFormatVersion, recmgr::kFormatWithVariable);
      sqlite3_finalize(s);
      sqlite3_close(db);
    }
    stale.close();
    ASSERT_EQ(f.close(), 0);

    // Once and for good: the next open finds it converted.
    ASSERT_EQ(open_as_programs_do(f, p), 0);
    EXPECT_EQ(order(f, 0), (std::vector<int>{1, 2, 3, 4, 5, 6, 110, 111, 115}));
    ASSERT_EQ(f.close(), 0);
  }
}

// Which asked-for definitions are the stored one grown in place, and where
// the bytes go; any other difference leaves the log as it is.
TEST(RecmgrWidenRule, OnlyAStringGrownAtItsEndWithTheRestMovedIsAGrowth) {
  const std::vector<std::vector<Seg>> stored = {{{1, 4, EXT, INT}}, {{5, 9, EXT | DUP, STR}}, {{15, 8, EXT | DUP, FLT}}};
  struct Case {
    const char* what;
    int reclen;
    std::vector<std::vector<Seg>> keys;
    bool grows;
    int at, by;
    std::vector<int> changed;
  } cases[] = {
      {"the text grown by 6, the float moved", 36, {{{1, 4, EXT, INT}}, {{5, 15, EXT | DUP, STR}}, {{21, 8, EXT | DUP, FLT}}},
       true, 13, 6, {1}},
      {"the same definition", 30, stored, false, 0, 0, {}},
      {"only the record longer", 36, stored, false, 0, 0, {}},
      {"the float not moved", 36, {{{1, 4, EXT, INT}}, {{5, 15, EXT | DUP, STR}}, {{15, 8, EXT | DUP, FLT}}}, false, 0, 0, {}},
      {"grown by another amount", 36, {{{1, 4, EXT, INT}}, {{5, 12, EXT | DUP, STR}}, {{21, 8, EXT | DUP, FLT}}}, false, 0, 0, {}},
      {"a number grown", 34, {{{1, 8, EXT, INT}}, {{9, 9, EXT | DUP, STR}}, {{19, 8, EXT | DUP, FLT}}}, false, 0, 0, {}},
      {"a shorter record", 24, {{{1, 4, EXT, INT}}, {{5, 3, EXT | DUP, STR}}, {{9, 8, EXT | DUP, FLT}}}, false, 0, 0, {}},
      {"a key more", 36, {{{1, 4, EXT, INT}}, {{5, 15, EXT | DUP, STR}}, {{21, 8, EXT | DUP, FLT}}, {{29, 2, EXT, STR}}},
       false, 0, 0, {}},
  };
  const std::vector<uint8_t> old_spec = make_spec(30, 1024, stored);
  recmgr::FileDef old_def;
  ASSERT_EQ(recmgr::parse_spec(old_spec.data(), int(old_spec.size()), old_def), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> want = make_spec(c.reclen, 1024, c.keys), got;
    std::vector<int> keys;
    recmgr::Widening how;
    ASSERT_EQ(recmgr::widen_upgrade(old_spec, old_def, want.data(), int(want.size()), got, keys, how), c.grows);
    if (!c.grows) {
      EXPECT_TRUE(keys.empty());
      EXPECT_TRUE(how.grown.empty());
      continue;
    }
    ASSERT_EQ(how.grown.size(), 1u);
    EXPECT_EQ(how.grown[0].key, 1);
    EXPECT_EQ(how.grown[0].at, 9) << "after the 9 bytes of the text";
    EXPECT_EQ(got, want) << "the stored definition with the new lengths and places";
    EXPECT_EQ(how.at, c.at);
    EXPECT_EQ(how.by, c.by);
    EXPECT_EQ(keys, c.changed);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecmgrWiden, ::testing::ValuesIn(qlogtest::backends()), backend_name);

}  // namespace
}  // namespace rmtest
