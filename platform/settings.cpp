// SPDX-License-Identifier: MIT
#include "platform/settings.h"
#include "platform/visible.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/state_reset.h"

namespace platform {

namespace {

// Finds a setting by name in the environment, then the user's file, then the system's, and prints
// the settings with passwords masked. The first lookup of a known name that the environment does
// not answer makes load_locked read both files into one SettingsState, each line checked against
// its kSettings row; later lookups use the stored values until reset_settings forgets them. One
// mutex guards that state, and the helpers that take a SettingsState& expect their caller to hold
// it. A value from the environment is returned as it stands, without the checks of value_fault.
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];
// A settings file is a few lines; more than this is not one.
constexpr off_t kMaxFileBytes = 64 * 1024;

// set tells an empty value, which SettingCheck::Any allows, from a setting the file does not give.
struct FileValue {
  bool set = false;
  std::string value;
  int line = 0;
};

struct SettingsState {
  std::mutex lock;
  bool loaded = false;
  bool files_given = false;  // a test named the files
  std::string user_file, system_file;
  // Both arrays run parallel to kSettings; index_of gives the slot of a row.
  FileValue user[kSettingCount], system[kSettingCount];
  std::vector<std::string> warnings;
};

void reset_settings();

SettingsState& settings_state() {
  // The comma expression passes reset_settings to hook_reset once, when the static is first
  // initialised. The object is never deleted, so no destructor takes it away from a late caller at
  // exit.
  static SettingsState* state = (hook_reset(reset_settings), new SettingsState);
  return *state;
}

// Files a test named stay named; what was read from them goes.
void reset_settings() {
  SettingsState& s = settings_state();
  std::lock_guard<std::mutex> g(s.lock);
  s.loaded = false;
  // Pointers that setting() gave out for file values point into these strings, so they must not be
  // used after a reset.
  for (size_t i = 0; i < kSettingCount; ++i) s.user[i] = s.system[i] = FileValue{};
  s.warnings.clear();
}

// spec must point into kSettings itself, as the result of find_setting does: the pointer
// difference is the row number.
size_t index_of(const SettingSpec* spec) { return size_t(spec - kSettings); }

// The carriage return is dropped at the end only, so a file with CRLF line ends reads the same.
std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// A tab is spacing in a command or a connection string, not a control.
bool has_control(std::string_view v) {
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, are not negative
  // and thus below 0x20.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

bool whole_number(std::string_view v, long lo, long hi) {
  // Nine digits at most keep n within even a 32-bit long. A sign fails as a non-digit below, and
  // 65536 as a port fails only at the final range test.
  if (v.empty() || v.size() > 9) return false;
  long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= lo && n <= hi;
}

// Null when the value passes, else what is wrong with it.
const char* value_fault(SettingCheck check, const std::string& v) {
  if (check != SettingCheck::Any && has_control(v)) return "control characters in the value";
  switch (check) {
    case SettingCheck::Any: return nullptr;
    case SettingCheck::Text: return v.empty() ? "an empty value" : nullptr;
    case SettingCheck::Seconds: {
      // "inf" needs its own test because strtod reads it as infinity, which the bound of 1e9 below
      // turns away. "5s" fails because end stops at the s, and "nan" because d >= 0 is false for
      // it.
      if (v == "inf") return nullptr;
      char* end = nullptr;
      double d = std::strtod(v.c_str(), &end);
      bool ok = !v.empty() && end && *end == '\0' && d >= 0 && d < 1e9;
      return ok ? nullptr : "not a number of seconds from 0, nor inf";
    }
    case SettingCheck::Count:
      return whole_number(v, 1, 100000) ? nullptr : "not a whole number from 1 to 100000";
    case SettingCheck::HostPort: {
      // The last colon splits the value: "radio:4532" gives the host "radio" and port 4532, while
      // "radio:" fails on its empty port. Without a colon, substr(0, npos) takes the whole value
      // as the host.
      size_t colon = v.rfind(':');
      std::string_view host = std::string_view(v).substr(0, colon);
      bool ok = !host.empty() && host.find_first_of(" \t") == std::string_view::npos &&
                (colon == std::string::npos ||
                 whole_number(std::string_view(v).substr(colon + 1), 1, 65535));
      return ok ? nullptr : "not HOST or HOST:PORT (a port from 1 to 65535)";
    }
    case SettingCheck::Utc:
      return strcasecmp(v.c_str(), "utc") == 0 ? nullptr : "not utc";
  }
  return nullptr;
}

void warn(SettingsState& s, std::string text) {
  // Written out before the move below, which leaves text without its contents.
  platform::say(stderr, "qlog: %s\n", text.c_str());
  s.warnings.push_back(std::move(text));
}

// One pair of matching quotes around a value is not part of it: lines
// copied from a shell's start-up file read the same.
std::string unquoted(std::string v) {
  // The size test keeps a lone quote character from being taken as both ends of a pair.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Reads one file into values. A missing file is no file; one that holds a
// password and that others may read is refused whole.
void read_file(SettingsState& s, const std::string& path, FileValue* values) {
  if (path.empty()) return;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that a part of the path is not a folder, so the file is just as absent as with
    // ENOENT.
    if (errno != ENOENT && errno != ENOTDIR)
      warn(s, path + ": cannot be read (" + std::strerror(errno) + "); its settings are left out");
    return;
  }
  struct stat st {};
  // The open descriptor is examined, not the path, so the checks hold for the very file that is
  // read. The size limit also bounds the buffer allocated below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    close(fd);
    warn(s, path + ": not a settings file (a plain file of at most 64 KB); left out");
    return;
  }
  std::string text(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // A file that shrank since fstat ends here early; the resize below then drops the unread zero
    // bytes.
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  text.resize(got);

  // Values gather here first, so that refusing the file at the end leaves nothing of it in values.
  FileValue found[kSettingCount];
  bool password = false;
  int line_no = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = trimmed(std::string_view(text).substr(at, end - at));
    // A last line without a newline has end at text.size(), so at passes the size and the loop
    // stops.
    at = end + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    std::string where = path + ":" + std::to_string(line_no) + ": ";
    // The first = splits the line, so a value may hold more of them: QLOG_SERVER=host=db gives the
    // value "host=db".
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      warn(s, where + "not a NAME=value line; left out");
      continue;
    }
    std::string name = trimmed(std::string_view(line).substr(0, eq));
    const SettingSpec* spec = find_setting(name);
    if (spec == nullptr) {
      // The name is any text the file held, so it is cut to 40 bytes and its control characters
      // are masked before it is shown.
      std::string shown = name.substr(0, 40);
      for (char& c : shown)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
      warn(s, where + shown + " is not a setting; left out");
      continue;
    }
    // Quotes come off after the trimming, so blanks inside them stay part of the value.
    std::string value = unquoted(trimmed(std::string_view(line).substr(eq + 1)));
    if (const char* fault = value_fault(spec->check, value)) {
      warn(s, where + name + "=" + shown_setting(*spec, value) + ": " + fault + "; left out");
      continue;
    }
    // A secret value counts as holding a password when masking changes it.
    if (spec->secret && shown_setting(*spec, value) != value) password = true;
    // A later line for the same setting replaces the earlier one, its line number included.
    FileValue& f = found[index_of(spec)];
    f.set = true;
    f.value = value;
    f.line = line_no;
  }
  if (password && (st.st_mode & S_IROTH)) {
    warn(s, path + ": holds a password and others may read it: not read (chmod o-r " + path +
                 ", or better keep the password in ~/.pgpass)");
    return;
  }
  for (size_t i = 0; i < kSettingCount; ++i) values[i] = found[i];
}

std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable the result is
  // empty, which user_settings_file passes on and read_file takes as no file.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.config";
  return "";
}

void load_locked(SettingsState& s) {
  if (s.loaded) return;
  // Set before reading, so files that are missing or refused are not tried again, nor their
  // warnings repeated, until a reset.
  s.loaded = true;
  if (!s.files_given) {
    s.user_file = user_settings_file();
    s.system_file = system_settings_file();
  }
  read_file(s, s.user_file, s.user);
  read_file(s, s.system_file, s.system);
}

}  // namespace

const SettingSpec* find_setting(std::string_view name) {
  // The loop variable must stay a reference: the address returned has to lie in kSettings for
  // index_of to work.
  for (const SettingSpec& spec : kSettings)
    if (name == spec.name) return &spec;
  return nullptr;
}

// Takes no lock, because load_locked calls it with the mutex held and std::mutex cannot be locked
// twice by one thread.
std::string user_settings_file() {
  SettingsState& s = settings_state();
  if (s.files_given) return s.user_file;
  std::string home = config_home();
  return home.empty() ? "" : home + "/qlog/qlog.conf";
}

std::string system_settings_file() {
  SettingsState& s = settings_state();
  return s.files_given ? s.system_file : "/etc/qlog/qlog.conf";
}

void set_settings_files(const std::string& user, const std::string& system) {
  SettingsState& s = settings_state();
  // Must come before the guard below, since reset_settings locks the same mutex itself.
  reset_settings();
  std::lock_guard<std::mutex> g(s.lock);
  s.files_given = true;
  s.user_file = user;
  s.system_file = system;
}

void load_settings() {
  SettingsState& s = settings_state();
  std::lock_guard<std::mutex> g(s.lock);
  load_locked(s);
}

SettingValue setting_value(const char* name) {
  SettingValue out;
  // The environment is asked before the table, so a name that is not in kSettings can still have a
  // value here. A variable set to nothing counts as set and hides both files.
  if (const char* env = std::getenv(name)) {
    out.value = env;
    out.source = SettingSource::Environment;
    return out;
  }
  const SettingSpec* spec = find_setting(name);
  if (spec == nullptr) return out;
  SettingsState& s = settings_state();
  std::lock_guard<std::mutex> g(s.lock);
  load_locked(s);
  size_t i = index_of(spec);
  if (s.user[i].set) {
    // value points into the stored string and is not a copy; file is a copy of the path.
    out = {s.user[i].value.c_str(), SettingSource::UserFile, s.user_file, s.user[i].line};
  } else if (s.system[i].set) {
    out = {s.system[i].value.c_str(), SettingSource::SystemFile, s.system_file, s.system[i].line};
  }
  return out;
}

const char* setting(const char* name) { return setting_value(name).value; }

std::vector<std::string> settings_warnings() {
  SettingsState& s = settings_state();
  std::lock_guard<std::mutex> g(s.lock);
  load_locked(s);
  return s.warnings;
}

std::string shown_setting(const SettingSpec& spec, std::string_view value) {
  std::string out(value);
  if (spec.secret) {
    // A URI's user:password@ ...
    size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
      size_t start = scheme + 3;
      size_t at = out.find('@', start);
      size_t slash = out.find('/', start);
      if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "****");
      }
    }
    // ... and password=VALUE, as a keyword (quoted or not) or a URI parameter.
    for (size_t at = 0; (at = out.find("password", at)) != std::string::npos;) {
      bool starts = at == 0 || out[at - 1] == ' ' || out[at - 1] == '\t' || out[at - 1] == '?' ||
                    out[at - 1] == '&';
      size_t p = at + 8;
      while (p < out.size() && (out[p] == ' ' || out[p] == '\t')) ++p;
      // "password" counts as a key only at the start or after a blank, ? or &, and only with an =
      // after it, blanks allowed between. Otherwise the search goes on past the word.
      if (!starts || p >= out.size() || out[p] != '=') {
        at += 8;
        continue;
      }
      ++p;
      while (p < out.size() && (out[p] == ' ' || out[p] == '\t')) ++p;
      size_t end = p;
      if (end < out.size() && out[end] == '\'') {
        // Inside quotes a backslash skips the next character, so an escaped quote does not end the
        // value early.
        for (++end; end < out.size() && out[end] != '\''; ++end)
          if (out[end] == '\\') ++end;
        if (end < out.size()) ++end;
      } else {
        while (end < out.size() && out[end] != ' ' && out[end] != '\t' && out[end] != '&') ++end;
      }
      // A backslash as the last character carries end one or more past the size; this brings it
      // back.
      if (end > out.size()) end = out.size();
      out.replace(p, end - p, "****");
      // Goes on after the four asterisks, so a further password= in the same value is masked too.
      at = p + 4;
    }
  }
  for (char& c : out)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
  return out;
}

void print_settings(std::FILE* out) {
  // Loading first puts the warnings out before the first line of the listing is written.
  load_settings();
  std::string user = user_settings_file(), system = system_settings_file();
  platform::say(out, "# Settings: the environment, then %s, then %s.\n",
               user.empty() ? "(no user's file: neither XDG_CONFIG_HOME nor HOME is set)"
                            : user.c_str(),
               system.c_str());
  for (const SettingSpec& spec : kSettings) {
    SettingValue v = setting_value(spec.name);
    if (v.source == SettingSource::Unset) {
      platform::say(out, "# %s is unset (default: %s)\n", spec.name, spec.fallback);
      continue;
    }
    std::string shown = shown_setting(spec, v.value);
    if (v.source == SettingSource::Environment)
      platform::say(out, "%s=%s  # from the environment\n", spec.name, shown.c_str());
    else
      platform::say(out, "%s=%s  # from %s:%d\n", spec.name, shown.c_str(), v.file.c_str(), v.line);
  }
}

}  // namespace platform
