// SPDX-License-Identifier: MIT
// crash_campaign: stations writing contacts as logedit's ADD and CHANGE do
// (through the data-file layer), killed with SIGKILL at random moments; then
// every contact and change a station was told was written must be in the
// log, once, and the log must pass its checks.
//
//   crash_campaign [--kills N] [--stations 1,4,16] [--backend local|server|both]
//                  [--workload add|import] [--seed S]
//
// N kills (default 1000) per station count, on the local log (SQLite in a
// fresh folder) and on the test server (QLOG_TEST_SERVER, a fresh schema).
// Prints per run: kills, acknowledged contacts and changes, contacts lost,
// integrity failures, duplicate numbers, lost updates. Exit status 1 when
// anything was lost or damaged, 2 for bad arguments.
//
// --workload import: each station runs `logadif import` on a file of its own
// (2,000 contacts) again and again. After the kills every contact of a file
// whose import went through must be in the log; after one more import of
// every file, without a kill, each contact must be there exactly once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "qso/contact.h"
#include "programs/logedit/contact_screen.h"
#include "recmgr/recmgr.h"
#include "tests/support/backends.h"
#include "tests/support/helpers.h"
#include "tests/support/logcheck.h"
#include "tests/support/scenario.h"

#if __has_include("programs/logadif/logadif.h")
#include "programs/logadif/logadif.h"
#define QLOG_HAVE_LOGADIF 1
#endif

namespace {

using qso::ContactRecord;

// What a station tells the campaign, one pipe write each (atomic).
struct Ack {
  int32_t kind;     // 1 contact stored, 2 change stored
  int32_t number;   // contact number
  int32_t tag;      // contact: the station's own serial; change: the version
  int32_t station;  // incarnation of the station
};

enum class Workload { Add, Import };

void sleep_us(long us) {
  timespec ts{us / 1000000, (us % 1000000) * 1000};
  nanosleep(&ts, nullptr);
}

void tag_text(char* out, size_t n, int station, int serial) { std::snprintf(out, n, "C%d-%d", station, serial); }

// One station: opens the log and adds contacts as ADD does (the next number
// from the last contact, a duplicate number tried again with a fresh one);
// every fourth contact it also changes one of its own contacts as CHANGE
// does (an exact read, then the update). Never returns.
[[noreturn]] void station(int id, int ack_fd, unsigned seed) {
  // The scripted terminal has no keys: a message on it ends the station.
  platform::ScriptedTerminal term;
  platform::ScriptedOs os;
  platform::install_terminal(&term);
  platform::install_os(&os);
  qlogtest::reset_all_layers();
  if (chdir(getenv("CAMPAIGN_DIR")) != 0) _exit(4);
  std::mt19937 rng(seed);
  int code = 0;
  try {
    auto& s = logedit::state();
    s.file = data::df_open(qso::kLogName, qso::kRecordLength, 1, qso::kLogKeys);
    if (s.file < 0) _exit(5);
    std::vector<int32_t> mine;
    std::map<int32_t, int32_t> versions;
    for (int serial = 1;; ++serial) {
      ContactRecord& r = s.record;
      int st;
      do {
        std::memset(&r, 0, sizeof r);
        r.contactno = logedit::next_contact_number(1);
        std::memcpy(r.xdate, "261220", 6);
        std::snprintf(r.callsign, sizeof r.callsign, "ST%d", id % 1000);
        r.begtime = serial % 2400;
        r.frequency = 14.074f;
        tag_text(r.comment1, sizeof r.comment1, id, serial);
        st = r.contactno == 0 ? -1 : data::df_addrec(s.file, &r);
      } while (st == -6 || st == -9);
      if (st != 0) _exit(6);
      const int32_t stored = r.contactno;
      Ack a{1, stored, serial, id};
      if (write(ack_fd, &a, sizeof a) != sizeof a) _exit(7);
      mine.push_back(stored);
      if (serial % 4 != 0) continue;
      int32_t no = mine[rng() % mine.size()];
      data::df_setkey(s.file, 1);
      std::memset(&r, 0, sizeof r);
      r.contactno = no;
      if (data::df_exact(s.file, &r) != 0) _exit(8);
      int32_t v = ++versions[no];
      std::snprintf(r.comment2, sizeof r.comment2, "V%d", v);
      st = data::df_updrec(s.file, &r);
      if (st != 0) _exit(9);
      Ack u{2, no, v, id};
      if (write(ack_fd, &u, sizeof u) != sizeof u) _exit(7);
    }
  } catch (const platform::ScriptExhausted&) {
    std::fprintf(stderr, "station %d: %s\n", id, term.text(23).c_str());
    code = 3;
  }
  _exit(code);
}

constexpr int kImportContacts = 2000;  // per station's file (and stations at most 64)

// The call sign of contact n of station file s, unique across the campaign
// and well within the record's field.
void import_call(char* out, size_t size, int s, int n) { std::snprintf(out, size, "I%dX%d", s % 100, n % 10000); }

#ifdef QLOG_HAVE_LOGADIF

// Station file s: ADIF records without contact numbers, so the importer
// numbers them as ADD would.
std::string import_file(int s) {
  std::string name = "import-" + std::to_string(s) + ".adi";
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (!f) std::abort();
  std::fprintf(f, "campaign\n<EOH>\n");
  for (int n = 0; n < kImportContacts; ++n) {
    char call[16];
    import_call(call, sizeof call, s, n);
    std::fprintf(f, "<CALL:%zu>%s <QSO_DATE:8>20261220 <TIME_ON:4>%02d%02d <BAND:3>20m <FREQ:6>14.074 <MODE:2>CW <EOR>\n",
                 std::strlen(call), call, (n / 60) % 24, n % 60);
  }
  std::fclose(f);
  return name;
}

// One import of the station's file, as `logadif import FILE` runs it; it
// tells the campaign once the whole file is in.
[[noreturn]] void import_station(int slot, int ack_fd) {
  if (chdir(getenv("CAMPAIGN_DIR")) != 0) _exit(4);
  std::string file = "import-" + std::to_string(slot) + ".adi";
  std::string cmd = "logadif", sub = "import";
  char* argv[] = {cmd.data(), sub.data(), file.data(), nullptr};
  std::FILE* null = std::fopen("/dev/null", "w");
  std::FILE* err = std::fopen(("import-" + std::to_string(slot) + ".err").c_str(), "w");
  int rc = logadif::run(3, argv, stdin, null, err ? err : null);
  if (err) std::fclose(err);
  if (rc != logadif::kDone) _exit(6);  // why is in import-SLOT.err
  Ack a{3, 0, slot, 0};
  if (write(ack_fd, &a, sizeof a) != sizeof a) _exit(7);
  _exit(0);
}
#endif

struct Station {
  pid_t pid = -1;
  int fd = -1;
  int id = 0;
};

struct Tally {
  long kills = 0, acked = 0, changes = 0, lost = 0, integrity = 0, duplicates = 0, lost_updates = 0;
  long station_errors = 0;
  long imports_given_up = 0;
  std::string given_up_reason;
  double seconds = 0;
  std::string first_problem;
};

class Campaign {
 public:
  Campaign(int stations, long kills, unsigned seed, Workload w, std::string session_name)
      : want_(stations), kills_(kills), rng_(seed), workload_(w), session_name_(std::move(session_name)) {}

  Tally run() {
    auto t0 = std::chrono::steady_clock::now();
#ifdef QLOG_HAVE_LOGADIF
    if (workload_ == Workload::Import)
      for (int i = 0; i < want_; ++i) import_file(i);
#endif
    for (int i = 0; i < want_; ++i) start(i);
    // The kills begin once a station has written: a slow start (a loaded
    // machine, the sanitizers, the server's connection) would otherwise see
    // every station killed before the log exists.
    if (workload_ == Workload::Add) wait_for_first_write();
    // Stations live long enough on average to connect to the server and
    // write; more stations, more kills in the same time.
    std::uniform_int_distribution<long> pause(0, long(100000 / std::sqrt(double(want_))));
    while (tally_.kills < kills_) {
      sleep_us(pause(rng_));
      drain();
      reap_finished();
      size_t which = rng_() % stations_.size();
      kill_one(which);
      ++tally_.kills;
      start(int(which));
      // Now and then the whole log is checked.
      if (tally_.kills % 100 == 0 && tally_.kills < kills_) check_now(true);
    }
    check_now(false);
    compare();
    if (workload_ == Workload::Import) finish_imports();
    tally_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return tally_;
  }

 private:
  void start(int slot) {
    if (stations_.size() <= size_t(slot)) stations_.resize(size_t(slot) + 1);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    int id = ++next_id_;
    unsigned seed = unsigned(rng_());
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      close(p[0]);
      recmgr::reset_state();  // the parent's open files are not ours
#ifdef QLOG_HAVE_LOGADIF
      if (workload_ == Workload::Import) import_station(slot, p[1]);
#endif
      station(id, p[1], seed);
    }
    close(p[1]);
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    stations_[size_t(slot)] = Station{pid, p[0], id};
  }

  void wait_for_first_write() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (tally_.acked == 0 && std::chrono::steady_clock::now() < until) {
      std::vector<pollfd> fds;
      for (const auto& s : stations_) fds.push_back(pollfd{s.fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 100);
      drain();
      reap_finished();
    }
    if (tally_.acked == 0) note("no station wrote a contact within five minutes");
  }

  void read_acks(int fd) {
    Ack a;
    for (;;) {
      ssize_t n = read(fd, &a, sizeof a);
      if (n != ssize_t(sizeof a)) return;
      if (a.kind == 1) {
        ++tally_.acked;
        contacts_.push_back(a);
      } else if (a.kind == 3) {
        imported_[a.tag] = true;
      } else {
        ++tally_.changes;
        int32_t& v = changes_[a.number];
        if (a.tag > v) v = a.tag;
      }
    }
  }

  void drain() {
    for (auto& s : stations_) read_acks(s.fd);
  }

  // A station that ended by itself met an error it could not go on from.
  void reap_finished() {
    for (size_t i = 0; i < stations_.size(); ++i) {
      int st = 0;
      if (waitpid(stations_[i].pid, &st, WNOHANG) == stations_[i].pid) {
        // An import that went through ends; it runs again (adding nothing).
        // One that gave up on a batch says so and keeps what it added
        // before it (the last check shows whether it did): it runs again too.
        bool import = workload_ == Workload::Import && WIFEXITED(st);
        if (import && WEXITSTATUS(st) == 6) {
          ++tally_.imports_given_up;
          if (tally_.given_up_reason.empty()) tally_.given_up_reason = import_error(int(i));
        } else if (!(import && WEXITSTATUS(st) == 0)) {
          ++tally_.station_errors;
          note("station ended by itself, status " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : -1) +
               import_error(int(i)));
        }
        read_acks(stations_[i].fd);
        close(stations_[i].fd);
        stations_[i].pid = -1;
        start(int(i));
      }
    }
  }

  void kill_one(size_t i) {
    Station& s = stations_[i];
    if (s.pid > 0) {
      kill(s.pid, SIGKILL);
      waitpid(s.pid, nullptr, 0);
    }
    read_acks(s.fd);
    close(s.fd);
    s = Station{};
  }

  // With every station gone: a stopped one could hold the log's write lock,
  // and one that writes on would change the log between the check's walks.
  void check_now(bool restart) {
    for (size_t i = 0; i < stations_.size(); ++i) kill_one(i);
    // On the server a killed station's session may still be committing.
    if (!session_name_.empty() && !qlogtest::wait_for_sessions_to_end(session_name_))
      note("the server sessions of the killed stations did not end");
    qlogtest::LogCheck c = qlogtest::check_log("QLOG.DAT");
    recmgr::reset_state();
    // A log no station lived long enough to create is no damage, as long
    // as nothing was said to be written to it.
    if (c.never_created && contacts_.empty() && imported_.empty()) c.problem.clear();
    if (!c.ok()) {
      ++tally_.integrity;
      note("integrity: " + c.problem);
    }
    last_ = std::move(c.records);
    if (restart)
      for (size_t i = 0; i < stations_.size(); ++i) start(int(i));
  }

  // The last message of a failed import, from the file it wrote them to.
  std::string import_error(int slot) {
    if (workload_ != Workload::Import) return "";
    std::string text = qlogtest::read_text("import-" + std::to_string(slot) + ".err");
    // The last two lines: the reason, then what became of the file.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    size_t nl = text.rfind('\n');
    if (nl != std::string::npos && nl > 0) nl = text.rfind('\n', nl - 1);
    std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
    for (char& c : last)
      if (c == '\n') c = ' ';
    return ": " + last;
  }

  // Import: every contact of a file whose import went through is in the
  // log; then each file is imported once more without a kill, and every
  // contact of every file must be there exactly once.
  void compare_imports(bool last) {
    std::map<std::string, int> calls;
    for (const auto& r : last_) ++calls[std::string(r.callsign, strnlen(r.callsign, sizeof r.callsign))];
    for (int s = 0; s < want_; ++s) {
      if (!last && !imported_[s]) continue;
      for (int n = 0; n < kImportContacts; ++n) {
        char call[16];
        import_call(call, sizeof call, s, n);
        int seen = calls[call];
        if (seen == 0) {
          ++tally_.lost;
          note(std::string("lost imported contact ") + call);
        } else if (seen > 1 && last) {
          ++tally_.duplicates;
          note(std::string("imported twice: ") + call);
        }
      }
    }
  }

  void finish_imports() {
#ifdef QLOG_HAVE_LOGADIF
    for (int s = 0; s < want_; ++s) {
      int p[2];
      if (pipe2(p, O_CLOEXEC) != 0) std::abort();
      pid_t pid = fork();
      if (pid == 0) {
        close(p[0]);
        recmgr::reset_state();
        import_station(s, p[1]);
      }
      close(p[1]);
      int st = 0;
      waitpid(pid, &st, 0);
      close(p[0]);
      if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        ++tally_.station_errors;
        note("the last import failed" + import_error(s));
      }
    }
    check_now(false);
    compare_imports(true);
#endif
  }

  void compare() {
    if (workload_ == Workload::Import) {
      for (auto& [s, done] : imported_)
        if (done) tally_.acked += kImportContacts;
      compare_imports(false);
      return;
    }
    std::map<int32_t, const ContactRecord*> by_number;
    std::map<std::string, int> tags;
    for (const auto& r : last_) {
      const int32_t no = r.contactno;  // the record is packed: no references into it
      if (by_number.count(no)) ++tally_.duplicates;
      by_number[no] = &r;
      ++tags[std::string(r.comment1, strnlen(r.comment1, sizeof r.comment1))];
    }
    for (auto& [tag, n] : tags)
      if (n > 1) ++tally_.duplicates;
    std::map<int32_t, int> acked_numbers;
    for (const Ack& a : contacts_) {
      if (++acked_numbers[a.number] == 2) ++tally_.duplicates;
      char want[24];
      tag_text(want, sizeof want, a.station, a.tag);
      auto it = by_number.find(a.number);
      if (it == by_number.end() || std::strncmp(it->second->comment1, want, sizeof it->second->comment1) != 0) {
        ++tally_.lost;
        note(std::string("lost contact ") + std::to_string(a.number) + " " + want);
      }
    }
    for (auto& [number, version] : changes_) {
      auto it = by_number.find(number);
      int stored = 0;
      if (it != by_number.end() && it->second->comment2[0] == 'V') stored = std::atoi(it->second->comment2 + 1);
      if (stored < version) {
        ++tally_.lost_updates;
        note("lost change of contact " + std::to_string(number));
      }
    }
  }

  void note(const std::string& what) {
    if (tally_.first_problem.empty()) tally_.first_problem = what;
  }

  int want_;
  long kills_;
  std::mt19937 rng_;
  std::vector<Station> stations_;
  int next_id_ = 0;
  Tally tally_;
  std::vector<Ack> contacts_;
  std::map<int32_t, int32_t> changes_;
  std::vector<ContactRecord> last_;
  Workload workload_;
  std::map<int, bool> imported_;  // station files whose import went through
  std::string session_name_;      // the stations' application_name on the server, else empty
};

int usage() {
  std::fprintf(stderr,
               "usage: crash_campaign [--kills N] [--stations 1,4,16] [--backend local|server|both]\n"
               "                      [--workload add|import] [--seed S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long kills = 1000;
  std::vector<int> counts{1, 4, 16};
  std::string backend = "both";
  Workload workload = Workload::Add;
  unsigned seed = unsigned(time(nullptr));
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) return usage();
    ++i;
    if (a == "--kills") {
      kills = std::atol(v);
      if (kills < 1) return usage();
    } else if (a == "--stations") {
      counts.clear();
      for (const char* p = v; *p;) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 64) return usage();
        counts.push_back(int(n));
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',') return usage();
      }
    } else if (a == "--backend") {
      backend = v;
      if (backend != "local" && backend != "server" && backend != "both") return usage();
    } else if (a == "--workload") {
      if (std::strcmp(v, "add") == 0) workload = Workload::Add;
      else if (std::strcmp(v, "import") == 0) workload = Workload::Import;
      else return usage();
    } else if (a == "--seed") {
      seed = unsigned(std::strtoul(v, nullptr, 10));
    } else {
      return usage();
    }
  }
#ifndef QLOG_HAVE_LOGADIF
  if (workload == Workload::Import) {
    std::fprintf(stderr, "crash_campaign: the import workload needs logadif, which this tree does not have\n");
    return 2;
  }
#endif
  std::vector<std::string> backends;
  if (backend != "server") backends.push_back("local");
  const char* server = std::getenv("QLOG_TEST_SERVER");
  if (backend != "local") {
    if (server && *server) backends.push_back("server");
    else if (backend == "server") {
      std::fprintf(stderr, "crash_campaign: QLOG_TEST_SERVER names no test server\n");
      return 2;
    } else {
      std::printf("(no QLOG_TEST_SERVER: the server runs are left out)\n");
    }
  }
  setenv("QLOG_LOCK_WAIT", "30", 1);
  std::printf("seed %u\n%-7s %8s %6s %9s %8s %5s %9s %10s %12s %7s\n", seed, "backend", "stations", "kills",
              "contacts", "changes", "lost", "integrity", "duplicates", "lost_updates", "seconds");
  bool bad = false;
  qlogtest::EnvVar backend_setting{"QLOG_SERVER"};  // the log of each run: local or a fresh schema
  for (const std::string& b : backends) {
    for (int n : counts) {
      char tmpl[] = "/tmp/crash_campaign.XXXXXX";
      const char* dir = mkdtemp(tmpl);
      if (!dir) return 1;
      setenv("CAMPAIGN_DIR", dir, 1);
      if (chdir(dir) != 0) return 1;  // the log's name is QLOG.DAT, here or on the server
      std::string session_name;
      std::optional<std::string> where = qlogtest::backend_server(b == "server" ? "postgres" : "sqlite");
      if (where) {
        session_name = "crash_campaign_" + std::to_string(getpid()) + "_" + std::to_string(n);
        *where += " application_name=" + session_name;
      }
      backend_setting.set(where);
      Tally t = Campaign(n, kills, seed + unsigned(n), workload, session_name).run();
      std::printf("%-7s %8d %6ld %9ld %8ld %5ld %9ld %10ld %12ld %7.1f\n", b.c_str(), n, t.kills, t.acked,
                  t.changes, t.lost, t.integrity, t.duplicates, t.lost_updates, t.seconds);
      if (!t.first_problem.empty()) std::printf("  first problem: %s\n", t.first_problem.c_str());
      if (t.imports_given_up)
        std::printf("  imports that gave up and said so: %ld%s\n", t.imports_given_up, t.given_up_reason.c_str());
      std::fflush(stdout);
      // Imports that never finished between kills acknowledge nothing; the
      // last import shows whether anything was lost.
      if (t.lost || t.integrity || t.duplicates || t.lost_updates || t.station_errors ||
          (t.acked == 0 && workload == Workload::Add))
        bad = true;
      std::error_code ec;
      if (chdir("/") != 0) return 1;
      std::filesystem::remove_all(dir, ec);
    }
  }
  return bad ? 1 : 0;
}
