// SPDX-License-Identifier: MIT
// logadif cty [--force] FILE: checks a country file the operator downloaded
// and installs it as cty.dat in the log folder, whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/settings.h"
#include "platform/visible.h"
#include "programs/logadif/logadif.h"
#include "qso/cty.h"

namespace logadif {

namespace {

bool read_all(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Writes text beside target under another name, then renames it over
// target, so that a reader never sees half a file.
bool install(const std::string& text, const char* target, std::FILE* err) {
  std::string temp = std::string(target) + ".tmp" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    platform::say(err, "logadif: cannot write %s: %s\n", temp.c_str(), std::strerror(errno));
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  bool ok = done == text.size() && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) ok = false, saved = errno;
  if (ok && std::rename(temp.c_str(), target) != 0) ok = false, saved = errno;
  if (!ok) {
    unlink(temp.c_str());
    platform::say(err, "logadif: cannot write %s: %s; the country file in use was left as it was\n",
                 target, std::strerror(saved));
  }
  return ok;
}

std::set<std::string> names(const cty::CountryFile& f) {
  std::set<std::string> out;
  for (size_t i = 0; i < f.entity_count(); ++i) out.insert(f.entity(i).name);
  return out;
}

}  // namespace

int cty_command(const recmgr::Place&, const std::vector<std::string>& args, std::FILE*, std::FILE* out,
                std::FILE* err) {
  bool force = false;
  std::string file;
  for (const std::string& a : args) {
    if (a == "--force") {
      force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      platform::say(err, "logadif: cty has no option %s\n", a.c_str());
      return kFailed;
    } else if (!file.empty()) {
      std::fputs("logadif: cty installs one FILE\n", err);
      return kFailed;
    } else {
      file = a;
    }
  }
  if (file.empty()) {
    std::fputs("logadif: cty needs the FILE to install (a cty.dat you downloaded)\n", err);
    return kFailed;
  }

  std::string text;
  if (!read_all(file, text)) {
    platform::say(err, "logadif: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
    return kFailed;
  }
  cty::CountryFile fresh;
  std::string error;
  if (!fresh.parse(text, file, error)) {
    platform::say(err, "logadif: %s\nlogadif: not installed; the country file in use was left as it was\n",
                 error.c_str());
    return kFailed;
  }

  // What it replaces: the log folder's copy, else whichever is in use.
  std::string current;
  struct stat now_st, new_st;
  if (stat(cty::kLogFolderFile, &now_st) == 0) {
    if (read_all(cty::kLogFolderFile, current) && current == text) {
      platform::say(out, "logadif: %s is already the log folder's cty.dat\n", file.c_str());
      return kDone;
    }
    if (stat(file.c_str(), &new_st) == 0 && new_st.st_mtime < now_st.st_mtime && !force) {
      platform::say(err,
                   "logadif: %s is older than the log folder's cty.dat; give --force to "
                   "install it all the same\n",
                   file.c_str());
      return kFailed;
    }
  }
  cty::CountryFile old;
  std::string used;
  bool have_old = cty::load_default(old, used, error);

  if (!install(text, cty::kLogFolderFile, err)) return kFailed;
  platform::say(out, "logadif: %s installed as cty.dat: %zu entities, %zu prefixes, %zu exact calls\n",
               file.c_str(), fresh.entity_count(), fresh.prefix_count(), fresh.call_count());
  if (have_old) {
    std::set<std::string> before = names(old), after = names(fresh);
    for (const std::string& n : after)
      if (!before.count(n)) platform::say(out, "  new entity: %s\n", n.c_str());
    for (const std::string& n : before)
      if (!after.count(n)) platform::say(out, "  no longer listed: %s\n", n.c_str());
    platform::say(out, "  it replaces %s (%zu prefixes, %zu exact calls)\n", used.c_str(),
                 old.prefix_count(), old.call_count());
  }
  const char* setting = platform::setting("QLOG_CTY");
  if (setting && *setting)
    platform::say(err, "logadif: note: QLOG_CTY names %s, which the programs read first\n", setting);
  return kDone;
}

}  // namespace logadif
