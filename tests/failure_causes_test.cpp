// SPDX-License-Identifier: MIT
// What the command-line programs say when the log cannot be used names the
// cause: the descriptor limit, a full disk, a permission with its file, the
// log server's own words without the password; and a missing print command
// is found as missing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "programs/logadif/logadif.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/recmgr.h"
#include "tests/support/cli.h"
#include "tests/support/envvar.h"
#include "tests/support/helpers.h"
#include "tests/support/ports.h"
#include "tests/support/scenario.h"
#include "tests/support/sqlite_faults.h"

namespace {

using qlogtest::CliResult;
using qlogtest::EnvVar;

CliResult logadif_run(std::vector<std::string> args,
                      const std::function<void()>& first = [] {}) {
  CliResult r = qlogtest::run_cli("logadif", std::move(args),
                                  [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
                                    first();
                                    return logadif::run(argc, argv, stdin, out, err);
                                  });
  recmgr::reset_state();
  return r;
}

CliResult logcopy_run(std::vector<std::string> args, const std::function<void()>& first = [] {}) {
  CliResult r = qlogtest::run_cli("logcopy", std::move(args),
                                  [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
                                    first();
                                    return logcopy::run(argc, argv, out, err);
                                  });
  recmgr::reset_state();
  return r;
}

// Runs what in a forked child (a descriptor limit or another user must not
// stay with the test) and returns what it wrote back.
std::string in_child(const std::function<std::string()>& what) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string said = what();
    ssize_t n = write(fds[1], said.data(), said.size());
    _exit(n == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return got;
}

void seed_log() {
  qso::ContactRecord r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.xdate, "240105", 6);
  r.contactno = 1;
  std::memcpy(r.callsign, "W1AW", 4);
  r.sentqsl = r.gotqsl = 'N';
  qlogtest::write_contacts({r});
  recmgr::reset_state();
}

// The descriptor limit that leaves exactly n descriptors free to open
// (new ones take the lowest free numbers).
rlim_t limit_leaving(int n) {
  int fd = 0;
  for (int left = n;; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && left-- == 0) break;
  return static_cast<rlim_t>(fd);
}

TEST(FailureCauses, TooFewDescriptorsIsTheDescriptorLimit) {
  qlogtest::Scenario sc;
  seed_log();
  // Each limit from no descriptor left up: every one that fails says why.
  std::string said = in_child([] {
    std::string all;
    // The sanitizers check the object of a virtual call the first time with
    // a descriptor of their own: one export with every descriptor free first.
    if (logadif_run({"export", "-"}).rc != 0) all += "the first export failed\n";
    for (int free = 0; free < 6; ++free) {
      auto limited = [&] {
        rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = limit_leaving(free);
        setrlimit(RLIMIT_NOFILE, &lim);
      };
      for (const char* cmd : {"export", "check"}) {
        CliResult r = std::strcmp(cmd, "export") == 0 ? logadif_run({"export", "-"}, limited)
                                                       : logcopy_run({"--check", "QLOG.DAT"}, limited);
        if (r.rc != 0) all += r.err;
        rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
      }
    }
    return all;
  });
  EXPECT_NE(said.find("logadif: cannot open QLOG.DAT: too many open files: the descriptor limit is reached"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("logcopy: cannot check QLOG.DAT: too many open files"), std::string::npos) << said;
  for (const char* wrong : {"not a log file", "read or write error"})
    EXPECT_EQ(said.find(wrong), std::string::npos) << said;
}

TEST(FailureCauses, AFullDiskIsDiskFull) {
  qlogtest::Scenario sc;
  seed_log();
  std::ofstream("one.adi") << "<CALL:4>K1AB <QSO_DATE:8>20240105 <TIME_ON:4>1300 <EOR>\n";
  CliResult r = logadif_run({"import", "one.adi"}, [] {
    qlogtest::arm_faults({qlogtest::Fault::Write, 1, /*disk_full=*/true, /*sticky=*/true});
  });
  qlogtest::disarm_faults();
  EXPECT_NE(r.rc, 0);
  EXPECT_NE(r.err.find("QLOG.DAT: disk full (status 18)"), std::string::npos) << r.err;
}

// As another user when the test runs as root, who passes every permission.
void as_other_user() {
  if (geteuid() == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
  }
}

TEST(FailureCauses, APermissionErrorNamesTheFileAndTheSystemsWords) {
  qlogtest::Scenario sc;
  seed_log();
  chmod("QLOG.DAT.lck", 0666);
  std::ofstream("one.adi") << "<CALL:4>K1AB <QSO_DATE:8>20240105 <TIME_ON:4>1300 <EOR>\n";
  struct Case {
    const char* what;
    mode_t log, folder;
    const char* names;
  };
  const Case cases[] = {
      {"a log the user may not read", 0000, 0755,
       "logadif: cannot open QLOG.DAT: permission denied (QLOG.DAT: Permission denied)"},
      // Opened for reading only: the import's first write says why not.
      {"a folder the user may not write", 0666, 0555,
       "logadif: QLOG.DAT: the log can only be read here (.: Permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chmod("QLOG.DAT", c.log);
    chmod(sc.dir.c_str(), c.folder);
    std::string said = in_child([] {
      as_other_user();
      return logadif_run({"import", "one.adi"}).err + logcopy_run({"--check", "QLOG.DAT"}).err;
    });
    chmod(sc.dir.c_str(), 0755);
    EXPECT_NE(said.find(c.names), std::string::npos) << said;
    // A folder that may not be written is no reason not to check the log.
    if (c.folder == 0755) {
      EXPECT_NE(said.find("logcopy: cannot check QLOG.DAT: permission denied (QLOG.DAT: Permission denied)"),
                std::string::npos)
          << said;
    } else {
      EXPECT_EQ(said.find("logcopy: cannot check"), std::string::npos) << said;
    }
  }
  chmod("QLOG.DAT", 0644);
}

// A log server that asks for a password and refuses it, as PostgreSQL
// does (its refusal here even quotes the password back).
class RefusingServer {
 public:
  RefusingServer() {
    port_ = qlogtest::free_tcp_port();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = port_ > 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~RefusingServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  static bool read_all(int c, void* p, size_t n) {
    auto* b = static_cast<char*>(p);
    while (n > 0) {
      ssize_t got = read(c, b, n);
      if (got <= 0) return false;
      b += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  static uint32_t be(const unsigned char* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
  static void put32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      unsigned char len[4];
      std::string body;
      if (read_all(c, len, 4) && be(len) >= 8 && be(len) < 10000) {
        body.resize(be(len) - 4);
        if (read_all(c, body.data(), body.size())) {
          std::string ask = "R";
          put32(ask, 8);
          put32(ask, 3);  // a password in clear text
          (void)!write(c, ask.data(), ask.size());
          unsigned char head[5];
          std::string password;
          if (read_all(c, head, 5) && head[0] == 'p' && be(head + 1) < 10000) {
            password.resize(be(head + 1) - 4);
            read_all(c, password.data(), password.size());
            if (!password.empty() && password.back() == '\0') password.pop_back();
          }
          std::string fields = std::string("SFATAL") + '\0' + "VFATAL" + '\0' + "C28P01" + '\0' +
                               "Mpassword authentication failed for user \"op\" (" + password + ")" +
                               '\0' + '\0';
          std::string err = "E";
          put32(err, static_cast<uint32_t>(fields.size() + 4));
          err += fields;
          (void)!write(c, err.data(), err.size());
        }
      }
      close(c);
    }
  }
  int fd_ = -1, port_ = 0;
  bool ok_ = false;
  std::thread thread_;
};

TEST(FailureCauses, AWrongServerPasswordIsTheServersOwnWordsWithoutIt) {
  qlogtest::Scenario sc;
  RefusingServer server;
  ASSERT_TRUE(server.ok());
  std::string conninfo = "host=127.0.0.1 port=" + std::to_string(server.port()) +
                         " user=op password=Sekrit99 sslmode=disable gssencmode=disable";
  EnvVar setting("QLOG_SERVER", conninfo);
  for (const CliResult& r : {logadif_run({"export", "-"}), logcopy_run({"--from-server", "QLOG.DAT"})}) {
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.err.find("the log server refused the connection: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("password authentication failed for user \"op\" (***)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sekrit99"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be reached"), std::string::npos) << r.err;
  }
}

TEST(FailureCauses, APrintCommandNotOnPathIsNotReady) {
  qlogtest::Scenario sc;
  std::string bin = sc.path("bin");
  mkdir(bin.c_str(), 0755);
  EnvVar printer("QLOG_PRINTER", std::nullopt);
  EnvVar path("PATH", bin);
  EXPECT_FALSE(platform::real_os().printer_ready());
  std::ofstream(bin + "/lp") << "#!/bin/sh\ncat >/dev/null\n";
  chmod((bin + "/lp").c_str(), 0755);
  EXPECT_TRUE(platform::real_os().printer_ready());
}

}  // namespace
