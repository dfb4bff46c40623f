// SPDX-License-Identifier: MIT
#include "tests/support/adif_records.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "qso/adif.h"

namespace qlogtest {

// Reads ADIF text through a memory stream and returns its records in order, each as a map; the
// loop stops only at End, and any other status but Record fails the test.
std::vector<Fields> records_of(const std::string& text) {
  std::string copy = text;
  std::FILE* f = fmemopen(copy.data(), copy.size(), "r");
  adif::Reader reader(f, "test");
  std::vector<Fields> out;
  adif::Record rec;
  std::string error;
  for (adif::ReadStatus st; (st = reader.next(rec, error)) != adif::ReadStatus::End;) {
    EXPECT_EQ(st, adif::ReadStatus::Record) << error;
    Fields fields;
    // A name that repeats within a record keeps its last value.
    for (const adif::Field& fd : rec.fields) fields[fd.name] = fd.value;
    out.push_back(fields);
  }
  std::fclose(f);
  return out;
}

}  // namespace qlogtest
