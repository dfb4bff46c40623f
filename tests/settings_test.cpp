// SPDX-License-Identifier: MIT
// The settings: environment over the user's file over the system's, lines
// that are wrong said with file and line, a readable file with a password
// refused, --settings, and logedit reading them in a scenario.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <filesystem>
#include <string>

#include "framework/chain/startup.h"
#include "platform/settings.h"
#include "programs/logedit/logedit.h"
#include "programs/logmenu/logmenu.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

using platform::setting;
using platform::SettingSource;
using qlogtest::EnvVar;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qlogsettings.XXXXXX";
    dir = mkdtemp(tmpl);
    user = dir + "/user.conf";
    system = dir + "/system.conf";
    platform::set_settings_files(user, system);
  }
  void TearDown() override {
    platform::set_settings_files("", "");
    std::filesystem::remove_all(dir);
  }
  // Writes a file with a mode, and has the files read again.
  void write(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    platform::set_settings_files(user, system);
  }
  std::string dir, user, system;
  // No test's outcome hangs on what the machine's environment holds.
  EnvVar rig{"QLOG_RIG", std::nullopt}, wait{"QLOG_LOCK_WAIT", std::nullopt},
      server{"QLOG_SERVER", std::nullopt}, autotime{"QLOG_AUTOTIME", std::nullopt},
      printer{"QLOG_PRINTER", std::nullopt};
};

TEST_F(Settings, EnvironmentWinsOverUserFileOverSystemFile) {
  write(system, "QLOG_RIG=sys:4532\nQLOG_LOCK_WAIT=7\nQLOG_PRINTER=lpr\n");
  write(user, "# the station\n  QLOG_RIG = user:4533  \n\nQLOG_LOCK_WAIT=\"9\"\n");
  rig.set("env:4534");
  struct Case {
    const char* name;
    const char* value;
    SettingSource source;
    int line;
  } cases[] = {
      {"QLOG_RIG", "env:4534", SettingSource::Environment, 0},
      {"QLOG_LOCK_WAIT", "9", SettingSource::UserFile, 4},   // quotes are not the value
      {"QLOG_PRINTER", "lpr", SettingSource::SystemFile, 3},
      {"QLOG_BACKUP_DIR", nullptr, SettingSource::Unset, 0},
  };
  for (const Case& c : cases) {
    platform::SettingValue v = platform::setting_value(c.name);
    EXPECT_EQ(v.source, c.source) << c.name;
    EXPECT_EQ(v.line, c.line) << c.name;
    if (c.value)
      EXPECT_STREQ(v.value, c.value) << c.name;
    else
      EXPECT_EQ(v.value, nullptr) << c.name;
  }
  EXPECT_EQ(platform::setting_value("QLOG_PRINTER").file, system);
  // An empty variable still wins: it is how a file's value is put aside.
  rig.set("");
  EXPECT_STREQ(setting("QLOG_RIG"), "");
  EXPECT_TRUE(platform::settings_warnings().empty());
}

TEST_F(Settings, WrongLinesAreSaidWithFileAndLineAndTheRestIsRead) {
  write(user,
        "QLOG_FOO=1\n"                 // 1 not a setting
        "QLOG_LOCK_WAIT=soon\n"        // 2 bad value
        "just words\n"                 // 3 not NAME=value
        "QLOG_RIG=host:99999\n"        // 4 port out of range
        "QLOG_BACKUP_KEEP=0\n"         // 5 below 1
        "QLOG_AUTOTIME=local\n"        // 6 not utc
        "QLOG_PRINTER=lp -d a\tb\n"    // 7 fine: a tab is trimmed only at the ends
        "QLOG_AUTOTIME=UTC\n");        // 8 fine
  write(system, "QLOG_LOCK_WAIT=3\n");
  std::vector<std::string> w = platform::settings_warnings();
  ASSERT_EQ(w.size(), 6u);
  const char* expected[] = {":1: QLOG_FOO is not a setting", ":2: QLOG_LOCK_WAIT=soon: not a number",
                            ":3: not a NAME=value line", ":4: QLOG_RIG=host:99999: not HOST",
                            ":5: QLOG_BACKUP_KEEP=0: not a whole number", ":6: QLOG_AUTOTIME=local: not utc"};
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_EQ(w[i].rfind(user + expected[i], 0), 0u) << w[i];
    EXPECT_NE(w[i].find("left out"), std::string::npos) << w[i];
  }
  // A bad line is as if it were not there: the system's value shows through.
  EXPECT_STREQ(setting("QLOG_LOCK_WAIT"), "3");
  EXPECT_STREQ(setting("QLOG_PRINTER"), "lp -d a\tb");
  EXPECT_STREQ(setting("QLOG_AUTOTIME"), "UTC");
  EXPECT_EQ(setting("QLOG_RIG"), nullptr);
}

TEST_F(Settings, AFileWithAPasswordThatOthersMayReadIsRefused) {
  struct Case {
    const char* text;
    mode_t mode;
    bool read;
  } cases[] = {
      {"QLOG_SERVER=host=h password=secret\nQLOG_RIG=r\n", 0644, false},
      {"QLOG_SERVER=postgresql://qlog:secret@h/qlog\nQLOG_RIG=r\n", 0604, false},
      {"QLOG_SERVER=host=h password=secret\nQLOG_RIG=r\n", 0640, true},  // a group may share it
      {"QLOG_SERVER=host=h password=secret\nQLOG_RIG=r\n", 0600, true},
      {"QLOG_SERVER=host=h user=qlog\nQLOG_RIG=r\n", 0644, true},  // no password
  };
  for (const Case& c : cases) {
    write(user, c.text, c.mode);
    EXPECT_EQ(setting("QLOG_RIG") != nullptr, c.read) << c.text << c.mode;
    std::vector<std::string> w = platform::settings_warnings();
    if (c.read) {
      EXPECT_TRUE(w.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], user + ": holds a password and others may read it: not read (chmod o-r " + user +
                        ", or better keep the password in ~/.pgpass)");
    EXPECT_EQ(w[0].find("secret"), std::string::npos);
  }
}

TEST(SettingShown, APasswordIsNeverShown) {
  const platform::SettingSpec& server = *platform::find_setting("QLOG_SERVER");
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {
      {"host=h dbname=qlog", "host=h dbname=qlog"},
      {"host=h password=secret dbname=qlog", "host=h password=**** dbname=qlog"},
      {"password = 'se cr\\'et' host=h", "password = **** host=h"},
      {"postgresql://qlog:secret@h:5432/qlog", "postgresql://qlog:****@h:5432/qlog"},
      {"postgresql://qlog@h/qlog?password=secret&sslmode=require",
       "postgresql://qlog@h/qlog?password=****&sslmode=require"},
      {"host=h oldpassword=x", "host=h oldpassword=x"},
      {"host=h\x1b[2J", "host=h?[2J"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::shown_setting(server, c.value), c.shown) << c.value;
  // Not secret: shown as it is, but for control characters.
  EXPECT_EQ(platform::shown_setting(*platform::find_setting("QLOG_PRINTER"), "lp password=x"),
            "lp password=x");
}

TEST_F(Settings, LogbookSettingsListsEveryOneWithItsSource) {
  write(user, "QLOG_SERVER=host=h password=secret\nQLOG_AUTOTIME=utc\n", 0600);
  rig.set("env:1");
  qlogtest::CliResult r = qlogtest::run_cli("logmenu", {"--settings"}, [](int argc, char** argv, FILE* out, FILE* err) {
    return control::answer_arguments(argc, argv, logmenu::kProgram, out, err);
  });
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("QLOG_SERVER=host=h password=****  # from " + user + ":1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("QLOG_AUTOTIME=utc  # from " + user + ":2\n"), std::string::npos);
  EXPECT_NE(r.out.find("QLOG_RIG=env:1  # from the environment\n"), std::string::npos);
  EXPECT_NE(r.out.find("# QLOG_PRINTER is unset (default: lp)\n"), std::string::npos);
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
  for (const platform::SettingSpec& s : platform::kSettings)
    EXPECT_NE(r.out.find(s.name), std::string::npos) << s.name;
}

// One table, documented where the operator looks: README and logbook(1).
TEST(SettingsTable, ReadmeAndTheManPageListEverySetting) {
  std::string readme = qlogtest::read_text(QLOG_SOURCE_DIR "/README.md");
  std::string page = qlogtest::read_text(QLOG_SOURCE_DIR "/docs/man/logbook.1");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(page.empty());
  for (const platform::SettingSpec& s : platform::kSettings) {
    EXPECT_NE(readme.find(std::string("| `") + s.name + "` |"), std::string::npos) << s.name;
    EXPECT_NE(page.find(std::string(".B ") + s.name + "\n"), std::string::npos) << s.name;
  }
  EXPECT_NE(readme.find("qlog/qlog.conf"), std::string::npos);
  EXPECT_NE(page.find("qlog/qlog.conf"), std::string::npos);
}

// logedit's ADD takes the UTC clock when the settings say so, from
// wherever they say it.
class SettingsScenario : public Settings {
 protected:
  // The begin time ADD shows for a new contact at 14:00 UTC (the contact
  // starts with the first key: Enter on the date).
  std::string begin_time_shown() {
    qlogtest::Scenario sc;
    qlogtest::fix_clock(sc, 126, 11, 20, 14);
    std::string shown;
    sc.term.key(platform::ks::chr('a')).key(platform::ks::Enter);
    sc.term.then([&] { shown = sc.term.text(2, 70, 4); });
    sc.term.keys({platform::ks::Esc, platform::ks::Esc, platform::ks::Esc});
    sc.run([] { logedit::run(); });
    EXPECT_TRUE(sc.exists("QLOG.DAT")) << "the local log";
    warnings = platform::settings_warnings();
    return shown;
  }
  std::vector<std::string> warnings;
};

TEST_F(SettingsScenario, PrecedenceABadLineAndThePasswordRefusal) {
  write(system, "QLOG_AUTOTIME=utc\n");
  EXPECT_EQ(begin_time_shown(), "1400") << "from the system's file";

  write(user, "QLOG_AUTOTIME=sometimes\n");
  EXPECT_EQ(begin_time_shown(), "1400") << "a bad line leaves the system's value";
  EXPECT_EQ(warnings.size(), 1u);

  autotime.set("");
  EXPECT_NE(begin_time_shown(), "1400") << "the environment wins";
  autotime.set(std::nullopt);

  // A user's file with a password that others may read: none of it is read,
  // so the log stays local and the system's clock setting holds.
  write(user, "QLOG_SERVER=host=nowhere.invalid password=x\n", 0644);
  EXPECT_EQ(begin_time_shown(), "1400");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("holds a password"), std::string::npos);
}

}  // namespace
