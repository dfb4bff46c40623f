// SPDX-License-Identifier: MIT
#include "qso/log_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/field/date.h"
#include "recmgr/recmgr.h"
#include "platform/visible.h"

namespace qso {

namespace {

// Carries an export from the log to its destination. read_batched hands each contact to the
// caller's function, DateRange decides by YYYYMMDD numbers whether its day is wanted, and
// ExportFile takes the bytes. An export calls open(), then write() as often as needed, then end()
// or finish(); only a successful finish puts an owned file in place.
constexpr long kReadBatch = 1000;

// A stored YYMMDD as YYYYMMDD; -1 when it holds no date.
long stored_day(const char* xdate) {
  for (int i = 0; i < 6; ++i)
    if (xdate[i] < '0' || xdate[i] > '9') return -1;
  int yy = (xdate[0] - '0') * 10 + (xdate[1] - '0');
  long mmdd = std::strtol(std::string(xdate + 2, 4).c_str(), nullptr, 10);
  // With a full year of 2024, "240315" gives 2024 * 10000 + 315 = 20240315, which compares in date
  // order.
  return field::full_year(yy) * 10000L + mmdd;
}

// True when path is the log itself or one of the files beside it: an export
// written there would put the log out of existence.
bool is_log_file(const std::string& path) {
  struct stat target;
  if (stat(path.c_str(), &target) != 0) return false;
  for (const char* tail : {"", "-wal", "-shm", "-journal", ".lck"}) {
    struct stat st;
    std::string name = std::string(kLogFile) + tail;
    // Device and inode are compared rather than names, so another path or a link to the log is
    // recognised too.
    if (stat(name.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) return true;
  }
  return false;
}

}  // namespace

long parse_day(const std::string& text) {
  int m = 0, d = 0, y = 0, n = 0;
  // %n gives the characters consumed; comparing it with the length rejects text after the year.
  if (std::sscanf(text.c_str(), "%2d/%2d/%4d%n", &m, &d, &y, &n) != 3 || n != int(text.size()))
    return 0;
  // %4d also accepts one or three digits, so the year's digits are counted in the text: "3/5/24"
  // has 6 - 3 - 1 = 2.
  size_t year_digits = text.size() - text.rfind('/') - 1;
  if (year_digits == 2) y = field::full_year(y);
  else if (year_digits != 4 || y < 1970 || y > 2069) return 0;
  if (m < 1 || m > 12 || d < 1 || d > field::month_length(m, y)) return 0;
  return y * 10000L + m * 100 + d;
}

bool DateRange::holds(const ContactRecord& rec) const {
  // Tested before the stored date is read, which is how a contact without a date passes an
  // unlimited range.
  if (all()) return true;
  long day = stored_day(rec.xdate);
  return day >= from && day <= to;
}

ExportFile::~ExportFile() {
  // A file still owned here was never finished, so it is abandoned instead of appearing half
  // written. finish() may print, so err must still be open.
  if (own_ && f_) finish(false);
}

bool ExportFile::open(const std::string& file, std::FILE* out, std::FILE* err) {
  err_ = err;
  if (file.empty() || file == "-") {
    f_ = out;
    name_ = "standard output";
    return true;
  }
  name_ = file;
  if (is_log_file(file)) {
    platform::say(err, "%s: %s is the log itself; export to another file\n", program_, file.c_str());
    return false;
  }
  own_ = true;
  f_ = file_.open(file);
  if (!f_) return report();
  return true;
}

bool ExportFile::write(const std::string& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
}

bool ExportFile::finish(bool ok) {
  // Covers a refused or failed open() as well as a second finish(), since f_ is null in each case.
  if (!f_) return false;  // never opened: nothing to finish, and why was said
  if (!own_) {
    // report() returns false, so a flush error turns ok false; when ok is already false, && skips
    // a second message.
    if (std::fflush(f_) != 0 || std::ferror(f_)) ok = ok && report();
    return ok;
  }
  // Asked before commit() or abandon() ends the replacement; the message below needs the answer.
  const bool whole = file_.replacing();
  f_ = nullptr;
  own_ = false;
  if (ok) ok = file_.commit() || report();
  else file_.abandon();
  if (!ok && whole) platform::say(err_, "%s: %s was left as it was\n", program_, name_.c_str());
  return ok;
}

bool ExportFile::end(const std::string& rest, bool ok, const Status& read, ContactLog& log) {
  if (ok) ok = write(rest);
  // Reported before closing the log or finishing the file can change errno.
  if (!ok) report();
  if (!read.ok()) {
    platform::say(err_, "%s: reading %s: %s\n", program_, log.where().c_str(), read.describe().c_str());
    // A read that stopped early makes the export incomplete, so finish() must abandon the file
    // even if each write succeeded.
    ok = false;
  }
  log.close();
  return finish(ok);
}

bool ExportFile::report() {
  platform::say(err_, "%s: cannot write %s: %s\n", program_, name_.c_str(), std::strerror(errno));
  return false;
}

Status read_batched(ContactLog& log, Key k, const std::function<bool(const ContactRecord&)>& each) {
  return read_batched(log, k, [&](const ContactRecord& rec, const std::string&) { return each(rec); });
}

Status read_batched(ContactLog& log, Key k,
                    const std::function<bool(const ContactRecord&, const std::string& kept)>& each) {
  auto batch = std::make_unique<ContactLog::Batch>(log);
  long in_batch = 0;
  ContactRecord rec;
  std::string kept;
  Status st = log.first(k, rec, kept);
  for (; st.ok(); st = log.next(rec, kept)) {
    // Counts only while a batch is active. At the thousandth contact the batch is committed and a
    // new one begun, and the scan goes on from the same position.
    if (batch->active() && ++in_batch == kReadBatch) {
      in_batch = 0;
      batch->commit().ignore();
      batch = std::make_unique<ContactLog::Batch>(log);
    }
    // Stopping here leaves st ok, so a caller that stops on purpose gets no read error.
    if (!each(rec, kept)) break;
  }
  if (batch->active()) batch->commit().ignore();
  // S_END is the normal end of the scan and becomes an ok status; other failures reach the caller.
  return st.is(recmgr::S_END) ? Status() : st;
}

}  // namespace qso
