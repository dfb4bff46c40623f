// SPDX-License-Identifier: MIT
// logadif listen on loopback: the listener (what it takes, counts and
// ignores, how it ends, a multicast group) and the command (contacts into
// the log, found there by logedit).
#include "programs/logadif/listen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "programs/logadif/logadif.h"
#include "programs/logadif/queue.h"
#include "qso/contact_log.h"
#include "qso/kept.h"
#include "programs/logedit/logedit.h"
#include "recmgr/recmgr.h"
#include "tests/support/backends.h"
#include "tests/support/datagrams.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/screen_text.h"

namespace {

namespace ks = platform::ks;

using qlogtest::at;
using qlogtest::message;

TEST(ListenAddress, Forms) {
  struct Case {
    const char* arg;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"", true, "127.0.0.1", 2237},          {"2238", true, "127.0.0.1", 2238},
      {"0.0.0.0:2237", true, "0.0.0.0", 2237}, {"239.255.0.1:2237", true, "239.255.0.1", 2237},
      {"239.255.0.1", true, "239.255.0.1", 2237}, {"[::1]:2240", true, "::1", 2240},
      {"[::1]", true, "::1", 2237},           {"::1", true, "::1", 2237},
      {"0", false, "", 0},                    {"70000", false, "", 0},
      {"host:", false, "", 0},                {":2237", false, "", 0},
      {"host:22x", false, "", 0},             {"[::1]2237", false, "", 0},
      {"[]:2237", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    int port = -1;
    EXPECT_EQ(logadif::parse_listen_address(c.arg, host, port), c.ok) << c.arg;
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.arg;
    EXPECT_EQ(port, c.port) << c.arg;
  }
}

void give_up(int) { raise(SIGTERM); }

// Sends the datagrams before run(): they wait in the socket, as a burst does.
// The handler ends the run once it has had `logged` texts; a run that never
// gets them ends after 10 s.
std::vector<std::string> receive(logadif::Listener& l, const std::string& host, int port,
                                 const std::vector<std::string>& datagrams, size_t logged, int sig,
                                 const char* multicast_if = nullptr) {
  EXPECT_TRUE(qlogtest::send_datagrams(host, port, datagrams, multicast_if));
  std::vector<std::string> texts;
  std::string error;
  struct sigaction sa {};
  sa.sa_handler = give_up;
  sigaction(SIGALRM, &sa, nullptr);
  alarm(10);
  int ended = l.run(
      [&](const std::vector<logadif::Received>& batch) {
        for (const auto& r : batch) texts.push_back(r.adif);
        if (texts.size() >= logged) raise(sig);
      },
      error);
  alarm(0);
  EXPECT_EQ(ended, sig) << error;
  return texts;
}

TEST(Listener, TakesLoggedAdifAndCountsTheRest) {
  int port = qlogtest::free_udp_port();
  logadif::Listener l;
  std::string error;
  ASSERT_TRUE(l.open("127.0.0.1", port, error)) << error;
  EXPECT_EQ(l.where(), "127.0.0.1:" + std::to_string(port));
  EXPECT_GE(l.receive_buffer(), 200000);
  std::string ft8 = qlogtest::logged_adif({{"call", "K1ABC"}, {"mode", "FT8"}});
  std::string broken = ft8.substr(0, ft8.size() - 3);
  std::vector<std::string> sent = {
      qlogtest::datagram(0, "WSJT-X", {"2.6.1"}),   // heartbeat
      ft8,
      broken,
      "not a datagram of theirs",
      qlogtest::logged_adif({{"call", "W1AW"}, {"mode", "MFSK"}, {"submode", "FT4"}}),
  };
  auto texts = receive(l, "127.0.0.1", port, sent, 2, SIGTERM);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("K1ABC"), std::string::npos);
  EXPECT_NE(texts[1].find("W1AW"), std::string::npos);
  const auto& c = l.counts();
  EXPECT_EQ(c.datagrams, 5);
  EXPECT_EQ(c.logged, 2);
  EXPECT_EQ(c.other, 1);
  EXPECT_EQ(c.malformed, 2);
  EXPECT_EQ(c.dropped, 0);
  // The signal's own handling is back once the run is over.
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  // Ctrl-C ends it the same way.
  receive(l, "127.0.0.1", port, {ft8}, 1, SIGINT);
  EXPECT_EQ(l.counts().logged, 3);
  // And the caller's handler may end it itself.
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {ft8}));
  EXPECT_EQ(l.run([&](const std::vector<logadif::Received>&) { l.stop(); }, error), 0);
}

TEST(Listener, SendersLetInByAddressAndBits) {
  struct Case {
    const char* arg;
    bool ok;
  } forms[] = {{"127.0.0.1", true}, {"10.0.0.0/8", true}, {"::1", true},       {"fd00::/8", true},
               {"0.0.0.0/0", true}, {"10.0.0.0/33", false}, {"10.0.0.0/", false}, {"host", false},
               {"::1/129", false},  {"10.0.0.0/8x", false}};
  for (const auto& f : forms) {
    logadif::SenderNet n;
    EXPECT_EQ(logadif::parse_sender(f.arg, n), f.ok) << f.arg;
  }
  // Only 10.0.0.0/8 let in: the loopback sender is counted and ignored.
  int port = qlogtest::free_udp_port();
  logadif::ListenOptions options;
  options.from.resize(2);
  ASSERT_TRUE(logadif::parse_sender("10.0.0.0/8", options.from[0]));
  ASSERT_TRUE(logadif::parse_sender("127.0.0.2", options.from[1]));
  logadif::Listener shut_out;
  std::string error;
  ASSERT_TRUE(shut_out.open("127.0.0.1", port, error, options)) << error;
  const std::string contact = qlogtest::logged_adif({{"call", "K1ABC"}});
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {contact}));
  size_t taken = 0;
  auto until_counted = [&](logadif::Listener& l) {
    return l.run([&](const std::vector<logadif::Received>& batch) { taken += batch.size(); }, error, [&] {
      if (l.counts().datagrams > 0) l.stop();
      return 20;
    });
  };
  EXPECT_EQ(until_counted(shut_out), 0) << error;
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(shut_out.counts().foreign, 1);
  EXPECT_EQ(shut_out.counts().logged, 0);
  // Let in by its address.
  options.from.push_back({});
  ASSERT_TRUE(logadif::parse_sender("127.0.0.0/8", options.from.back()));
  logadif::Listener let_in;
  int port2 = qlogtest::free_udp_port();
  ASSERT_TRUE(let_in.open("127.0.0.1", port2, error, options)) << error;
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port2, {contact}));
  EXPECT_EQ(until_counted(let_in), 0) << error;
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(let_in.counts().foreign, 0);
}

TEST(Listener, AddressInUseIsSaid) {
  int port = qlogtest::free_udp_port();
  logadif::Listener a, b;
  std::string error;
  ASSERT_TRUE(a.open("127.0.0.1", port, error)) << error;
  EXPECT_FALSE(b.open("127.0.0.1", port, error));
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
  EXPECT_FALSE(b.open("no-such-host.invalid", port, error));
}

TEST(Listener, JoinsAMulticastGroup) {
  int port = qlogtest::free_udp_port();
  logadif::Listener l, other;
  std::string error;
  if (!l.open("239.255.0.1", port, error)) GTEST_SKIP() << "no multicast here: " << error;
  // A second program at the station may listen to the same group.
  ASSERT_TRUE(other.open("239.255.0.1", port, error)) << error;
  auto texts = receive(l, "239.255.0.1", port, {qlogtest::logged_adif({{"call", "G3XYZ"}})}, 1, SIGTERM,
                       "127.0.0.1");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("G3XYZ"), std::string::npos);
  // Joined on loopback unless an interface is named; one that is not there is said.
  logadif::ListenOptions named;
  named.interface = "no-such-if0";
  logadif::Listener elsewhere;
  EXPECT_FALSE(elsewhere.open("239.255.0.1", port, error, named));
  EXPECT_NE(error.find("no network interface no-such-if0"), std::string::npos) << error;
}

// --- logadif listen ----------------------------------------------------------

// Lines of a child's output, read with a deadline.
struct ChildLines {
  int fd;
  std::string pending;
  bool next(std::string& line, int ms = 20000) {
    for (;;) {
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) != 1) return false;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
  }
};

// `logadif listen ADDRESS` in a child process, its output on a pipe.
struct ListenChild {
  pid_t pid = -1;
  ChildLines lines{-1, {}};
  // errors_too: the error output comes on the same pipe.
  explicit ListenChild(const std::string& address, const std::vector<std::string>& more = {},
                       bool errors_too = false) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      close(out[0]);
      FILE* o = fdopen(out[1], "w");
      FILE* e = errors_too ? o : fopen("/dev/null", "w");
      std::vector<std::string> words = {"logadif", "listen", address};
      words.insert(words.end(), more.begin(), more.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      int st = logadif::run(static_cast<int>(words.size()), argv.data(), stdin, o, e);
      fclose(o);
      _exit(st);
    }
    close(out[1]);
    lines.fd = out[0];
  }
  // Ends it as Ctrl-C would; the rest of its output and its exit status.
  int stop(std::vector<std::string>& rest) {
    kill(pid, SIGINT);
    std::string line;
    while (lines.next(line)) rest.push_back(line);
    int st = 0;
    waitpid(pid, &st, 0);
    close(lines.fd);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ListenCommand : public qlogtest::BackendTest {};

std::vector<std::string> calls_in_log();

TEST_P(ListenCommand, ContactsAsTheyAreLoggedThenFoundInTheLog) {
  qlogtest::Scenario sc;
  int port = qlogtest::free_udp_port();
  std::string address = "127.0.0.1:" + std::to_string(port);
  ListenChild child(address);
  std::string line;
  ASSERT_TRUE(child.lines.next(line));
  EXPECT_EQ(line, "logadif: listening on " + address + " for logged contacts (Ctrl-C ends)");

  auto ft8 = qlogtest::logged_adif({{"call", "K1ABC"}, {"gridsquare", "FN42"}, {"mode", "FT8"},
                                    {"rst_sent", "-10"}, {"rst_rcvd", "-12"}, {"qso_date", "20261220"},
                                    {"time_on", "140400"}, {"time_off", "140500"}, {"band", "20m"},
                                    {"freq", "14.075210"}, {"station_callsign", "N0CALL"}});
  auto ft4 = qlogtest::logged_adif({{"call", "W1AW"}, {"mode", "MFSK"}, {"submode", "FT4"},
                                    {"qso_date", "20261220"}, {"time_on", "141000"}, {"freq", "7.047500"}});
  auto broken = qlogtest::datagram(12, "WSJT-X", {"<EOH><call:9>G3X<EOR>"});
  std::string cut = ft8.substr(0, 30);
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port,
                                       {qlogtest::datagram(0, "WSJT-X", {"2.6.1"}), ft8, ft4, ft8, broken, cut}));
  std::vector<std::string> got;
  while (got.size() < 4 && child.lines.next(line)) got.push_back(trimmed(line));
  std::vector<std::string> rest;
  EXPECT_EQ(child.stop(rest), 1);   // one was refused
  // A refusal is told as the message is read, the others once stored.
  std::vector<std::string> want = {
      "      1 K1ABC     12/20/26 1404     14.075 FT8",
      "      2 W1AW      12/20/26 1410      7.048 FT4",
      "   dupe K1ABC     12/20/26 1404     14.075 FT8  already in the log",
      "refused message 4:1: field CALL cut by the end of the file",
  };
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  ASSERT_GE(rest.size(), 2u);
  EXPECT_EQ(rest[rest.size() - 2],
            "logadif: 6 datagrams: 2 contacts added, 1 duplicate skipped, 1 refused; 1 malformed and 1 of "
            "other types ignored");
  // The reports in dB of each contact: counted, not said one by one.
  EXPECT_EQ(rest.back(), "logadif: 4 warnings not shown (reports in dB, which are no RST, are left out)");
  EXPECT_FALSE(sc.exists(logadif::kQueueName)) << "an empty queue leaves no file";

  // logedit finds them: INQUIRE by contact number from the first on.
  data::reset_state();
  auto& t = sc.term;
  t.key(ks::chr('i'));
  t.keys({ks::Enter, ks::chr('p')});
  t.type("1").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "K1ABC    ");
    EXPECT_EQ(at(sc, 3, 43, 8), "12/20/26");
    EXPECT_EQ(at(sc, 3, 71, 4), "1404");
    EXPECT_EQ(at(sc, 5, 43, 18), "            14.075");
    EXPECT_EQ(at(sc, 7, 71, 4), "FT8 ");
  });
  t.key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 15, 10), "         2");
    EXPECT_EQ(at(sc, 5, 15, 9), "W1AW     ");
  });
  t.key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("End of File"), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);

  // The grid, the dB reports and the rest of what the program logged are
  // kept with the contact, and the entity and zones of its call with them.
  recmgr::reset_state();
  qso::ContactLog log;
  ASSERT_TRUE(log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
  qso::ContactRecord r{};
  std::string kept, v;
  ASSERT_TRUE(log.first(qso::Key::Number, r, kept).ok());
  for (auto [name, value] : {std::pair{"GRIDSQUARE", "FN42"}, {"RST_SENT", "-10"}, {"RST_RCVD", "-12"},
                             {"STATION_CALLSIGN", "N0CALL"}, {"FREQ", "14.075210"}, {"DXCC", "291"},
                             {"CQZ", "5"}, {"CONT", "NA"}}) {
    EXPECT_TRUE(qso::kept_field(kept, name, v)) << name << " in " << kept;
    EXPECT_EQ(v, value);
  }
}

// A datagram's escape sequences never reach the terminal: a refused call,
// a broken field name and a mode that is no ADIF mode (the contact comes
// in without an emission) are all shown escaped.
TEST_P(ListenCommand, EscapesInADatagramAreShownNotSent) {
  qlogtest::Scenario sc;
  int port = qlogtest::free_udp_port();
  ListenChild child("127.0.0.1:" + std::to_string(port));
  std::string line;
  ASSERT_TRUE(child.lines.next(line));
  auto call = qlogtest::logged_adif({{"call", "K1\x1b[2J"}, {"mode", "FT8"}, {"qso_date", "20261220"},
                                     {"time_on", "140400"}, {"freq", "14.075"}});
  auto mode = qlogtest::logged_adif({{"call", "W1AW"}, {"mode", "\x1b]52;c;aGk=\x07"},
                                     {"qso_date", "20261220"}, {"time_on", "141000"}, {"freq", "7.0475"}});
  auto name = qlogtest::datagram(12, "WSJT-X", {"<EOH><call:\x1b]0;t\x07>G3X<EOR>"});
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {call, mode, name}));
  std::vector<std::string> got;
  while (got.size() < 3 && child.lines.next(line)) got.push_back(trimmed(line));
  std::vector<std::string> rest;
  child.stop(rest);
  ASSERT_EQ(got.size(), 3u);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got[0], "      1 W1AW      12/20/26 1410      7.048");
  EXPECT_NE(got[1].find(": CALL \"K1\\x1b[2J\" holds"), std::string::npos) << got[1];
  EXPECT_NE(got[2].find("bad length in <CALL:\\x1b]0;t\\x07>"), std::string::npos) << got[2];
  for (const std::string& l : got)
    EXPECT_EQ(l.find_first_of("\x1b\x07"), std::string::npos) << l;
}

TEST_P(ListenCommand, AddressesItCannotUse) {
  qlogtest::Scenario sc;
  std::string out, err;
  for (const char* arg : {"host:", "70000", "-x"}) {
    char* argv[] = {const_cast<char*>("logadif"), const_cast<char*>("listen"), const_cast<char*>(arg), nullptr};
    FILE* o = tmpfile();
    FILE* e = tmpfile();
    EXPECT_EQ(logadif::run(3, argv, stdin, o, e), 2) << arg;
    fclose(o);
    fclose(e);
  }
}

// Contact lines (those that start with a number or "dupe") until n of them.
std::vector<std::string> contact_lines(ListenChild& child, size_t n, std::vector<std::string>* others = nullptr) {
  std::vector<std::string> got;
  std::string line;
  while (got.size() < n && child.lines.next(line)) {
    std::string t = trimmed(line);
    size_t i = t.find_first_not_of(' ');
    if (i != std::string::npos && ((t[i] >= '0' && t[i] <= '9') || t.compare(i, 4, "dupe") == 0))
      got.push_back(t);
    else if (others)
      others->push_back(t);
  }
  return got;
}

// Reads lines until one holds text; false when the child ends first.
bool line_with(ListenChild& child, const std::string& text, std::string* found = nullptr) {
  std::string line;
  while (child.lines.next(line))
    if (line.find(text) != std::string::npos) {
      if (found) *found = line;
      return true;
    }
  return false;
}

std::string ft8_adif(const char* call, const char* time_on) {
  return qlogtest::logged_adif({{"call", call}, {"mode", "FT8"}, {"rst_sent", "-10"}, {"qso_date", "20261220"},
                                {"time_on", time_on}, {"freq", "14.075210"}});
}

std::string ft8_qso(const char* call, const char* time_on) {
  qlogtest::QsoLogged q;
  q.call = call;
  q.time_on = time_on;
  q.time_off = time_on;
  return qlogtest::qso_logged(q);
}

// The local log held by another program (its write lock taken): the
// contact waits in the queue and goes in once the log is free again.
TEST(ListenLocal, ALogHeldElsewhereMakesTheContactWaitNotTheListenerEnd) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  qlogtest::EnvVar no_wait("QLOG_LOCK_WAIT", "0");
  int port = qlogtest::free_udp_port();
  ListenChild child("127.0.0.1:" + std::to_string(port), {}, true);
  ASSERT_TRUE(line_with(child, "listening on"));
  int held = open("QLOG.DAT.lck", O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_len = 1;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {ft8_adif("K1ABC", "140400")}));
  std::string line;
  ASSERT_TRUE(line_with(child, "cannot take contacts just now", &line));
  EXPECT_NE(line.find("in use by another station"), std::string::npos) << line;
  close(held);
  EXPECT_EQ(contact_lines(child, 1), (std::vector<std::string>{"      1 K1ABC     12/20/26 1404     14.075 FT8"}));
  std::vector<std::string> rest;
  EXPECT_EQ(child.stop(rest), 0);
}

// A program that sends only "QSO Logged" loses nothing; one that sends both
// for each contact (in either order) has each stored once, with one line.
TEST_P(ListenCommand, QsoLoggedIsAContactAndItsTwinOfType12IsTakenOnce) {
  qlogtest::Scenario sc;
  int port = qlogtest::free_udp_port();
  ListenChild child("127.0.0.1:" + std::to_string(port));
  std::string line;
  ASSERT_TRUE(child.lines.next(line));
  ASSERT_TRUE(qlogtest::send_datagrams(
      "127.0.0.1", port,
      {ft8_qso("K1ABC", "140400"), ft8_qso("W1AW", "141000"), ft8_adif("W1AW", "141000"),
       ft8_adif("G3XYZ", "142000"), ft8_qso("G3XYZ", "142000"), ft8_adif("G3XYZ", "142000")}));
  auto got = contact_lines(child, 4);
  std::vector<std::string> rest;
  EXPECT_EQ(child.stop(rest), 0);
  EXPECT_EQ(got, (std::vector<std::string>{"      1 K1ABC     12/20/26 1404     14.075 FT8",
                                           "      2 W1AW      12/20/26 1410     14.075 FT8",
                                           "      3 G3XYZ     12/20/26 1420     14.075 FT8",
                                           "   dupe G3XYZ     12/20/26 1420     14.075 FT8  already in the log"}));
  ASSERT_GE(rest.size(), 1u);
  EXPECT_NE(std::find(rest.begin(), rest.end(),
                      "logadif: 6 datagrams: 3 contacts added, 1 duplicate skipped, 0 refused; 0 malformed and 0 "
                      "of other types ignored; 2 contacts sent twice (types 5 and 12) taken once"),
            rest.end())
      << rest.back();
}

// Long calls from either message are taken whole; one of 16 characters is
// refused with the reason.
TEST_P(ListenCommand, LongCallsAreTakenWholeAndATooLongOneRefused) {
  qlogtest::Scenario sc;
  int port = qlogtest::free_udp_port();
  ListenChild child("127.0.0.1:" + std::to_string(port));
  std::string line;
  ASSERT_TRUE(child.lines.next(line));
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port,
                                       {ft8_adif("R1943STALINGRAD", "140400"), ft8_qso("HB0/OK6DJ/P", "141000"),
                                        ft8_adif("SV1/SV5FRI/QRP/P", "142000")}));
  std::vector<std::string> others;
  auto got = contact_lines(child, 2, &others);
  EXPECT_EQ(got, (std::vector<std::string>{"      1 R1943STALINGRAD 12/20/26 1404     14.075 FT8",
                                           "      2 HB0/OK6DJ/P 12/20/26 1410     14.075 FT8"}));
  EXPECT_TRUE(line_with(child, "CALL \"SV1/SV5FRI/QRP/P\" is longer than 15 characters"));
  std::vector<std::string> rest;
  EXPECT_EQ(child.stop(rest), 1);
  EXPECT_EQ(calls_in_log(), (std::vector<std::string>{"1 R1943STALINGRAD", "2 HB0/OK6DJ/P"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, ListenCommand, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace

namespace {

using ListenServer = qlogtest::ServerTest;

std::vector<std::string> calls_in_log() {
  std::vector<std::string> calls;
  data::reset_state();
  int f = data::df_open(qso::kLogName, qso::kRecordLength, 2, qso::kLogKeys);
  EXPECT_GE(f, 0);
  if (f < 0) return calls;
  qso::ContactRecord r{};
  data::df_setkey(f, 1);
  for (int st = data::df_reset(f, &r); st == 0; st = data::df_next(f, &r))
    calls.push_back(std::to_string(r.contactno) + " " + std::string(r.callsign, strnlen(r.callsign, sizeof r.callsign)));
  data::df_close(f);
  return calls;
}

// The server stops while contacts come in: the listener says so once, keeps
// them in its queue and goes on receiving; once the server is back they are
// written, in order, once. Stopped while the server is still away, it says
// what waits; started again, it writes that first.
TEST_F(ListenServer, ContactsWaitForTheServerInOrderAndAcrossARestart) {
  qlogtest::ServerGate gate;
  ASSERT_TRUE(gate.ok());
  qlogtest::EnvVar through_gate("QLOG_SERVER", gate.conninfo());
  qlogtest::Scenario sc;
  int port = qlogtest::free_udp_port();
  std::string address = "127.0.0.1:" + std::to_string(port);
  std::string line;
  {
    ListenChild child(address, {}, true);
    ASSERT_TRUE(line_with(child, "listening on"));
    gate.shut();
    ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {ft8_adif("K1ABC", "140400")}));
    ASSERT_TRUE(line_with(child, "cannot take contacts just now", &line));
    EXPECT_NE(line.find("they wait in QLOG.DAT.queue"), std::string::npos) << line;
    EXPECT_TRUE(sc.exists(logadif::kQueueName));
    // Still receiving while the server is away.
    ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {ft8_qso("W1AW", "141000"), ft8_adif("G3XYZ", "142000")}));
    gate.open();
    std::vector<std::string> others;
    auto got = contact_lines(child, 3, &others);
    EXPECT_EQ(got, (std::vector<std::string>{"      1 K1ABC     12/20/26 1404     14.075 FT8",
                                             "      2 W1AW      12/20/26 1410     14.075 FT8",
                                             "      3 G3XYZ     12/20/26 1420     14.075 FT8"}));
    // Away once: said once.
    for (const auto& o : others) EXPECT_EQ(o.find("cannot take contacts"), std::string::npos) << o;
    gate.shut();
    ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {ft8_adif("N2XYZ", "143000"), ft8_adif("DL1ABC", "144000")}));
    ASSERT_TRUE(line_with(child, "cannot take contacts just now"));
    std::vector<std::string> rest;
    EXPECT_EQ(child.stop(rest), 2);
    bool said = false;
    for (const auto& r : rest) said |= r.find("2 contacts wait in QLOG.DAT.queue") != std::string::npos;
    EXPECT_TRUE(said) << (rest.empty() ? "" : rest.back());
  }
  gate.open();
  ListenChild again(address, {}, true);
  ASSERT_TRUE(line_with(again, "2 contacts from an earlier run wait in QLOG.DAT.queue: written first"));
  auto got = contact_lines(again, 2);
  EXPECT_EQ(got, (std::vector<std::string>{"      4 N2XYZ     12/20/26 1430     14.075 FT8",
                                           "      5 DL1ABC    12/20/26 1440     14.075 FT8"}));
  std::vector<std::string> rest;
  EXPECT_EQ(again.stop(rest), 0);
  EXPECT_FALSE(sc.exists(logadif::kQueueName));
  EXPECT_EQ(calls_in_log(), (std::vector<std::string>{"1 K1ABC", "2 W1AW", "3 G3XYZ", "4 N2XYZ", "5 DL1ABC"}));
}

// The server away when the listener starts: it listens all the same, and
// the contacts go in once the log can be opened.
TEST_F(ListenServer, AServerAwayAtTheStartStopsNothing) {
  qlogtest::ServerGate gate;
  ASSERT_TRUE(gate.ok());
  qlogtest::EnvVar through_gate("QLOG_SERVER", gate.conninfo());
  qlogtest::Scenario sc;
  gate.shut();
  int port = qlogtest::free_udp_port();
  ListenChild child("127.0.0.1:" + std::to_string(port), {}, true);
  ASSERT_TRUE(line_with(child, "listening all the same: the contacts wait in QLOG.DAT.queue"));
  ASSERT_TRUE(line_with(child, "listening on"));
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {ft8_adif("K1ABC", "140400")}));
  gate.open();
  EXPECT_EQ(contact_lines(child, 1), (std::vector<std::string>{"      1 K1ABC     12/20/26 1404     14.075 FT8"}));
  std::vector<std::string> rest;
  EXPECT_EQ(child.stop(rest), 0);
  EXPECT_EQ(calls_in_log(), (std::vector<std::string>{"1 K1ABC"}));
}

}  // namespace

namespace {

// The listener's peak resident memory, from /proc.
long peak_kb(pid_t pid) {
  std::string status = qlogtest::read_text("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
}

// A flood of 64 KB datagrams, half of them contacts with a long comment and
// half holding none, sent faster than they are stored: the listener's memory
// stays bounded (what it cannot hold waits in the socket, and what the
// system drops is counted), and the refusals are not said one by one.
TEST(ListenFlood, SixtyFourKilobyteDatagramsKeepTheListenerUnder64MB) {
  qlogtest::Scenario sc;
  int port = qlogtest::free_udp_port();
  ListenChild child("127.0.0.1:" + std::to_string(port), {}, true);
  std::string line;
  ASSERT_TRUE(child.lines.next(line));
  const int kSent = 1000;
  std::string comment(64000, 'x');
  std::vector<std::string> flood;
  for (int i = 0; i < kSent; ++i) {
    if (i % 2) {
      flood.push_back(qlogtest::datagram(12, "WSJT-X", {std::string(65000, 'y')}));
      continue;
    }
    std::string call = "W1";
    for (int n = i, k = 0; k < 3; ++k, n /= 26) call += static_cast<char>('A' + n % 26);
    char time_on[8];
    snprintf(time_on, sizeof time_on, "%02d%02d00", i / 60 % 24, i % 60);
    flood.push_back(qlogtest::logged_adif({{"call", call}, {"mode", "FT8"}, {"qso_date", "20261220"},
                                           {"time_on", time_on}, {"freq", "14.0752"}, {"comment", comment}}));
  }
  ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, flood));
  // A last contact, sent again until its line comes: the flood is behind it.
  int markers = 0;
  bool seen = false;
  std::vector<std::string> lines;
  while (!seen && markers < 60) {
    ASSERT_TRUE(qlogtest::send_datagrams("127.0.0.1", port, {ft8_adif("N0END", "235900")}));
    ++markers;
    pollfd p{child.lines.fd, POLLIN, 0};
    while (!seen && (!child.lines.pending.empty() || poll(&p, 1, 1000) == 1) && child.lines.next(line, 1000)) {
      lines.push_back(line);
      seen = line.find("N0END") != std::string::npos;
    }
  }
  ASSERT_TRUE(seen);
  long kb = peak_kb(child.pid);
  std::vector<std::string> rest;
  EXPECT_EQ(child.stop(rest), 1);   // messages without a contact were refused
  EXPECT_GT(kb, 0);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory in quarantine: no figure to hold it to.
  (void)kb;
#else
  EXPECT_LT(kb, 64 * 1024) << "peak resident memory in kB";
#endif
  lines.insert(lines.end(), rest.begin(), rest.end());
  long refusals = 0, hidden = 0, received = -1, lost = 0;
  for (const auto& l : lines) {
    if (l.rfind("refused ", 0) == 0) ++refusals;
    if (l.find("more refusals not shown") != std::string::npos) hidden += atol(l.c_str() + 9);
    if (l.find(" datagrams: ") != std::string::npos) received = atol(l.c_str() + 9);
    if (l.find("lost for want of room") != std::string::npos) lost += atol(l.c_str() + 9);
  }
  EXPECT_LE(refusals, 20);
  if (hidden > 0) {
    EXPECT_EQ(refusals, 20);
  }
  EXPECT_EQ(received + lost, kSent + markers) << "every datagram sent is received or counted lost";
}

}  // namespace
