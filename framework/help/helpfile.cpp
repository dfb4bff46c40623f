// SPDX-License-Identifier: MIT
#include "framework/help/helpfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "framework/data/datafile.h"
#include "framework/help/recfile.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/files.h"
#include "platform/state_reset.h"

namespace help {

const HelpSetup kDefaultSetup = {{12, 1, 80, 12, 0, 1}, 1, 0, 4};

HelpFileState& helpfile() {
  static HelpFileState s =
      (platform::hook_reset([] { helpfile() = HelpFileState{}; }), HelpFileState{});
  return s;
}

namespace {

constexpr char kFormFeed = '\f';
constexpr int kHeaderSize = 40;
constexpr int kIndexRecord = 6;
constexpr int kBufferSize = kHelpTextMax + 1;  // text and its form feed
constexpr int kMaxHelpNumber = 10922;          // the last record below 64 KB
// An entry's place is held as a signed 32-bit offset: a help file grows to
// 2 GB, and an entry that would start past that is refused, never wrapped.
constexpr long kMaxPlace = 0x7FFFFFFF;

bool place_fits(long place) {
  if (place >= 0 && place <= kMaxPlace) return true;
  data::show_message("Help File Full - Over 2 GB, Compact or Split It");
  return false;
}
// An entry's length, its form feed included, is held in 16 bits (read
// unsigned): a longer entry is refused, never wrapped into a wrong length.
constexpr long kMaxLength = 0xFFFF;

bool length_fits(long length, long number) {
  if (length >= 0 && length <= kMaxLength) return true;
  data::show_message("Help Entry %ld Over 65,535 Bytes - Split It", number);
  return false;
}
constexpr const char* kScratch = "txtedit.txt";
constexpr const char* kScratchBackup = "txtedit.bak";

// Field widths of the entry header, in HelpSetup member order.
constexpr int kFieldWidth[9] = {2, 2, 2, 2, 1, 1, 1, 1, 1};

int16_t* member(HelpSetup& s, int i) {
  int16_t* m[9] = {&s.row, &s.column, &s.width, &s.height, &s.frame_style,
                   &s.frame_attr, &s.text_attr, &s.spare, &s.tab_width};
  return m[i];
}

// Lengths are stored as 16 bits; a hand-made index may hold any of them.
int entry_length(const HelpIndex& e) { return static_cast<uint16_t>(e.length); }

void name_of(char* out, size_t size, const char* base, const char* ext) {
  std::snprintf(out, size, "%s%s", base, ext);
}

void fault_point(const char* call) {
  if (helpfile().fault_hook != nullptr) helpfile().fault_hook(call);
}

bool full_read(int fd, void* buf, size_t n, size_t* got_out = nullptr) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (got_out) *got_out = got;
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  if (got_out) *got_out = got;
  return got == n;
}

bool full_write(int fd, const void* buf, size_t n) {
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

void encode_index(const HelpIndex& e, uint8_t rec[6]) {
  auto off = static_cast<uint32_t>(e.offset);
  auto len = static_cast<uint16_t>(e.length);
  rec[0] = off & 0xff;
  rec[1] = (off >> 8) & 0xff;
  rec[2] = (off >> 16) & 0xff;
  rec[3] = (off >> 24) & 0xff;
  rec[4] = len & 0xff;
  rec[5] = len >> 8;
}

HelpIndex decode_index(const uint8_t rec[6]) {
  uint32_t off = rec[0] | (rec[1] << 8) | (rec[2] << 16) | (static_cast<uint32_t>(rec[3]) << 24);
  return HelpIndex{static_cast<int32_t>(off), static_cast<int16_t>(rec[4] | (rec[5] << 8))};
}

bool entry_in(int index_handle, int n) {
  if (n < 0 || n > kMaxHelpNumber) return false;
  long size = fsize(index_handle);
  return size >= 0 && static_cast<long>(n) * kIndexRecord < size;
}

int read_hdr_from(int handle, const HelpIndex& entry) {
  HelpFileState& h = helpfile();
  h.setup = HelpSetup{};
  if (entry.offset < 0 || fsize(handle) <= entry.offset) {
    data::show_message("read_hdr() : help does not exist");
    return 0;
  }
  if (::lseek(handle, entry.offset, SEEK_SET) < 0) {
    data::show_message("read_hdr() : Seek failed (%d)", errno);
    return 0;
  }
  char bytes[kHeaderSize];
  if (!full_read(handle, bytes, sizeof bytes)) {
    data::show_message("read_hdr() : Read failed (%d)", errno);
    return 0;
  }
  decode_header(bytes, &h.setup);
  return 1;
}

int write_hdr_to(int handle, const HelpIndex& entry) {
  char bytes[kHeaderSize];
  encode_header(helpfile().setup, bytes);
  if (::lseek(handle, entry.offset, SEEK_SET) < 0) {
    data::show_message("write_hdr() : Seek failed (%d)", errno);
    return 0;
  }
  if (!full_write(handle, bytes, sizeof bytes)) {
    data::show_message("read_hdr() : Write failed (%d)", errno);
    return 0;
  }
  return 1;
}

int write_help_to(int handle, const HelpIndex& entry) {
  if (::lseek(handle, static_cast<off_t>(entry.offset) + kHeaderSize, SEEK_SET) < 0) {
    data::show_message("write_help() : Seek failed (%d)", errno);
    return 0;
  }
  // Never more than the buffer holds.
  int n = entry_length(entry);
  if (n > kBufferSize) n = kBufferSize;
  if (n == 0 || !full_write(handle, helpfile().text, static_cast<size_t>(n))) {
    data::show_message("read_write() : Write failed (%d)", errno);
    return 0;
  }
  return 1;
}

// One entry, header and text, copied as they stand; the copy's length is
// what was read, as read_help does.
bool copy_entry(int from, int to, const HelpIndex& old, HelpIndex* copy) {
  if (old.offset < 0 || fsize(from) <= old.offset) {
    data::show_message("read_hdr() : help does not exist");
    return false;
  }
  if (::lseek(from, old.offset, SEEK_SET) < 0) {
    data::show_message("read_hdr() : Seek failed (%d)", errno);
    return false;
  }
  if (::lseek(to, copy->offset, SEEK_SET) < 0) {
    data::show_message("write_hdr() : Seek failed (%d)", errno);
    return false;
  }
  char header[kHeaderSize];
  if (!full_read(from, header, sizeof header)) {
    data::show_message("read_hdr() : Read failed (%d)", errno);
    return false;
  }
  fault_point("write");
  if (!full_write(to, header, sizeof header)) {
    data::show_message("read_hdr() : Write failed (%d)", errno);
    return false;
  }
  int left = entry_length(old);
  int copied = 0;
  char chunk[4096];
  while (left > 0) {
    size_t want = left < static_cast<int>(sizeof chunk) ? static_cast<size_t>(left) : sizeof chunk;
    size_t got = 0;
    errno = 0;
    bool ok = full_read(from, chunk, want, &got);
    if (!ok && errno != 0) {
      data::show_message("read_help() : Read failed (%d)", errno);
      return false;
    }
    if (got > 0) fault_point("write");
    if (got > 0 && !full_write(to, chunk, got)) {
      data::show_message("read_write() : Write failed (%d)", errno);
      return false;
    }
    copied += static_cast<int>(got);
    left -= static_cast<int>(got);
    if (got < want) break;  // a short last text: keep what is there
  }
  if (copied == 0) {
    data::show_message("read_help() : Read failed (%d)", errno);
    return false;
  }
  copy->length = static_cast<int16_t>(copied);
  return true;
}

void remove_file(const char* path) { ::unlink(path); }

bool sync_dir() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The old pair stays as it is until the new pair is complete on disk; a
// rename then replaces each file whole.
bool compact(const char* base) {
  char hlp[32], ndx[32], ohf[32], onf[32];
  name_of(hlp, sizeof hlp, base, ".hlp");
  name_of(ndx, sizeof ndx, base, ".ndx");
  name_of(ohf, sizeof ohf, base, ".ohf");
  name_of(onf, sizeof onf, base, ".onf");

  HelpFileState& h = helpfile();
  fault_point("open");
  int old_index = rf_open(ndx, 3, kIndexRecord, nullptr);
  fault_point("open");
  int old_help = rf_open(hlp, 3, kHeaderSize, nullptr);
  // Leftovers of an earlier run go; the new pair is made new, with the
  // help file's mode, so that nothing planted under those names is written.
  remove_file(onf);
  remove_file(ohf);
  const unsigned mode = platform::replacement_mode(hlp);
  fault_point("open");
  int new_index = rf_create_new(onf, kIndexRecord, mode);
  fault_point("open");
  int new_help = rf_create_new(ohf, kHeaderSize, mode);
  bool ok = old_index >= 0 && old_help >= 0 && new_index >= 0 && new_help >= 0;
  if (ok) {
    uint8_t rec[kIndexRecord] = {};
    fault_point("write");
    rf_write(new_index, 0, rec);
    for (int n = 1; ok && entry_in(old_index, n); ++n) {
      uint8_t old_rec[kIndexRecord];
      rf_read(old_index, n, old_rec);
      HelpIndex old = decode_index(old_rec);
      long place = fsize(new_help);
      HelpIndex copy{static_cast<int32_t>(place), 0};
      ok = place >= 0 && place_fits(place) && copy_entry(old_help, new_help, old, &copy);
      if (ok) {
        encode_index(copy, rec);
        fault_point("write");
        rf_write(new_index, n, rec);
      }
    }
  }
  if (ok) fault_point("fsync");
  if (ok) ok = ::fsync(new_help) == 0;
  if (ok) fault_point("fsync");
  if (ok) ok = ::fsync(new_index) == 0;
  for (int fd : {old_index, old_help, new_index, new_help}) {
    fault_point("close");
    rf_close(fd);
  }
  // The help file first: a stop between the two renames leaves only the
  // new index behind, which help_open then puts in place.
  if (ok) fault_point("rename");
  if (ok) ok = ::rename(ohf, hlp) == 0;
  if (ok) {
    fault_point("rename");
    ::rename(onf, ndx);
    fault_point("fsync");
    sync_dir();
    h.edit_counter = 0;
    return true;
  }
  remove_file(onf);
  remove_file(ohf);
  return false;
}

// An index of whole records, its header at least.
bool index_readable(int index_fd) {
  struct stat st;
  return ::fstat(index_fd, &st) == 0 && st.st_size >= kIndexRecord && st.st_size % kIndexRecord == 0;
}

// A new index left by a stopped compaction is put in place only when every
// entry lies whole in the help file and ends in its form feed: a compaction
// stopped before its help file was renamed leaves one that points into the
// wrong file, or an empty one.
bool index_fits(const char* index_path, const char* help_path) {
  int ifd = ::open(index_path, O_RDONLY | O_CLOEXEC);
  int hfd = ::open(help_path, O_RDONLY | O_CLOEXEC);
  struct stat hs;
  bool ok = ifd >= 0 && hfd >= 0 && ::fstat(hfd, &hs) == 0 && index_readable(ifd);
  uint8_t rec[kIndexRecord];
  for (off_t at = kIndexRecord; ok && ::pread(ifd, rec, sizeof rec, at) == kIndexRecord; at += kIndexRecord) {
    HelpIndex e = decode_index(rec);
    long end = static_cast<long>(static_cast<uint32_t>(e.offset)) + kHeaderSize + entry_length(e);
    char last = 0;
    ok = entry_length(e) > 0 && end <= hs.st_size && ::pread(hfd, &last, 1, end - 1) == 1 &&
         last == kFormFeed;
  }
  if (ifd >= 0) ::close(ifd);
  if (hfd >= 0) ::close(hfd);
  return ok;
}

// The scratch file goes to the editor with LF line ends.
bool write_lf(int fd, const char* text, int n) {
  char out[kBufferSize];
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') continue;
    out[k++] = text[i];
  }
  return full_write(fd, out, static_cast<size_t>(k));
}

}  // namespace

void decode_header(const char bytes[40], HelpSetup* out) {
  int pos = 0;
  for (int i = 0; i < 9; ++i) {
    int value = 0, scale = 1;
    for (int j = kFieldWidth[i] - 1; j >= 0; --j) {
      char c = bytes[pos + j];
      int digit = (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - '0';
      value += digit * scale;
      scale *= 16;
    }
    *member(*out, i) = static_cast<int16_t>(value);
    pos += kFieldWidth[i];
  }
}

void encode_header(const HelpSetup& s, char bytes[40]) {
  std::memset(bytes, '0', kHeaderSize);
  HelpSetup copy = s;
  int pos = 0;
  for (int i = 0; i < 9; ++i) {
    // A value that does not fit its field keeps its low digits.
    int w = kFieldWidth[i];
    int value = *member(copy, i) & (w == 2 ? 0xff : 0x0f);
    char digits[4];
    std::snprintf(digits, sizeof digits, w == 2 ? "%02x" : "%01x", value);
    std::memcpy(bytes + pos, digits, static_cast<size_t>(w));
    pos += w;
  }
}

void hold_on_screen(HelpSetup* s) {
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
  const int lines = screen::kWindowLines, columns = screen::kScreenColumns;
  s->height = static_cast<int16_t>(clamp(s->height, 4, lines - 1));
  s->width = static_cast<int16_t>(clamp(s->width, 10, columns));
  s->row = static_cast<int16_t>(clamp(s->row, 1, lines - s->height));
  s->column = static_cast<int16_t>(clamp(s->column, 1, columns + 1 - s->width));
  if (s->frame_style < 0 || s->frame_style >= screen::kBoxStyles) s->frame_style = kDefaultSetup.frame_style;
  if (s->frame_attr < 0 || s->frame_attr > 15) s->frame_attr = kDefaultSetup.frame_attr;
  if (s->text_attr < 0 || s->text_attr > 15) s->text_attr = kDefaultSetup.text_attr;
}

long fsize(int handle) {
  struct stat st;
  if (handle < 0 || ::fstat(handle, &st) != 0) {
    data::show_message("fsize() : Error getting status on index file");
    return -1;
  }
  return static_cast<long>(st.st_size);
}

int help_count() {
  long size = fsize(helpfile().index_handle);
  if (size < 0) return -1;
  return static_cast<int>(size / kIndexRecord - 1);
}

int read_index_hdr() {
  uint8_t rec[kIndexRecord];
  rf_read(helpfile().index_handle, 0, rec);
  helpfile().edit_counter = static_cast<int16_t>(rec[4] | (rec[5] << 8));
  return 1;
}

int write_index_hdr() {
  auto counter = static_cast<uint16_t>(helpfile().edit_counter);
  uint8_t rec[kIndexRecord] = {0, 0, 0, 0, static_cast<uint8_t>(counter & 0xff),
                               static_cast<uint8_t>(counter >> 8)};
  rf_write(helpfile().index_handle, 0, rec);
  return 1;
}

int read_index(int n) {
  HelpFileState& h = helpfile();
  if (!entry_in(h.index_handle, n)) return 0;
  uint8_t rec[kIndexRecord];
  rf_read(h.index_handle, n, rec);
  h.current = decode_index(rec);
  return 1;
}

int write_index(int n) {
  uint8_t rec[kIndexRecord];
  encode_index(helpfile().current, rec);
  rf_write(helpfile().index_handle, n, rec);
  return 1;
}

int read_hdr(const HelpIndex& entry) { return read_hdr_from(helpfile().help_handle, entry); }

int write_hdr(const HelpIndex& entry) { return write_hdr_to(helpfile().help_handle, entry); }

int read_help(HelpIndex& entry) {
  HelpFileState& h = helpfile();
  h.text[0] = kFormFeed;
  if (entry.offset < 0 || fsize(h.help_handle) <= entry.offset) {
    data::show_message("read_help() : help does not exist");
    return 0;
  }
  if (::lseek(h.help_handle, static_cast<off_t>(entry.offset) + kHeaderSize, SEEK_SET) < 0) {
    data::show_message("read_help() : Seek failed (%d)", errno);
    return 0;
  }
  int n = entry_length(entry);
  if (n > kHelpTextMax) {
    data::show_message("cannot read more than %d bytes, read truncated", kHelpTextMax);
    n = kHelpTextMax;
  }
  size_t got = 0;
  errno = 0;
  full_read(h.help_handle, h.text, static_cast<size_t>(n), &got);
  if (got == 0) {
    h.text[0] = kFormFeed;
    data::show_message("read_help() : Read failed (%d)", errno);
    return 0;
  }
  // A cut or damaged text still ends in a form feed in memory, so that
  // nothing reads past it and an edit hands the whole of it to the editor.
  if (h.text[got - 1] != kFormFeed) h.text[got] = kFormFeed;
  entry.length = static_cast<int16_t>(got);
  return 1;
}

int write_help(const HelpIndex& entry) { return write_help_to(helpfile().help_handle, entry); }

int help_open(const char* base, int n) {
  HelpFileState& h = helpfile();
  char hlp[32], ndx[32], ohf[32], onf[32];
  name_of(hlp, sizeof hlp, base, ".hlp");
  name_of(ndx, sizeof ndx, base, ".ndx");
  name_of(ohf, sizeof ohf, base, ".ohf");
  name_of(onf, sizeof onf, base, ".onf");
  // A compaction stopped between its two renames: finish it. A new index
  // without its help file beside it is put in place only when it belongs
  // to the help file; else it is dropped and the old pair kept.
  if (::access(onf, F_OK) == 0 && ::access(ohf, F_OK) != 0) {
    if (!index_fits(onf, hlp) || ::rename(onf, ndx) != 0) remove_file(onf);
  }

  h.help_handle = rf_open(hlp, 1, kHeaderSize, nullptr);
  if (h.help_handle < 0) {
    if (help_error_line(0) != screen::key::F10) return 0;
    h.help_handle = rf_open(hlp, 2, kHeaderSize, nullptr);
    if (h.help_handle < 0) {
      help_error_line(1);
      return 0;
    }
    remove_file(ndx);
    h.index_handle = rf_open(ndx, 2, kIndexRecord, nullptr);
    if (h.index_handle >= 0) {
      write_index_hdr();
      extend_index(n);
      return 1;
    }
  } else {
    h.index_handle = rf_open(ndx, 1, kIndexRecord, nullptr);
    if (h.index_handle >= 0 && index_readable(h.index_handle)) return 1;
    // Missing, empty or cut short: built again from the help file.
    if (h.index_handle < 0) h.index_handle = rf_open(ndx, 2, kIndexRecord, nullptr);
    if (h.index_handle >= 0 && ::ftruncate(h.index_handle, 0) == 0) return build_index();
    rf_close(h.index_handle);
    h.index_handle = -1;
  }
  rf_close(h.help_handle);
  h.help_handle = -1;
  help_error_line(1);
  return 0;
}

int help_close(const char* base) {
  HelpFileState& h = helpfile();
  if (h.index_handle >= 0) read_index_hdr();
  rf_close(h.help_handle);
  rf_close(h.index_handle);
  h.help_handle = h.index_handle = -1;
  if (h.edit_counter <= 40) return 1;
  compact(base);
  return 1;
}

int build_index() {
  HelpFileState& h = helpfile();
  screen::open_window(9, 24, 5, 32);
  screen::fill_rect(1, 1, 2, 5, 32);
  screen::frame_window(3, 2);
  screen::print_at(3, 4, 6, "Building help index . . . ");
  screen::refresh_screen();

  h.edit_counter = 0;
  write_index_hdr();
  long offset = 0;
  long count = 0;
  int record = 0;
  long pos = kHeaderSize;
  if (::lseek(h.help_handle, pos, SEEK_SET) >= 0) {
    char buf[4096];
    long skip = 0;  // bytes of the next header still to pass over
    bool full = false;
    while (!full) {
      ssize_t got = ::read(h.help_handle, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i, ++pos) {
        if (skip > 0) {
          --skip;
          continue;
        }
        if (buf[i] == kFormFeed) {
          // The index holds the entries before one that does not fit.
          if (!place_fits(offset) || !length_fits(count + 1, record + 1)) {
            full = true;
            break;
          }
          HelpIndex e{static_cast<int32_t>(offset), static_cast<int16_t>(static_cast<uint16_t>(count + 1))};
          uint8_t rec[kIndexRecord];
          encode_index(e, rec);
          rf_write(h.index_handle, ++record, rec);
          offset = pos + 1;
          skip = kHeaderSize;
          count = 0;
        } else {
          ++count;
        }
      }
    }
  }
  screen::close_window();
  return 1;
}

int extend_index(int n) {
  HelpFileState& h = helpfile();
  int i = help_count();
  if (i < 0) return 0;
  if (n > kMaxHelpNumber) return 0;
  h.setup = kDefaultSetup;
  h.text[0] = '\r';
  h.text[1] = '\n';
  h.text[2] = kFormFeed;
  while (i < n) {
    ++i;
    long end = fsize(h.help_handle);
    if (end < 0 || !place_fits(end)) return 0;
    h.current = HelpIndex{static_cast<int32_t>(end), 3};
    write_index(i);
    if (!write_hdr(h.current) || !write_help(h.current)) return 0;
  }
  return 1;
}

// The scratch file lies in the log folder, which others may write: it is
// made new (a name or symlink planted there is never opened) and private to
// the operator, and read back only as a plain file.
void write_scratch(const char* path, int length) {
  int fd = platform::create_exclusive(path, 0600);
  if (fd < 0) {
    data::show_message("Cannot make %s: %s", path, std::strerror(errno));
    return;
  }
  if (length > 1) {
    if (length > kBufferSize) length = kBufferSize;
    write_lf(fd, helpfile().text, length - 1);
  }
  ::close(fd);
}

int read_scratch(const char* path) {
  HelpFileState& h = helpfile();
  int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  long size = fsize(fd);
  int length = 0;
  if (size >= 0) {
    // LF line ends come back as CR LF; the limit counts the stored bytes.
    long stored = 0;
    char prev = 0;
    char buf[4096];
    if (::lseek(fd, 0, SEEK_SET) == 0) {
      while (true) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
          char c = buf[i];
          if (c == '\n' && prev != '\r') {
            if (length < kHelpTextMax) h.text[length++] = '\r';
            ++stored;
          }
          if (length < kHelpTextMax) h.text[length++] = c;
          ++stored;
          prev = c;
        }
      }
    }
    if (stored > kHelpTextMax)
      data::show_message("cannot read more than %d bytes, read truncated", kHelpTextMax);
  }
  if (fd >= 0) ::close(fd);
  if (length > 0 && h.text[length - 1] == 0x1a) --length;
  h.text[length] = kFormFeed;
  // A form feed would end the entry early, so it is cleaned like the rest.
  for (int i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(h.text[i]);
    bool keep = c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c <= 127);
    if (!keep) h.text[i] = ' ';
  }
  return length;
}

int replace_entry() {
  HelpFileState& h = helpfile();
  if (h.edit_counter < 40) {
    int old_length = entry_length(h.current);
    if (old_length >= 40)
      h.edit_counter = 41;
    else
      h.edit_counter = static_cast<int16_t>(h.edit_counter + old_length);
    if (h.edit_counter < 40) h.edit_counter = static_cast<int16_t>(h.edit_counter + 40);
    write_index_hdr();
  }
  long end = fsize(h.help_handle);
  int length = read_scratch(kScratch);
  remove_file(kScratch);
  remove_file(kScratchBackup);
  h.text[length] = kFormFeed;
  if (end < 0 || !place_fits(end)) return 0;
  HelpIndex entry{static_cast<int32_t>(end), static_cast<int16_t>(length + 1)};
  // The index is repointed only once the new text is wholly in the file.
  if (!write_hdr(entry) || !write_help(entry)) return 0;
  h.current = entry;
  write_index(h.current_number);
  return 1;
}

int help_error_line(int kind) {
  static const char* const kText[2] = {
      " ERROR:  Help message not found, F10 to create         Press <CR> to continue",
      " ERROR:  Unable to create help file                    Press <CR> to continue",
  };
  screen::open_window(screen::kWindowLines, 1, 1, screen::kScreenColumns);
  screen::print_field(1, 1, 2, screen::kScreenColumns, "%s", kText[kind == 0 ? 0 : 1]);
  int k;
  do {
    k = screen::get_key();
  } while (k != screen::key::Enter && !(kind == 0 && k == screen::key::F10));
  screen::close_window();
  return k;
}

}  // namespace help
