// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

std::string random_suffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8];
  ssize_t got;
  do {
    got = getrandom(bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got != ssize_t(sizeof bytes)) {
    // Never expected; the name need only be hard to guess, O_EXCL keeps it safe.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long x = (unsigned long long)(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ (unsigned long long)(getpid());
    for (unsigned char& b : bytes) b = (unsigned char)(x >>= 7);
  }
  std::string s = ".";
  // The size less one leaves out the terminator, so the remainder is taken by 62: byte 200 gives
  // index 14, 'O'.
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

// "logs/a" gives "logs", "/a" gives "/" and a bare name gives ".".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Fails with EEXIST when the name is taken, which create_new_file relies on to try another.
int create_exclusive(const std::string& path, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // The umask took bits the file must have (a group-shared log, a copy of one).
  if (fchmod(fd, mode & 07777) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    // close and unlink may change errno, so the cause of the failure is put back.
    errno = e;
    return -1;
  }
  return fd;
}

// Only a taken name is tried again, up to 100 times. path holds the last name tried even on
// failure.
int create_new_file(const std::string& prefix, mode_t mode, std::string& path) {
  for (int tries = 0; tries < 100; tries++) {
    path = prefix + random_suffix();
    int fd = create_exclusive(path, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool create_private_folder(const std::string& prefix, std::string& path) {
  for (int tries = 0; tries < 100; tries++) {
    path = prefix + random_suffix();
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Clears one level only: a subfolder cannot be unlinked, so it and the folder remain, and no error
// is reported.
void remove_private_folder(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((path + "/" + name).c_str());
    }
    closedir(d);
  }
  ::rmdir(path.c_str());
}

mode_t default_file_mode() {
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

mode_t replacement_mode(const std::string& target) {
  struct stat st;
  // lstat looks at a link itself, so a link gets the default mode.
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return default_file_mode();
}

void sync_folder_of(const std::string& path) {
  int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
}

// Regular targets are written to a temporary file beside them, on the same file system as rename
// needs. An empty temp_ means the bytes go straight to the target.
std::FILE* Replacement::open(const std::string& target) {
  abandon();
  target_ = target;
  struct stat st;
  int fd;
  const bool there = stat(target.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  if (there && !S_ISREG(st.st_mode)) {
    // Nothing is created here: a device or pipe takes the bytes as they come.
    do {
      fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  } else {
    fd = create_new_file(target, replacement_mode(target), temp_);
  }
  if (fd < 0) {
    // create_new_file leaves the name it tried; unlinking that later could remove a file not
    // created here.
    temp_.clear();
    return nullptr;
  }
  f_ = fdopen(fd, "w");
  if (!f_) {
    int e = errno;
    ::close(fd);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    errno = e;
  }
  return f_;
}

// The order matters: the data is flushed, synced and closed before rename puts it under the
// target's name, and the folder is synced last. e keeps the first error for errno.
bool Replacement::commit() {
  if (!f_) return false;
  bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
  int e = errno;
  if (ok && !temp_.empty() && fsync(fileno(f_)) != 0) ok = false, e = errno;
  if (std::fclose(f_) != 0 && ok) ok = false, e = errno;
  f_ = nullptr;
  if (!temp_.empty()) {
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = false, e = errno;
    if (ok) sync_folder_of(target_);
    else ::unlink(temp_.c_str());
    temp_.clear();
  }
  errno = e;
  return ok;
}

// Leaves a regular target as it was; bytes already sent to a device or pipe cannot be taken back.
void Replacement::abandon() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace platform
