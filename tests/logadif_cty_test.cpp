// SPDX-License-Identifier: MIT
// logadif cty: a country file is checked, then installed whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <sstream>
#include <string>

#include "programs/logadif/logadif.h"
#include "tests/support/cli.h"
#include "tests/support/envvar.h"
#include "tests/support/scenario.h"

namespace {

qlogtest::CliResult logadif_run(std::vector<std::string> args) {
  return qlogtest::run_cli("logadif", std::move(args),
                           [](int argc, char** argv, std::FILE* out, std::FILE* err) {
                             return logadif::run(argc, argv, stdin, out, err);
                           });
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void age(const std::string& path, time_t when) {
  struct utimbuf t{when, when};
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}

const std::string kExtract = std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/cty/big-cty-extract.dat";
const std::string kFull = std::string(QLOG_SOURCE_DIR) + "/share/qlog/cty.dat";

TEST(LogadifCty, InstallsACheckedFileAndSaysWhatChanged) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar env("QLOG_CTY", std::nullopt);
  spill(sc.path("extract.dat"), slurp(kExtract));
  age(sc.path("extract.dat"), 1600000000);
  auto r = logadif_run({"cty", sc.path("extract.dat")});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(sc.read_file("cty.dat"), slurp(kExtract));
  EXPECT_NE(r.out.find("13 entities"), std::string::npos) << r.out;

  // A newer, bigger list: the new entities are named.
  spill(sc.path("new.dat"), slurp(kFull));
  r = logadif_run({"cty", sc.path("new.dat")});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("new entity: United States of America"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("it replaces cty.dat"), std::string::npos) << r.out;
  EXPECT_EQ(sc.read_file("cty.dat"), slurp(kFull));

  // The same again: nothing to do.
  r = logadif_run({"cty", sc.path("new.dat")});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("already"), std::string::npos) << r.out;

  // An older file only with --force.
  r = logadif_run({"cty", sc.path("extract.dat")});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("older"), std::string::npos) << r.err;
  EXPECT_EQ(sc.read_file("cty.dat"), slurp(kFull));
  r = logadif_run({"cty", "--force", sc.path("extract.dat")});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(sc.read_file("cty.dat"), slurp(kExtract));
}

TEST(LogadifCty, ADamagedFileIsRefusedWithItsLineAndNothingChanges) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar env("QLOG_CTY", std::nullopt);
  spill(sc.path("cty.dat"), slurp(kExtract));
  std::string cut = slurp(kFull).substr(0, 5000);
  spill(sc.path("cut.dat"), cut);
  auto r = logadif_run({"cty", sc.path("cut.dat")});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("cut.dat:96: the file ends inside the prefix list of Algeria"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("left as it was"), std::string::npos);
  EXPECT_EQ(sc.read_file("cty.dat"), slurp(kExtract));
  EXPECT_EQ(logadif_run({"cty"}).rc, 2);
  EXPECT_EQ(logadif_run({"cty", sc.path("missing.dat")}).rc, 2);
  EXPECT_EQ(logadif_run({"cty", "--fast", sc.path("cut.dat")}).rc, 2);
  // No temporary file is left behind.
  struct stat st;
  for (const char* name : {"cty.dat.tmp", "cut.dat.tmp"}) EXPECT_NE(stat(sc.path(name).c_str(), &st), 0);
}

}  // namespace
