// SPDX-License-Identifier: MIT
// The operator's settings: each one an environment variable, or a NAME=value
// line of the user's settings file (${XDG_CONFIG_HOME:-~/.config}/qlog/qlog.conf)
// or of the system's (/etc/qlog/qlog.conf). The environment wins over the
// user's file, the user's over the system's. Every program reads its QLOG_*
// settings through setting(); README and logbook(1) describe the files.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How a value from a file is checked; one that fails is said and left out.
enum class SettingCheck {
  Text,     // anything without control characters
  Seconds,  // a number of seconds from 0, or "inf"
  Count,    // a whole number from 1 to 100000
  HostPort, // HOST[:PORT], a port from 1 to 65535
  Utc,      // "utc"
  Any,      // any value, empty too
};

struct SettingSpec {
  const char* name;
  const char* fallback;  // what the programs do when it is unset
  const char* meaning;
  bool secret;           // a password in it is never shown
  SettingCheck check;
};

// Every setting, in the order README and logbook(1) list them.
inline constexpr SettingSpec kSettings[] = {
    {"QLOG_PRINTER", "lp", "print spooler command; each printed report is one job piped to it",
     false, SettingCheck::Text},
    {"QLOG_LOCK_WAIT", "5",
     "seconds a read waits for a contact another station is changing; inf waits forever", false,
     SettingCheck::Seconds},
    {"QLOG_SERVER", "the local QLOG.DAT",
     "libpq connection string of a shared log server (PostgreSQL)", true, SettingCheck::Text},
    {"QLOG_BACKUP_DIR", "no backups",
     "folder where logedit writes a backup of the local log when it ends after a change", false,
     SettingCheck::Text},
    {"QLOG_BACKUP_KEEP", "10", "how many of its backups logedit keeps in QLOG_BACKUP_DIR", false,
     SettingCheck::Count},
    {"NO_COLOR", "colours", "any value shows the monochrome screens", false, SettingCheck::Any},
    {"QLOG_RIG", "no radio", "HOST[:PORT] of a hamlib rigctld (port 4532 when left out)",
     false, SettingCheck::HostPort},
    {"QLOG_AUTOTIME", "typed", "utc: ADD fills the date and times from the UTC clock", false,
     SettingCheck::Utc},
    {"QLOG_CTY", "cty.dat here, tlf's, xlog's, the shipped one",
     "the country file (cty.dat) for DXCC entities, zones and continents", false, SettingCheck::Text},
    {"QLOG_CALLSIGN", "none", "your own call sign, as Cabrillo logs give it", false, SettingCheck::Text},
    {"QLOG_EXCHANGE", "none",
     "the fixed part of the exchange you send in a contest (zone, state, class and section...)", false,
     SettingCheck::Text},
    {"QLOG_CONTEST", "none",
     "the contest logedit's ADD logs (a name of contests.tab): its exchange offered, serials numbered, dupes by its rule",
     false, SettingCheck::Text},
    {"QLOG_NAME", "none", "your name, for the header of a Cabrillo log", false, SettingCheck::Text},
    {"QLOG_ADDRESS", "none", "your postal address for a Cabrillo log, its lines split by |", false,
     SettingCheck::Text},
    {"QLOG_EMAIL", "none", "your e-mail address for a Cabrillo log", false, SettingCheck::Text},
};

// The row of a setting, or null for a name that is none.
const SettingSpec* find_setting(std::string_view name);

// The value of a setting: the environment's (even empty), else the user
// file's, else the system file's; null when none has it. The files are read
// once per process, on the first call; safe from any thread.
const char* setting(const char* name);

enum class SettingSource { Unset, Environment, UserFile, SystemFile };

struct SettingValue {
  const char* value = nullptr;
  SettingSource source = SettingSource::Unset;
  std::string file;  // for a value from a file, the file and its line
  int line = 0;
};
SettingValue setting_value(const char* name);

// What reading the files found wrong, one "FILE:LINE: ..." or "FILE: ..."
// line each; they are also written to standard error as they are found.
std::vector<std::string> settings_warnings();

// Reads the files now (a screen program does so before the terminal is
// taken, so that their warnings reach the shell, not the screen).
void load_settings();

// A value as it may be shown: for a secret setting, a password in it is
// replaced with ****, and control characters are shown as '?'.
std::string shown_setting(const SettingSpec& spec, std::string_view value);

// Every setting, its value and where it came from, as lines of a settings
// file (the warnings of reading the files go to standard error).
void print_settings(std::FILE* out);

// The two files, as found from the environment (or as a test set them).
std::string user_settings_file();
std::string system_settings_file();
// Tests only: other files in place of the two (an empty path: none), read
// again on the next call; a state reset keeps them.
void set_settings_files(const std::string& user, const std::string& system);

}  // namespace platform
