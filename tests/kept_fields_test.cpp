// SPDX-License-Identifier: MIT
// Kept fields on both back ends: an ADIF file's fields that the contact
// record cannot hold go into the log with it and come out again byte for
// byte; a change of a record field wins over its original form; DELETE,
// logcopy both ways, a backup and the check.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "programs/logadif/logadif.h"
#include "qso/adif.h"
#include "qso/kept.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/recmgr.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/adif_records.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

using qso::ContactRecord;
using Result = qlogtest::CliResult;
using qlogtest::Fields;

using qlogtest::logadif_run;

using qlogtest::logcopy_run;

using qlogtest::records_of;

// The length must agree with the tag COMMENT:70 below, since ADIF reads a value by its length and
// not by a delimiter.
const std::string kLongComment(70, 'c');
// Two contacts whose tags differ in case and in the fields they carry. Lengths count bytes: the
// COMMENT_INTL value has five letters, two of them two bytes long in UTF-8, hence 7. Its literal
// is split before the last e, which would otherwise be read as part of the hex escape. SWEATERSIZE
// is defined but used by neither contact, so the export must leave it out.
const std::string kFile =
    "Written by another logger\n<ADIF_VER:5>3.1.4 <USERDEF1:7:N>MYFIELD <USERDEF2:13:E>SWEATERSIZE,{S,M,L} <EOH>\n"
    "<CALL:6>DL1ABC <QSO_DATE:8>20240105 <TIME_ON:6>120015 <TIME_OFF:6>120100 <FREQ:7>14.0740 "
    "<BAND:3>20m <MODE:4>MFSK <SUBMODE:3>FT4 <RST_SENT:3>-10 <RST_RCVD:3>-12 <GRIDSQUARE:6>JO62qm "
    "<NAME:4>Hans <APP_WSJTX_FLAG:1>1 <MYFIELD:2:N>42 <COMMENT:70>" + kLongComment +
    " <COMMENT_INTL:7>Gr\xC3\xBC\xC3\x9F" "e <CQZ:2>14 <eor>\n"
    "<call:4>W1AW <qso_date:8>20240106 <time_on:4>0100 <time_off:4>0105 <freq:5>7.074 <mode:6>OLIVIA "
    "<submode:12>OLIVIA 8/250 <state:2>CT <EOR>\n";

// Every field of the file is in the export with its value, byte for byte.
void expect_every_field(const std::string& exported, size_t skip = 99) {
  std::vector<Fields> in = records_of(kFile), out = records_of(exported);
  // The default skip of 99 is past the end, so no record is left out. A skip within the range
  // expects one record fewer in the export.
  ASSERT_EQ(out.size(), in.size() - (skip < in.size() ? 1 : 0));
  // i counts the records of the file and o those of the export. A skipped record moves i alone,
  // which keeps the pairs after it together.
  for (size_t i = 0, o = 0; i < in.size(); ++i) {
    if (i == skip) continue;
    for (const auto& [name, value] : in[i]) {
      auto it = out[o].find(name);
      // A fatal failure here ends this function but not the test that called it, which is why
      // callers wrap the call in ASSERT_NO_FATAL_FAILURE. Fields that are in the export alone are
      // not looked at.
      ASSERT_NE(it, out[o].end()) << "record " << i << " lost " << name;
      EXPECT_EQ(it->second, value) << "record " << i << ", " << name;
    }
    ++o;
  }
}

// Runs each test once per back end, in a scenario directory of its own with the sample file ready
// for import.
class KeptFields : public qlogtest::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in the base class returns from the base SetUp alone, so it has to be asked for here
    // before going on.
    if (IsSkipped()) return;
    file = sc.dir + "/in.adi";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Written in binary with the length of the string, so the bytes on disk are those that the
    // export is compared with.
    std::fwrite(kFile.data(), 1, kFile.size(), f);
    std::fclose(f);
  }
  std::string exported() {
    Result ex = logadif_run({"export"});
    EXPECT_EQ(ex.rc, 0) << ex.err;
    return ex.out;
  }
  // The export less its time stamp.
  std::string exported_records() {
    std::string all = exported();
    // The time stamp stands before PROGRAMID in the header, so everything from that tag on can be
    // compared between two runs.
    return all.substr(all.find("<PROGRAMID"));
  }
  qlogtest::Scenario sc;
  std::string file;
};

// Follows the kept fields through the life of a contact: import, export, import of the export,
// ADX, a change and a delete. The steps build on each other and use the same log, so their order
// matters.
TEST_P(KeptFields, ComeOutAsTheyWentInUntilTheRecordChangesAndGoWithADelete) {
  Result im = logadif_run({"import", file});
  ASSERT_EQ(im.rc, 0) << im.err;
  EXPECT_NE(im.out.find("2 records read: 2 added"), std::string::npos) << im.out;
  EXPECT_EQ(im.out.find("not kept"), std::string::npos) << im.out;
  std::string first = exported();
  ASSERT_NO_FATAL_FAILURE(expect_every_field(first));
  // The user-defined field with its definition; one that no contact has is not.
  EXPECT_NE(first.find("<USERDEF1:7:N>MYFIELD\n<EOH>"), std::string::npos) << first;
  // A second export, and an import of the export into the same log, change nothing.
  EXPECT_EQ(exported_records(), first.substr(first.find("<PROGRAMID")));
  {
    std::FILE* f = std::fopen((sc.dir + "/out.adi").c_str(), "wb");
    std::fwrite(first.data(), 1, first.size(), f);
    std::fclose(f);
  }
  Result again = logadif_run({"import", sc.dir + "/out.adi"});
  // The exported contacts are recognised as those already in the log, even with all their kept
  // fields.
  EXPECT_NE(again.out.find("0 added, 2 duplicates skipped"), std::string::npos) << again.out;
  // ADX carries them both ways too.
  Result adx = logadif_run({"export", "--adx", sc.dir + "/out.adx"});
  ASSERT_EQ(adx.rc, 0) << adx.err;
  const std::string adx_text = qlogtest::read_text(sc.dir + "/out.adx");
  EXPECT_NE(adx_text.find("<GRIDSQUARE>JO62qm</GRIDSQUARE>"), std::string::npos) << adx_text;
  // ADX splits APP_WSJTX_FLAG into the program and the field name, and the import below has to
  // join them again.
  EXPECT_NE(adx_text.find("<APP PROGRAMID=\"WSJTX\" FIELDNAME=\"FLAG\""), std::string::npos) << adx_text;
  {
    // A directory of its own gives the file back end a new QLOG.DAT, so the ADX import cannot pass
    // by finding the contacts already there.
    const std::string here = sc.dir + "/adx_log";
    ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(here.c_str()), 0);
    const char* was = std::getenv("QLOG_SERVER");
    // Copied into a string, because the pointer from getenv need not survive the change of the
    // variable that follows.
    const std::optional<std::string> first_log = was ? std::optional<std::string>(was) : std::nullopt;
    backend.set(qlogtest::backend_server(GetParam()));  // an empty log beside the first
    Result in = logadif_run({"import", sc.dir + "/out.adx"});
    ASSERT_EQ(in.rc, 0) << in.err;
    ASSERT_NO_FATAL_FAILURE(expect_every_field(exported()));
    // Both the server and the directory go back, since the steps below open QLOG.DAT by its
    // relative name and expect the first log.
    backend.set(first_log);
    ASSERT_EQ(chdir(old), 0);
  }

  // CHANGE as logedit makes it: the record alone, read and written back.
  rmtest::File log;
  ASSERT_EQ(log.open("QLOG.DAT"), 0);
  ContactRecord r;
  // The first contact is DL1ABC. Reading it also makes it the current record, which the update
  // then writes.
  ASSERT_EQ(log.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 0);
  // The file had 14.0740. After the change the export must show 14.076 and not the kept original
  // form.
  r.frequency = 14.076f;
  // A plain number in place of the imported -10. The other report is left alone and must still
  // come out as -12.
  r.hisrst = 599;
  ASSERT_EQ(log.update(&r, 0), 0);
  log.close();
  recmgr::reset_state();
  std::vector<Fields> out = records_of(exported());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["FREQ"], "14.076") << "the record wins once changed";
  EXPECT_EQ(out[0]["RST_SENT"], "599");
  EXPECT_EQ(out[0]["RST_RCVD"], "-12") << "the report not changed keeps its form";
  EXPECT_EQ(out[0]["GRIDSQUARE"], "JO62qm");
  EXPECT_EQ(out[0]["COMMENT"], kLongComment);

  // DELETE: the contact's kept fields go with it.
  ASSERT_EQ(log.open("QLOG.DAT"), 0);
  // Makes W1AW the current record, the one that remove then deletes.
  ASSERT_EQ(log.get(data::B_GET_LAST + data::B_WAIT, &r, 0), 0);
  ASSERT_EQ(log.remove(0), 0);
  // The same contact number, call, date and time as the one deleted. Kept fields left behind would
  // turn up with this contact, so STATE and SUBMODE must be missing.
  ContactRecord fresh = rmtest::contact(2, "W1AW", "240106", 100);
  ASSERT_EQ(log.insert(&fresh), 0);
  log.close();
  recmgr::reset_state();
  out = records_of(exported());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].count("STATE"), 0u);
  EXPECT_EQ(out[1].count("SUBMODE"), 0u);
}

// Carries the same two contacts from a local log to a backup, on to the server and back to a file,
// and compares the export at each stop with the first one.
TEST_P(KeptFields, GoWithLogcopyBothWaysIntoBackupsAndPassTheCheck) {
  // Filled for the postgres run alone. The sqlite run has no server to copy to and ends after the
  // damaged record.
  const std::string server = GetParam() == "postgres" ? *qlogtest::backend_server("postgres") : "";
  // Both runs start from a local log, whatever back end the fixture chose.
  backend.set(std::nullopt);
  Result im = logadif_run({"import", file});
  ASSERT_EQ(im.rc, 0) << im.err;
  const std::string local = exported_records();
  ASSERT_NO_FATAL_FAILURE(expect_every_field(local));
  Result check = logcopy_run({"--check", "QLOG.DAT"});
  EXPECT_EQ(check.rc, 0) << check.out << check.err;
  Result backup = logcopy_run({"--backup", "QLOG.DAT", sc.dir + "/copy.dat"});
  ASSERT_EQ(backup.rc, 0) << backup.err;
  ASSERT_EQ(mkdir((sc.dir + "/b").c_str(), 0755), 0);
  // Moved to a directory of its own under the name QLOG.DAT, because the export takes no file name
  // and reads the log of the current directory.
  ASSERT_EQ(std::rename((sc.dir + "/copy.dat").c_str(), (sc.dir + "/b/QLOG.DAT").c_str()), 0);
  ASSERT_EQ(chdir((sc.dir + "/b").c_str()), 0);
  EXPECT_EQ(exported_records(), local) << "the backup holds them";
  if (server.empty()) {
    // The check reads every contact's kept fields.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("QLOG.DAT", &db), SQLITE_OK);
    // Changes the stored bytes behind the program's back, in the second contact, so the check has
    // to get past a good record and then name the right one.
    EXPECT_EQ(sqlite3_exec(db, "UPDATE records SET var = x'3C413A393E61' WHERE id = 2", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed first, so that the check does not meet a connection of this test that is still open.
    sqlite3_close(db);
    Result damaged = logcopy_run({"--check", "QLOG.DAT"});
    EXPECT_NE(damaged.rc, 0);
    EXPECT_NE(damaged.out.find("record 2: its variable part is damaged"), std::string::npos) << damaged.out;
    return;
  }

  // From here the export reads the server, until the variable is cleared again below.
  backend.set(server);
  Result up = logcopy_run({"--to-server", sc.dir + "/b/QLOG.DAT"});
  ASSERT_EQ(up.rc, 0) << up.err;
  EXPECT_EQ(exported_records(), local) << "on the server";
  ASSERT_EQ(mkdir((sc.dir + "/c").c_str(), 0755), 0);
  Result down = logcopy_run({"--from-server", sc.dir + "/c/QLOG.DAT"});
  ASSERT_EQ(down.rc, 0) << down.err;
  backend.set(std::nullopt);
  // The log fetched from the server is in this directory, so the last export cannot read the
  // backup by mistake.
  ASSERT_EQ(chdir((sc.dir + "/c").c_str()), 0);
  EXPECT_EQ(exported_records(), local) << "back from the server";
}

// A confirmation service's report: BAND and no FREQ. Two contacts on two
// bands are two, the band goes out again, and a second import adds none.
TEST_P(KeptFields, ABandWithoutAFrequencyIsTheContactsBand) {
  // Three contacts alike but for the band. 20m and 20M are the same band, so the third is a
  // duplicate, while 40 makes a second contact.
  const std::string text =
      "<EOH>\n<CALL:4>W1AW<QSO_DATE:8>20240105<TIME_ON:4>1200<BAND:3>20m<MODE:2>CW<EOR>\n"
      "<CALL:4>W1AW<QSO_DATE:8>20240105<TIME_ON:4>1200<BAND:2>40<MODE:2>CW<EOR>\n"
      "<CALL:4>W1AW<QSO_DATE:8>20240105<TIME_ON:4>1200<BAND:3>20M<MODE:2>CW<EOR>\n";
  std::FILE* f = std::fopen((sc.dir + "/bands.adi").c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  Result im = logadif_run({"import", sc.dir + "/bands.adi"});
  ASSERT_EQ(im.rc, 0) << im.err;
  EXPECT_NE(im.out.find("3 records read: 2 added, 1 duplicates skipped"), std::string::npos) << im.out;
  std::vector<Fields> out = records_of(exported());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["BAND"], "20m");
  // The band comes out as it was written, without a unit being added.
  EXPECT_EQ(out[1]["BAND"], "40");
  // No frequency is made up from the band.
  EXPECT_EQ(out[0].count("FREQ"), 0u);
  Result again = logadif_run({"import", sc.dir + "/bands.adi"});
  EXPECT_NE(again.out.find("0 added, 3 duplicates skipped"), std::string::npos) << again.out;
}

// The second argument turns the back end's name into the end of the test name, so a failure shows
// which one it was.
INSTANTIATE_TEST_SUITE_P(Backends, KeptFields, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(KeptForm, FieldsByNameSetRemovedAndDamageFound) {
  std::string kept;
  // The name is given in small letters and stored in capitals, as is the type letter in the next
  // call.
  qso::append_kept(kept, "gridsquare", "JO62");
  qso::append_kept(kept, "MYFIELD", "42", 'n');
  EXPECT_EQ(kept, "<GRIDSQUARE:4>JO62<MYFIELD:2:N>42");
  std::string v;
  EXPECT_TRUE(qso::kept_field(kept, "MYFIELD", v));
  EXPECT_EQ(v, "42");
  EXPECT_FALSE(qso::kept_field(kept, "NAME", v));
  // A replaced value stays in its place and gets a new length, 4 to 6. with_kept returns the
  // result and leaves kept as it was, so each of these checks starts from the same two fields.
  EXPECT_EQ(qso::with_kept(kept, "GRIDSQUARE", "JO62qm"), "<GRIDSQUARE:6>JO62qm<MYFIELD:2:N>42");
  EXPECT_EQ(qso::with_kept(kept, "NAME", "Bob"), kept + "<NAME:3>Bob");
  EXPECT_EQ(qso::with_kept(kept, "GRIDSQUARE", ""), "<MYFIELD:2:N>42");
  EXPECT_TRUE(qso::kept_valid(kept));
  EXPECT_TRUE(qso::kept_valid(""));
  // In order: a length past the end, text before the first tag, no name, a length that is not a
  // number, a type that is missing after its colon, and no length at all.
  for (const char* bad : {"<A:5>abc", "x<A:1>a", "<:1>a", "<A:1a>a", "<A:1:>a", "<A1>a"})
    EXPECT_FALSE(qso::kept_valid(bad)) << bad;
}

}  // namespace
