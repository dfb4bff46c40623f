// SPDX-License-Identifier: MIT
// New files in folders other users may write (a shared log folder, /tmp):
// never a name someone else made, never through a symlink, the final mode
// from the first byte. Every temporary file, and every file written in
// place of another (reports, exports, backups, new logs), is made here.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace platform {

// Creates path with O_CREAT|O_EXCL|O_NOFOLLOW (a file or symlink already
// there is never opened: EEXIST) and gives it mode before anything is
// written, whatever the umask. The descriptor is O_RDWR|O_CLOEXEC; -1 with
// errno on failure.
int create_exclusive(const std::string& path, mode_t mode);

// The same under a random name: prefix followed by ".XXXXXXXX" (letters and
// digits), tried again under another name when taken. path gets the name.
int create_new_file(const std::string& prefix, mode_t mode, std::string& path);

// A folder of a random name (prefix + ".XXXXXXXX"), mode 0700: no one else
// can make a name in it, so a program that makes files of predictable names
// beside the one it is given (SQLite's journals) is safe in there. False
// with errno.
bool create_private_folder(const std::string& prefix, std::string& path);
// Removes such a folder with the files left in it.
void remove_private_folder(const std::string& path);

// 0666 less the umask: the mode of a new file an operator makes.
mode_t default_file_mode();
// The mode for a file written in place of target: that of the regular file
// there now (its permission bits), else the default.
mode_t replacement_mode(const std::string& target);

// Syncs the folder that holds path, so that a rename or link in it lasts.
void sync_folder_of(const std::string& path);

// A file written whole in place of target: into a new file beside it, which
// takes target's name only when commit() succeeds. A symlink at target is
// replaced, never followed; an existing file keeps its mode. A target that
// is a device or a pipe (a terminal, /dev/null, a FIFO) is written as it is.
class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() { abandon(); }

  // The stream to write; null with errno when it cannot be made.
  std::FILE* open(const std::string& target);
  std::FILE* stream() const { return f_; }
  // True while a new file is written (false for a device or pipe).
  bool replacing() const { return !temp_.empty(); }
  // Flushes, syncs and closes the stream, then renames it over target.
  // False with errno when any of that failed: target is then as it was.
  bool commit();
  // Drops what was written (a device has had it already).
  void abandon();

 private:
  std::FILE* f_ = nullptr;
  std::string target_, temp_;  // temp_ empty: written in place
};

}  // namespace platform
