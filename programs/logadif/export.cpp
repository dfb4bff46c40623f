// logadif export [--from MM/DD/YY] [--to MM/DD/YY] [FILE]: the log in
// contact-number order, read without locks so that no station waits.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "programs/logadif/logadif.h"
#include "programs/logadif/progress.h"
#include "programs/logbook/adif_kept.h"
#include "recmgr/recmgr.h"

namespace logadif {

namespace {

using logbook::ContactRecord;

constexpr size_t kChunk = 1 << 16;
constexpr long kReadBatch = 1000;

int century_year(int yy) { return yy < 70 ? 2000 + yy : 1900 + yy; }

int days_in(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// MM/DD/YY (or MM/DD/YYYY from 1970 to 2069) as YYYYMMDD; 0 when it is none.
long parse_day(const std::string& text) {
  int m = 0, d = 0, y = 0, n = 0;
  if (std::sscanf(text.c_str(), "%2d/%2d/%4d%n", &m, &d, &y, &n) != 3 || n != int(text.size()))
    return 0;
  size_t year_digits = text.size() - text.rfind('/') - 1;
  if (year_digits == 2) y = century_year(y);
  else if (year_digits != 4 || y < 1970 || y > 2069) return 0;
  if (m < 1 || m > 12 || d < 1 || d > days_in(y, m)) return 0;
  return y * 10000L + m * 100 + d;
}

// A stored YYMMDD as YYYYMMDD; -1 when it holds no date.
long stored_day(const char* xdate) {
  for (int i = 0; i < 6; ++i)
    if (xdate[i] < '0' || xdate[i] > '9') return -1;
  int yy = (xdate[0] - '0') * 10 + (xdate[1] - '0');
  long mmdd = std::strtol(std::string(xdate + 2, 4).c_str(), nullptr, 10);
  return century_year(yy) * 10000L + mmdd;
}

// True when path is the log itself or one of the files beside it: an export
// written there would put the log out of existence.
bool is_log_file(const std::string& path) {
  struct stat target;
  if (stat(path.c_str(), &target) != 0) return false;
  for (const char* name : {"QLOG.DAT", "QLOG.DAT-wal", "QLOG.DAT-shm", "QLOG.DAT-journal", "QLOG.DAT.lck"}) {
    struct stat st;
    if (stat(name, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) return true;
  }
  return false;
}

// Where the export goes: standard output, or a file that appears only once
// it is whole (written beside it under another name, then renamed).
struct Output {
  std::FILE* f = nullptr;
  std::string name, temp;
  bool own = false;

  bool open(const std::string& file, std::FILE* out, std::FILE* err) {
    if (file.empty() || file == "-") {
      f = out;
      name = "standard output";
      return true;
    }
    name = file;
    if (is_log_file(file)) {
      std::fprintf(err, "logadif: %s is the log itself; export to another file\n", file.c_str());
      return false;
    }
    own = true;
    struct stat st;
    // A device or a pipe is written as it is.
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      f = std::fopen(file.c_str(), "wb");
    } else {
      temp = file + ".tmp" + std::to_string(getpid());
      f = std::fopen(temp.c_str(), "wbx");
    }
    if (!f) {
      std::fprintf(err, "logadif: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
      return false;
    }
    return true;
  }

  // True when everything is written and in place.
  bool finish(bool ok, std::FILE* err) {
    if (std::fflush(f) != 0 || std::ferror(f)) ok = ok && report(err);
    if (own) {
      if (ok && !temp.empty() && fsync(fileno(f)) != 0) ok = report(err);
      if (std::fclose(f) != 0 && ok) ok = report(err);
      f = nullptr;
      if (!temp.empty()) {
        if (ok && std::rename(temp.c_str(), name.c_str()) != 0) ok = report(err);
        if (!ok) unlink(temp.c_str());
      }
    }
    return ok;
  }

  bool report(std::FILE* err) {
    std::fprintf(err, "logadif: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
};

bool write_all(const std::string& buf, std::FILE* f) {
  return buf.empty() || std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
}

}  // namespace

int export_command(const std::vector<std::string>& args, std::FILE*, std::FILE* out,
                   std::FILE* err) {
  long from = 0, to = 99999999;
  std::string file;
  bool have_file = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool is_from = a == "--from" || a.rfind("--from=", 0) == 0;
    bool is_to = a == "--to" || a.rfind("--to=", 0) == 0;
    if (is_from || is_to) {
      std::string value;
      size_t eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        std::fprintf(err, "logadif: %s needs a date (MM/DD/YY)\n", a.c_str());
        return kFailed;
      }
      long day = parse_day(value);
      if (day == 0) {
        std::fprintf(err, "logadif: %s is no date: give it as MM/DD/YY\n", value.c_str());
        return kFailed;
      }
      (is_from ? from : to) = day;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(err, "logadif: export has no option %s\n", a.c_str());
      return kFailed;
    } else if (have_file) {
      std::fputs("logadif: export writes one FILE\n", err);
      return kFailed;
    } else {
      file = a;
      have_file = true;
    }
  }
  if (from > to) {
    std::fputs("logadif: the --from date is after the --to date\n", err);
    return kFailed;
  }
  const bool ranged = from != 0 || to != 99999999;

  Log log;
  if (!log.open(false, err)) return kFailed;
  Output output;
  if (!output.open(file, out, err)) return kFailed;

  // The first and last numbers give the progress line its percentage.
  ContactRecord rec;
  double first_no = 0, span = 0;
  if (log.get(data::B_GET_LAST, rec, 0, nullptr) == 0) {
    span = static_cast<double>(rec.contactno);
    if (log.get(data::B_GET_FIRST, rec, 0, nullptr) == 0) first_no = static_cast<double>(rec.contactno);
    span -= first_no;
  }
  Progress progress(err, "exported");
  std::string buf;
  buf.reserve(kChunk + 4096);
  char created[32];
  time_t now = std::time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  std::strftime(created, sizeof created, "%Y%m%d %H%M%S", &utc);
  adif::write_header(buf, created);

  long exported = 0, warnings = 0;
  std::vector<std::string> notes;
  bool ok = true;
  // The contacts are read a thousand at a time inside a batch: each read of
  // the batch then costs no locking of its own, and a station adding a
  // contact meanwhile waits for a thousand reads at most. A log that takes
  // no batch (a read-only file) is read without.
  bool batched = log.begin_batch() == 0;
  long in_batch = 0;
  std::string kept;
  int st = log.get(data::B_GET_FIRST, rec, kept, 0, nullptr);
  for (; st == 0 && ok; st = log.get(data::B_GET_NEXT, rec, kept, 0, nullptr)) {
    if (batched && ++in_batch == kReadBatch) {
      in_batch = 0;
      log.end_batch();
      batched = log.begin_batch() == 0;
    }
    if (ranged) {
      long day = stored_day(rec.xdate);
      if (day < from || day > to) continue;
    }
    notes.clear();
    adif::write_contact(rec, kept, buf, notes);
    for (const std::string& n : notes) {
      progress.clear();
      if (warnings < kShownWarnings)
        std::fprintf(err, "logadif: contact #%ld: %s\n", static_cast<long>(rec.contactno), n.c_str());
      else if (warnings == kShownWarnings)
        std::fprintf(err, "logadif: %s\n", kMoreWarnings);
      ++warnings;
    }
    ++exported;
    if (buf.size() >= kChunk) {
      ok = write_all(buf, output.f);
      buf.clear();
      progress.update(exported, span > 0 ? (static_cast<double>(rec.contactno) - first_no) / span : -1);
    }
  }
  if (batched) log.end_batch();
  if (ok) ok = write_all(buf, output.f);
  progress.clear();
  if (!ok) output.report(err);
  if (st != 0 && st != recmgr::S_END) {
    std::fprintf(err, "logadif: reading %s: %s (status %d)\n", log.where(), recmgr::status_text(st), st);
    ok = false;
  }
  log.close();
  if (!output.finish(ok, err)) {
    if (!output.temp.empty()) std::fprintf(err, "logadif: %s was left as it was\n", output.name.c_str());
    return kFailed;
  }
  std::fprintf(err, "logadif: %ld contacts exported to %s, %ld warnings\n", exported,
               output.name.c_str(), warnings);
  return kDone;
}

}  // namespace logadif
