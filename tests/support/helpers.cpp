// SPDX-License-Identifier: MIT
#include "tests/support/helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "framework/data/datafile.h"
#include "tests/recmgr_fixture.h"

namespace qlogtest {

// Reads and writes whole files, sets a scenario's clock, and creates log files from contact
// records, either through the data layer or, for the earlier record layout, through the record
// manager's test fixture. The functions that use ASSERT return void because a failed assertion
// returns from the function at once, leaving the rest of its steps undone.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void fix_clock(Scenario& sc, int tm_year, int tm_mon, int tm_mday, int tm_hour) {
  sc.os.fixed_clock = true;
  // Clears the fields not set below, so minutes and seconds are zero.
  sc.os.clock = {};
  sc.os.clock.tm_year = tm_year;
  sc.os.clock.tm_mon = tm_mon;
  sc.os.clock.tm_mday = tm_mday;
  sc.os.clock.tm_hour = tm_hour;
}

void write_contacts(const std::vector<qso::ContactRecord>& records) {
  int f = data::df_open(qso::kLogName, qso::kRecordLength, 1, qso::kLogKeys);
  ASSERT_GE(f, 0) << "cannot create the log";
  // Takes each record by value because df_addrec is given a non-const pointer, and the caller's
  // records are const.
  for (qso::ContactRecord r : records) ASSERT_EQ(data::df_addrec(f, &r), 0) << "contact " << r.contactno;
  data::df_close(f);
}

void write_earlier_contacts(const std::vector<qso::ContactRecord>& records) {
  const std::string path = std::string(qso::kLogName) + ".DAT";
  ASSERT_EQ(rmtest::create(path, rmtest::earlier_log_spec()), 0) << "cannot create the log";
  rmtest::File f;
  f.reclen = qso::kEarlierRecordLength;
  ASSERT_EQ(f.open(path), 0);
  for (const qso::ContactRecord& r : records) {
    // Checked before the conversion, so that a call too long for the earlier layout fails the test
    // instead of being stored.
    ASSERT_LE(qso::call_length(r), qso::kEarlierCallWidth) << "contact " << r.contactno;
    std::string b = rmtest::earlier_record(r);
    ASSERT_EQ(f.insert(b.data()), 0) << "contact " << r.contactno;
  }
  ASSERT_EQ(f.close(), 0);
}

}  // namespace qlogtest
