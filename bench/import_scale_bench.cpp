// SPDX-License-Identifier: MIT
// import_scale_bench [base] [added] [runs]: logadif import of `added`
// contacts (default 100,000) into an empty local log and into a log of
// `base` contacts (default 1,000,000), against the floor: the same rows by
// one prepared INSERT in one transaction into the same two logs, same
// schema and settings. Contacts as another logger exports them: 235,000
// distinct calls, some worked often, dates 1990-2026, in no order. The
// ADIF files and the base log are kept under /tmp/qlog_import_scale/ for
// the next run (the log is made again when this build makes other
// indexes). Each import runs in a child process: its own peak memory.
// Prints each run, then the minimum and median of each figure.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "programs/logadif/logadif.h"
#include "recmgr/keys.h"
#include "recmgr/sqlite_storage.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;
using qso::ContactRecord;

// Part of the cache folder's name, so a bump leads to a new folder instead of ADIF files and a log
// made from the old contacts.
constexpr int kGenerator = 1;  // bump when the contacts made change
constexpr int kCalls = 235000;

using bench::die;
using bench::median;

// The same contacts on every run: the first `base` fill the big log, the
// rest are imported.
std::vector<ContactRecord> make_contacts(int n) {
  // Each contact takes its values from this one stream in turn, so contact i comes out the same
  // whatever n is. Any added, removed or reordered draw changes the contacts after it and calls
  // for a new kGenerator.
  std::mt19937_64 rng(1990);
  const char* prefixes[] = {"K", "W", "N", "AA", "KB", "KD", "VE", "DL", "DK", "G", "M0", "F", "I", "EA",
                            "ON", "PA", "OK", "SP", "HA", "UA", "JA", "JH", "VK", "ZL", "LU", "PY", "ZS"};
  // The set only rejects duplicates. The vector keeps the order in which the calls were drawn,
  // because the position of a call decides how often it is worked.
  std::set<std::string> seen;
  std::vector<std::string> calls;
  while (int(calls.size()) < kCalls) {
    char c[16];
    int letters = 1 + int(rng() % 3);
    int len = std::snprintf(c, sizeof c, "%s%d", prefixes[rng() % std::size(prefixes)], int(rng() % 10));
    // At most two characters of prefix, one digit and three letters make six characters, so the
    // call and its closing zero fit in c.
    for (int i = 0; i < letters; i++) c[len++] = char('A' + rng() % 26);
    c[len] = 0;
    if (seen.insert(c).second) calls.emplace_back(c);
  }
  struct Band {
    double low, width;
  };
  const Band bands[] = {{1.810, 0.19}, {3.500, 0.3}, {7.000, 0.2},   {10.100, 0.05}, {14.000, 0.35},
                        {18.068, 0.1}, {21.000, 0.45}, {24.890, 0.1}, {28.000, 1.7}};
  const char* modes[] = {"CW", "SSB", "FT8", "RTTY", "FT4"};
  std::vector<ContactRecord> out(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    ContactRecord& r = out[size_t(i)];
    // Text fields are filled below without a closing zero. The zeros set here end the short ones,
    // and write_adif relies on them to find the length.
    std::memset(&r, 0, sizeof r);
    // Squared: a few calls worked hundreds of times, most a few times.
    double u = double(rng() % 1000000) / 1e6;
    // u stays below 1, so the index stays below kCalls: the largest draw, 0.999999, gives 234999.
    // A draw of 0.5 gives 58750, and draws under 0.1, a tenth of the contacts, all fall on the
    // first 2,350 calls.
    const std::string& c = calls[size_t(u * u * kCalls)];
    std::memcpy(r.callsign, c.data(), c.size());
    int year = 1990 + int(rng() % 37);
    char day[8];
    // Days stop at 28, so that each date exists in every month, February included. The year keeps
    // two digits: 2026 is stored as 26.
    std::snprintf(day, sizeof day, "%02d%02d%02d", year % 100, 1 + int(rng() % 12), 1 + int(rng() % 28));
    std::memcpy(r.xdate, day, 6);
    // Hour and minute share one number, hour times 100 plus minute: hour 23 and minute 59 give
    // 2359.
    r.begtime = double(rng() % 24 * 100 + rng() % 60);
    r.endtime = r.begtime;
    const Band& b = bands[rng() % std::size(bands)];
    // One of a thousand even steps up the band: low 14.000, width 0.35 and a draw of 500 give
    // 14.175.
    r.frequency = float(b.low + double(rng() % 1000) / 1000.0 * b.width);
    const char* m = modes[rng() % std::size(modes)];
    std::memcpy(r.emission, m, std::strlen(m));
    r.hisrst = std::strcmp(m, "SSB") == 0 ? 59 : 599;
    r.myrst = r.hisrst;
    r.power = 100;
    r.sentqsl = rng() % 2 ? 'Y' : 'N';
    r.gotqsl = rng() % 3 ? 'N' : 'Y';
  }
  return out;
}

// Written as another logger writes ADIF: no contact numbers of ours.
void write_adif(const std::string& path, const ContactRecord* recs, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) die("cannot write " + path);
  std::fputs("Generated contacts\n<ADIF_VER:5>3.1.4 <PROGRAMID:5>bench <EOH>\n", f);
  for (size_t i = 0; i < n; i++) {
    const ContactRecord& r = recs[i];
    std::string call(r.callsign, strnlen(r.callsign, sizeof r.callsign));
    std::string mode(r.emission, strnlen(r.emission, sizeof r.emission));
    // The record has only two year digits, so the century is worked out when writing: 90 becomes
    // 1990 and 26 becomes 2026. The cut at 70 suits the generated years, 1990 to 2026.
    int year = (r.xdate[0] - '0') * 10 + (r.xdate[1] - '0');
    char freq[16], rst[8];
    std::snprintf(freq, sizeof freq, "%.3f", double(r.frequency));
    std::snprintf(rst, sizeof rst, "%d", int(r.hisrst));
    // ADIF gives the length of each value before it, so the lengths that vary are measured from
    // the text as printed: 7.000 is five characters, 14.175 is six. The date is printed with %.6s
    // because xdate has no closing zero of its own.
    std::fprintf(f,
                 "<CALL:%zu>%s <QSO_DATE:8>%s%.6s <TIME_ON:4>%04d <FREQ:%zu>%s <MODE:%zu>%s "
                 "<RST_SENT:%zu>%s <RST_RCVD:%zu>%s <TX_PWR:3>100 <QSL_SENT:1>%c <QSL_RCVD:1>%c <EOR>\n",
                 call.size(), call.c_str(), year < 70 ? "20" : "19", r.xdate, int(r.begtime), std::strlen(freq),
                 freq, mode.size(), mode.c_str(), std::strlen(rst), rst, std::strlen(rst), rst, r.sentqsl, r.gotqsl);
  }
  // Buffered output may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (std::fclose(f) != 0) die("cannot write " + path);
}

// Sent through a pipe as raw bytes by in_child, so it must hold plain values only, no pointers or
// strings.
struct Run {
  double seconds;
  long peak_kb;
};

// body() in a child process (its state and memory are its own): the
// seconds it gives and the child's peak memory.
template <class F>
Run in_child(F body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  int report[2];
  if (pipe(report) != 0) die("pipe");
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    close(report[0]);
    // The peak from here on, not the parent's at the fork.
    if (std::FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", c);
      std::fclose(c);
    }
    // body() runs to its end before the peak is read below. The peak stays 0 if /proc/self/status
    // can't be read.
    Run r{body(), 0};
    std::fflush(nullptr);
    if (std::FILE* st = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, st))
        if (std::sscanf(line, "VmHWM: %ld", &r.peak_kb) == 1) break;
      std::fclose(st);
    }
    // The report is far smaller than a pipe's buffer, so the write doesn't wait for the parent to
    // read.
    if (write(report[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(121);
    // _exit leaves out the exit handlers and static destructors inherited from the parent. It
    // doesn't flush stdio either, hence the fflush after body().
    _exit(0);
  }
  // The parent must give up its own write end. Otherwise, if the child ended without a report, the
  // read below would wait forever instead of seeing end of file.
  close(report[1]);
  Run r{};
  bool told = read(report[0], &r, sizeof r) == ssize_t(sizeof r);
  close(report[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) die("waitpid");
  // A figure counts only if the whole report arrived and the child exited with 0. A signal, a
  // short read or another exit code stops the benchmark.
  if (!told || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a measured run failed");
  return r;
}

// logadif import of file into the log of folder.
Run import_into(const std::string& folder, const std::string& file) {
  return in_child([&] {
    // Only the child changes folder, the parent stays where it was. file must therefore be an
    // absolute path, as the ones under the cache folder are.
    if (chdir(folder.c_str()) != 0) die("chdir " + folder);
    std::FILE* null = std::fopen("/dev/null", "w");
    std::string a0 = "logadif", a1 = "import", a2 = file;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    // The clock covers the import alone, without the fork, the change of folder or the report.
    auto t = Clock::now();
    int rc = logadif::run(3, argv, stdin, null, stderr);
    double secs = seconds_since(t);
    if (rc != 0) die("logadif import into " + folder + " gave " + std::to_string(rc));
    return secs;
  });
}

// Gives the SQL of all tables and indexes in a log as one text, sorted by name, so that two logs
// can be compared whatever order their parts were made in. Indexes that SQLite makes by itself
// have no SQL and are left out.
std::string schema_of(const std::string& log) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(log.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("open " + log);
  sqlite3_stmt* s = nullptr;
  std::string out;
  sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY name", -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    out += ";\n";
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// The floor: the rows by one prepared INSERT in one transaction, as the
// record manager stores them, into the log at path (made empty with the
// indexes of like when it is not there).
double floor_into(const std::string& path, const std::vector<ContactRecord>& recs, const std::string& like) {
  std::vector<uint8_t> spec = bench::log_spec();
  if (!fs::exists(path)) bench::create_log(path, spec);
  recmgr::FileDef def;
  if (recmgr::parse_spec(spec.data(), int(spec.size()), def) != 0) die("spec");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) die("sqlite open");
  // The indexes an import leaves that a create does not make.
  const std::string have = schema_of(path);
  std::istringstream want(schema_of(like));
  for (std::string line; std::getline(want, line);)
    if (line.rfind("CREATE INDEX", 0) == 0 && have.find(line) == std::string::npos)
      sqlite3_exec(db, line.c_str(), nullptr, nullptr, nullptr);
  // The settings of the record manager's batches.
  const std::string pragmas = "PRAGMA synchronous = FULL; PRAGMA cache_size = -" +
                              std::to_string(recmgr::bulk_cache_kib(int64_t(fs::file_size(path))));
  // Set before BEGIN, since SQLite doesn't change synchronous inside a transaction. The negative
  // cache_size counts KiB, not pages.
  sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
  // Builds (id, rec, var, k0, s0, ... k6, s6) with the values (?1, ?2, x'', ?3, ?1, ... ?9, ?1).
  // Key k is parameter 3 + k, and every s column reuses ?1, the row's id.
  std::string sql = "INSERT INTO records (id, rec, var";
  std::string vals = "?1, ?2, x''";
  for (int k = 0; k < 7; k++) {
    sql += ", k" + std::to_string(k) + ", s" + std::to_string(k);
    vals += ", ?" + std::to_string(3 + k) + ", ?1";
  }
  sql += ") VALUES (" + vals + ")";
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  sqlite3_stmt* next = nullptr;
  sqlite3_prepare_v2(db, "SELECT next_seq, (SELECT coalesce(max(k0), 0) FROM records) FROM meta", -1, &next,
                     nullptr);
  auto t = Clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  // Read inside the write transaction, so no other writer can take the same ids or numbers. In an
  // empty log coalesce turns the missing maximum into 0, and the first contact gets number 1.
  if (sqlite3_step(next) != SQLITE_ROW) die(sqlite3_errmsg(db));
  int64_t id = sqlite3_column_int64(next, 0);
  int32_t number = int32_t(sqlite3_column_int64(next, 1));
  sqlite3_finalize(next);
  uint8_t raw[7][16];
  // r is a copy, so each contact can be numbered while recs stays as it was.
  for (ContactRecord r : recs) {
    r.contactno = ++number;
    const auto* rec = reinterpret_cast<const uint8_t*>(&r);
    sqlite3_bind_int64(s, 1, id++);
    // SQLITE_STATIC makes no copy: r must stay unchanged until the step below, and the next pass
    // binds its own record before stepping again. The key blobs need SQLITE_TRANSIENT because v is
    // gone by then.
    sqlite3_bind_blob(s, 2, rec, qso::kRecordLength, SQLITE_STATIC);
    for (int k = 0; k < 7; k++) {
      recmgr::KeyValue v;
      recmgr::copy_key(def, k, rec, raw[k]);
      recmgr::encode_key(def, k, raw[k], v);
      if (v.kind == recmgr::KeyKind::Int) sqlite3_bind_int64(s, 3 + k, v.i);
      else sqlite3_bind_blob(s, 3 + k, v.bytes, v.len, SQLITE_TRANSIENT);
    }
    if (sqlite3_step(s) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_reset(s);
  }
  // id is now one past the last row. Storing it in the same transaction keeps next_seq and the
  // rows in step.
  sqlite3_exec(db, ("UPDATE meta SET next_seq = " + std::to_string(id)).c_str(), nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  // Taken after COMMIT, so the time includes bringing the rows safely to disk.
  double secs = seconds_since(t);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return secs;
}

// Each measured run works on a copy, so the cached base log keeps its size and contents for later
// runs.
void copy_log(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  const int base = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int added = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  // atoi gives 0 for text that isn't a number, so this catches such arguments too.
  if (base < 1 || added < 1 || runs < 1) die("usage: import_scale_bench [base] [added] [runs]");
  unsetenv("QLOG_SERVER");
  const std::string cache = "/tmp/qlog_import_scale/g" + std::to_string(kGenerator) + "_" + std::to_string(base) +
                            "_" + std::to_string(added);
  fs::create_directories(cache);
  // Made even when the ADIF files are already there, because the floor inserts the records
  // themselves.
  std::vector<ContactRecord> all = make_contacts(base + added);
  const std::vector<ContactRecord> extra(all.begin() + base, all.end());
  const std::string base_adi = cache + "/base.adi", add_adi = cache + "/added.adi";
  // added.adi is renamed last, so finding it means both files were written in full. A run stopped
  // earlier leaves only .new files or base.adi, and both are made again.
  if (!fs::exists(add_adi)) {
    write_adif(base_adi + ".new", all.data(), size_t(base));
    write_adif(add_adi + ".new", extra.data(), extra.size());
    fs::rename(base_adi + ".new", base_adi);
    fs::rename(add_adi + ".new", add_adi);
  }
  all.clear();
  // clear() keeps the memory. It is handed back before the first fork so that the children don't
  // start with the big log's records in their own figures.
  all.shrink_to_fit();

  char tmpl[] = "/tmp/import_scale_XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  const std::string work = tmpl;
  std::vector<double> empty_s, full_s, floor_empty_s, floor_full_s;
  long empty_kb = 0, full_kb = 0;
  for (int run = 0; run < runs; run++) {
    fs::remove_all(work + "/empty");
    fs::create_directories(work + "/empty");
    Run a = import_into(work + "/empty", add_adi);
    // The log just imported shows which indexes this build makes. It is the measure for the cached
    // base log here and the model for both floor logs below.
    const std::string made_schema = schema_of(work + "/empty/QLOG.DAT");
    // The base log, made by this build's import (again when its indexes differ).
    const std::string base_log = cache + "/QLOG.DAT";
    std::string cached_schema;
    // Without schema.txt the text stays empty, which differs from the schema just read, so the
    // base log is made again.
    if (std::ifstream in(cache + "/schema.txt"); in) cached_schema.assign(std::istreambuf_iterator<char>(in), {});
    if (!fs::exists(base_log) || cached_schema != made_schema) {
      std::printf("making the log of %d contacts in %s ...\n", base, cache.c_str());
      std::fflush(stdout);
      fs::remove_all(cache + "/made");
      fs::create_directories(cache + "/made");
      Run m = import_into(cache + "/made", base_adi);
      std::printf("  %.1f s\n", m.seconds);
      // The log is built in a folder of its own and moved into place when finished, and its schema
      // is noted after that. If the run stops in between, the old or absent schema.txt has the log
      // made again.
      fs::rename(cache + "/made/QLOG.DAT", base_log);
      std::ofstream(cache + "/schema.txt") << schema_of(base_log);
    }
    fs::remove_all(work + "/full");
    copy_log(base_log, work + "/full/QLOG.DAT");
    Run b = import_into(work + "/full", add_adi);
    // floor_empty.DAT doesn't exist yet, so floor_into creates it. It must be removed after each
    // run, or the next would add to a log already filled.
    double fe = in_child([&] { return floor_into(work + "/floor_empty.DAT", extra, work + "/empty/QLOG.DAT"); }).seconds;
    copy_log(base_log, work + "/floor_full.DAT");
    double ff = in_child([&] { return floor_into(work + "/floor_full.DAT", extra, work + "/empty/QLOG.DAT"); }).seconds;
    for (const char* f : {"/floor_empty.DAT", "/floor_full.DAT", "/floor_empty.DAT.lck", "/floor_full.DAT.lck"})
      fs::remove(work + f);
    empty_s.push_back(a.seconds);
    full_s.push_back(b.seconds);
    floor_empty_s.push_back(fe);
    floor_full_s.push_back(ff);
    empty_kb = std::max(empty_kb, a.peak_kb);
    full_kb = std::max(full_kb, b.peak_kb);
    std::printf("run %d: import %d into empty %.2f s, into %d %.2f s (%.2fx); floor %.2f s, %.2f s (%.2fx)\n",
                run + 1, added, a.seconds, base, b.seconds, b.seconds / a.seconds, fe, ff, ff / fe);
    std::fflush(stdout);
  }
  fs::remove_all(work);

  std::printf("\n%d contacts imported, seconds (min / median of %d runs)\n", added, runs);
  std::printf("%-28s %8s %8s   %s\n", "", "min", "median", "per second (median)");
  auto row = [&](const char* what, const std::vector<double>& v) {
    std::printf("%-28s %8.2f %8.2f   %8.0f\n", what, *std::min_element(v.begin(), v.end()), median(v),
                added / median(v));
  };
  row("import into empty log", empty_s);
  row("import into the big log", full_s);
  row("floor into empty log", floor_empty_s);
  row("floor into the big log", floor_full_s);
  // Divides run by run, so both vectors need the same order. The median is then that of the
  // ratios: 2, 3, 9 over 1, 3, 3 gives 2, 1, 3 and a median of 2, while the medians themselves
  // would give 1.
  auto ratio = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size(); i++) r.push_back(a[i] / b[i]);
    return r;
  };
  auto ratio_row = [&](const char* what, const std::vector<double>& v) {
    std::printf("%-44s %6.2fx min, %6.2fx median\n", what, *std::min_element(v.begin(), v.end()), median(v));
  };
  ratio_row("big log / empty log, import", ratio(full_s, empty_s));
  ratio_row("big log / empty log, floor", ratio(floor_full_s, floor_empty_s));
  ratio_row("import / floor, empty log", ratio(empty_s, floor_empty_s));
  ratio_row("import / floor, big log", ratio(full_s, floor_full_s));
  std::printf("peak memory of the import: %ld kB into the empty log, %ld kB into the big one\n", empty_kb, full_kb);
  double r = median(ratio(full_s, empty_s));
  // The test uses the full value but the text shows two decimals: 1.304 prints as 1.30x and still
  // doesn't meet the goal.
  std::printf("goal: %d contacts into a log of %d within 1.3x of into an empty log (median %.2fx): %s\n", added,
              base, r, r <= 1.3 ? "met" : "NOT met");
  double loads[3] = {};
  if (getloadavg(loads, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", loads[0], loads[1], loads[2]);
  return 0;
}
