// SPDX-License-Identifier: MIT
// Shared by the report tests: contacts, a log file written through the
// data-file layer, golden pages, and the keys that print to a disk file.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/data/datafile.h"
#include "framework/field/editor.h"
#include "qso/contact.h"
#include "tests/support/contacts.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace reptest {

namespace ks = platform::ks;

struct Contact {
  int no = 1;
  const char* date = "911231";
  const char* call = "N0CALL";
  double begtime = 1430, endtime = 1445, hisrst = 599, myrst = 579;
  float frequency = 14.25f;
  const char* emission = "SSB";
  double power = 100;
  const char* comment1 = "";
  const char* comment2 = "";
  char sent = 'Y', got = 'N';
};

inline qso::ContactRecord record(const Contact& c) {
  qso::ContactRecord r;
  std::memset(&r, 0, sizeof r);
  field::store_fixed(r.xdate, c.date, 6);
  r.contactno = c.no;
  field::store_fixed(r.callsign, c.call, sizeof r.callsign);
  r.begtime = c.begtime;
  r.hisrst = c.hisrst;
  r.myrst = c.myrst;
  r.frequency = c.frequency;
  field::store_fixed(r.emission, c.emission, 4);
  r.power = c.power;
  r.endtime = c.endtime;
  field::store_fixed(r.comment1, c.comment1, 60);
  field::store_fixed(r.comment2, c.comment2, 60);
  r.sentqsl = c.sent;
  r.gotqsl = c.got;
  return r;
}

// Creates QLOG.DAT in the current folder with the contacts.
inline void write_log(const std::vector<Contact>& contacts) {
  std::vector<qso::ContactRecord> records;
  for (const Contact& c : contacts) records.push_back(record(c));
  qlogtest::write_contacts(records);
}

// Gives the contact of that number in QLOG.DAT the kept fields kept.
inline void keep(int32_t number, std::string_view kept) {
  ASSERT_NO_FATAL_FAILURE(qlogtest::keep(number, kept));
  data::reset_state();
}

// Creates QLOG.DAT with the contacts as the build before 15-character calls wrote it.
inline void write_earlier_log(const std::vector<Contact>& contacts) {
  std::vector<qso::ContactRecord> records;
  for (const Contact& c : contacts) records.push_back(record(c));
  qlogtest::write_earlier_contacts(records);
}

// Contacts numbered 1..n, with call signs that sort in the same order.
inline std::vector<Contact> numbered(int n) {
  static std::vector<std::string> calls;
  calls.clear();
  calls.reserve(n);
  std::vector<Contact> out;
  for (int i = 1; i <= n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%04d", i);
    calls.emplace_back(buf);
  }
  for (int i = 1; i <= n; ++i) {
    Contact c;
    c.no = i;
    c.call = calls[i - 1].c_str();
    out.push_back(c);
  }
  return out;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

inline std::string golden(const std::string& name) {
  return qlogtest::read_text(std::string(QLOG_SOURCE_DIR) + "/tests/golden/" + name);
}

// From a report program's main menu: "Print the report", Disk, the name.
inline void print_to_file(platform::ScriptedTerminal& t, const std::string& name) {
  t.key(ks::Enter).key(ks::chr('D')).type(name).key(ks::Enter);
  t.then([] {});  // keys after this are not for the keyboard poll of the run
}

}  // namespace reptest
