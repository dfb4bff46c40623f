// SPDX-License-Identifier: MIT
// Files written by other programs (tests/fixtures/adif, SOURCES.md says
// whose), on both back ends: each comes in with no valid contact refused
// (a second copy of a contact is skipped as the duplicate it is), and the
// export gives back every field each record had, value for value.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "programs/logadif/logadif.h"
#include "qso/adif.h"
#include "recmgr/recmgr.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/adif_records.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

using Result = qlogtest::CliResult;
using qlogtest::Fields;

using qlogtest::logadif_run;

using qlogtest::records_of;

// A record the log must refuse: which (counted from 0) and the reason said.
struct Refusal {
  size_t record;
  const char* reason;
};

struct OtherFile {
  const char* name;  // in tests/fixtures/adif
  size_t records;
  std::vector<Refusal> refused;     // every one really invalid
  const char* says;                 // a warning of the import, or nullptr
  std::vector<size_t> duplicates{};  // records the log holds already (an earlier one of the file)
};

// One row per program. None of these records is invalid: a refusal here is
// a fault of the mapping.
const std::vector<OtherFile> kFiles = {
    // dB reports, TX_PWR "20%" and "70% Cut Dipole", a grid of length 0
    {"wsjtx.adi", 6, {}, "TX_PWR \"20%\" is no number of watts: kept as it came"},
    // a header that is only text, 6m, lower-case grids, TIME_ON 000000
    {"jtdx.adi", 5, {}, "RST_SENT \"-25\" is no report"},
    // fields across lines, BAND "80M", a CW report "5na", application fields
    {"cqrlog.adi", 4, {}, "RST_SENT \"5na\" is no report"},
    // a contest: CONTEST_ID, STX, FREQ_RX, APP_N1MM_*, FREQ "7.10400"
    {"n1mm.adi", 2, {}, nullptr},
    // a web logger's export of a digital-mode program's contacts
    {"cloudlog.adi", 2, {}, nullptr},
    // a satellite logger: SAT_NAME, PROP_MODE, BAND_RX, a value ending in its line end
    {"sat.adi", 6, {}, nullptr},
    // a callbook site's logbook: a header indented, a field a line, QRZ's own fields
    {"qrz.adi", 3, {}, "RST_SENT \"-03\" is no report"},
    // a keyboard digital mode (MFSK, JS8) with an empty RST_RCVD
    {"js8call.adi", 1, {}, nullptr},
    // a Windows logger's export in code page 1251, a Linux logger's records
    // appended: FREQ "7,100000" and "7.100.123", BAND "160", MODE "ESSB",
    // reports "59+35", a record written twice
    {"logger32_linlog.adi", 13, {}, "FREQ \"7.100.123\" is no frequency in MHz: kept as it came", {7}},
};

class OtherPrograms : public qlogtest::BackendTest {
 protected:
  qlogtest::Scenario sc;
};

TEST_P(OtherPrograms, FilesComeInWholeAndGoOutWithEveryField) {
  int logs = 0;
  for (const OtherFile& file : kFiles) {
    SCOPED_TRACE(file.name);
    const std::string path = std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/adif/" + file.name;
    const std::string dir = sc.dir + "/log" + std::to_string(++logs);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    recmgr::reset_state();
    backend.set(qlogtest::backend_server(GetParam()));

    Result im = logadif_run({"import", path});
    const size_t refused = file.refused.size();
    EXPECT_EQ(im.rc, refused ? logadif::kRefused : logadif::kDone) << im.err;
    char counts[128];
    const size_t twice = file.duplicates.size();
    std::snprintf(counts, sizeof counts, "%zu records read: %zu added, %zu duplicates skipped, %zu refused",
                  file.records, file.records - refused - twice, twice, refused);
    EXPECT_NE(im.out.find(counts), std::string::npos) << im.out << im.err;
    for (const Refusal& r : file.refused) EXPECT_NE(im.err.find(r.reason), std::string::npos) << im.err;
    if (file.says) {
      EXPECT_NE(im.err.find(file.says), std::string::npos) << im.err;
    }

    Result ex = logadif_run({"export"});
    ASSERT_EQ(ex.rc, logadif::kDone) << ex.err;
    const std::vector<Fields> in = records_of(qlogtest::read_text(path)), out = records_of(ex.out);
    ASSERT_EQ(in.size(), file.records);
    ASSERT_EQ(out.size(), file.records - refused - twice) << ex.out;
    size_t o = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      bool skip = false;
      for (const Refusal& r : file.refused) skip = skip || r.record == i;
      for (size_t d : file.duplicates) skip = skip || d == i;
      if (skip) continue;
      for (const auto& [name, value] : in[i]) {
        auto it = out[o].find(name);
        if (it == out[o].end()) {
          ADD_FAILURE() << "record " << i << " lost " << name << " \"" << value << "\"";
          continue;
        }
        EXPECT_EQ(it->second, value) << "record " << i << ", " << name;
      }
      ++o;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, OtherPrograms, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
