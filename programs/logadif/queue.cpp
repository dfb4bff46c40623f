// SPDX-License-Identifier: MIT
#include "programs/logadif/queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace logadif {

namespace {

// A header of the magic and the offset of the oldest contact not yet
// written; then each contact as length, tag and checksum (little-endian
// 32-bit numbers) and its text.
constexpr char kMagic[8] = {'Q', 'L', 'O', 'G', 'Q', 'U', 'E', '1'};
constexpr uint64_t kHeader = 16;
constexpr size_t kEntryHead = 12;
constexpr uint32_t kMaxText = 1u << 20;

uint32_t checksum(const char* p, size_t n) {
  uint32_t h = 2166136261u;   // FNV-1a
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 16777619u;
  return h;
}

void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
uint32_t get32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}

bool read_all(int fd, char* buf, size_t n, uint64_t at) {
  while (n > 0) {
    ssize_t r = pread(fd, buf, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
    at += static_cast<uint64_t>(r);
  }
  return true;
}

bool write_all(int fd, const char* buf, size_t n, uint64_t at) {
  while (n > 0) {
    ssize_t r = pwrite(fd, buf, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = ENOSPC;
      return false;
    }
    buf += r;
    n -= static_cast<size_t>(r);
    at += static_cast<uint64_t>(r);
  }
  return true;
}

}  // namespace

bool ContactQueue::open(const std::string& path, std::string& error) {
  close();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? path + " is in use by another logadif listen in this folder"
                                 : "cannot lock " + path + ": " + strerror(errno);
    ::close(fd);
    return false;
  }
  struct stat st {};
  fstat(fd, &st);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  char head[kHeader] = {};
  uint64_t at = kHeader;
  if (size == 0) {
    memcpy(head, kMagic, sizeof kMagic);
    put32(head + 8, kHeader);
    if (!write_all(fd, head, sizeof head, 0) || fdatasync(fd) != 0) {
      error = "cannot write " + path + ": " + strerror(errno);
      ::close(fd);
      return false;
    }
    size = kHeader;
  } else if (size < kHeader || !read_all(fd, head, sizeof head, 0) || memcmp(head, kMagic, sizeof kMagic) != 0) {
    error = path + " is not a queue of logadif listen: move it away";
    ::close(fd);
    return false;
  } else {
    at = get32(head + 8) | uint64_t{get32(head + 12)} << 32;
    if (at < kHeader) at = kHeader;
  }
  // A queue emptied and cut just before its header was set: nothing waits.
  bool past_end = at > size;
  if (past_end) at = size;
  std::vector<Entry> entries;
  std::string text;
  while (at + kEntryHead <= size) {
    char eh[kEntryHead];
    if (!read_all(fd, eh, sizeof eh, at)) break;
    Entry e{at + kEntryHead, get32(eh), get32(eh + 4), get32(eh + 8)};
    if (e.length > kMaxText || e.offset + e.length > size) break;
    text.resize(e.length);
    if (!read_all(fd, text.data(), e.length, e.offset) || checksum(text.data(), e.length) != e.sum) break;
    entries.push_back(e);
    at = e.offset + e.length;
  }
  // What follows the last whole contact is a write cut short: never acknowledged.
  if (at < size && ftruncate(fd, static_cast<off_t>(at)) != 0) {
    error = "cannot mend " + path + ": " + strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  end_ = at;
  entries_ = std::move(entries);
  if (past_end && !set_head(at, error)) {
    close();
    return false;
  }
  return true;
}

void ContactQueue::close() {
  if (fd_ < 0) return;
  if (entries_.empty()) unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  entries_.clear();
}

bool ContactQueue::append(const std::vector<QueuedContact>& contacts, std::string& error) {
  if (contacts.empty()) return true;
  std::string buf;
  std::vector<Entry> added;
  uint64_t at = end_;
  for (const QueuedContact& c : contacts) {
    uint32_t n = static_cast<uint32_t>(c.text.size() < kMaxText ? c.text.size() : kMaxText);
    char eh[kEntryHead];
    uint32_t sum = checksum(c.text.data(), n);
    put32(eh, n);
    put32(eh + 4, c.tag);
    put32(eh + 8, sum);
    buf.append(eh, sizeof eh);
    buf.append(c.text.data(), n);
    added.push_back({at + kEntryHead, n, c.tag, sum});
    at += kEntryHead + n;
  }
  if (!write_all(fd_, buf.data(), buf.size(), end_) || fdatasync(fd_) != 0) {
    error = "cannot write " + path_ + ": " + strerror(errno);
    if (ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
      // The header still ends the queue where it did; the tail is cut at the next open.
    }
    return false;
  }
  end_ = at;
  entries_.insert(entries_.end(), added.begin(), added.end());
  return true;
}

bool ContactQueue::at(size_t i, QueuedContact& out, std::string& error) const {
  if (i >= entries_.size()) {
    error = "no such contact in " + path_;
    return false;
  }
  const Entry& e = entries_[i];
  out.tag = e.tag;
  out.text.resize(e.length);
  if (!read_all(fd_, out.text.data(), e.length, e.offset)) {
    error = "cannot read " + path_ + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool ContactQueue::set_head(uint64_t head, std::string& error) {
  char h[8];
  put32(h, static_cast<uint32_t>(head));
  put32(h + 4, static_cast<uint32_t>(head >> 32));
  if (!write_all(fd_, h, sizeof h, 8) || fdatasync(fd_) != 0) {
    error = "cannot write " + path_ + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool ContactQueue::written(size_t n, std::string& error) {
  if (n == 0) return true;
  if (n > entries_.size()) n = entries_.size();
  bool all = n == entries_.size();
  uint64_t head = all ? end_ : entries_[n].offset - kEntryHead;
  if (!set_head(head, error)) return false;
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(n));
  // Empty: the file starts again from its header.
  if (all && ftruncate(fd_, static_cast<off_t>(kHeader)) == 0) {
    end_ = kHeader;
    set_head(kHeader, error);
  }
  return true;
}

}  // namespace logadif
