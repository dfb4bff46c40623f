// SPDX-License-Identifier: MIT
// The report programs with other stations on the log: a contact held in
// CHANGE elsewhere is printed at once, and a log server lost in the middle of
// a report leaves its message and a report that says it is incomplete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programs/fullrep/fullrep.h"
#include "programs/listrep/listrep.h"
#include "tests/support/helpers.h"
#include "tests/support/report_fixture.h"
#include "tests/support/stations.h"

namespace {

namespace ks = platform::ks;
using reptest::lines_of;

constexpr const char* kIncomplete = "*** REPORT INCOMPLETE - THE LOG COULD NOT BE READ TO ITS END ***";

struct Program {
  const char* name;
  void (*run)();
};
const Program kPrograms[] = {{"listrep", listrep::run}, {"fullrep", fullrep::run}};

class ReportStations : public qlogtest::BackendTest {};

TEST_P(ReportStations, AContactInChangeElsewhereIsPrintedAtOnce) {
  // A report that waited for the lock would wait until the other station
  // gave up (30 s) and then fail.
  qlogtest::EnvVar wait("QLOG_LOCK_WAIT", "inf");
  for (const Program& prog : kPrograms) {
    backend.set(qlogtest::backend_server(GetParam()));  // a log of its own on the server too
    qlogtest::Scenario sc;
    reptest::write_log(reptest::numbered(5));
    data::reset_state();
    qlogtest::Pipes p;
    pid_t pid = qlogtest::station_changing(sc, p, "3", false);
    ASSERT_TRUE(qlogtest::wait_byte(p.to_parent[0])) << prog.name;
    reptest::print_to_file(sc.term, "HELD");
    sc.term.then([&] { qlogtest::send_byte(p.to_child[1]); });
    sc.term.key(ks::Esc);
    auto end = sc.run(prog.run);
    EXPECT_EQ(end.path, "/opt/qlog/self/logmenu") << prog.name;
    EXPECT_EQ(qlogtest::child_status(pid), 0) << prog.name;
    std::string text = sc.read_file("HELD.TXT");
    for (const char* call : {"K0001", "K0002", "K0003", "K0004", "K0005"})
      EXPECT_NE(text.find(call), std::string::npos) << prog.name << " " << call;
    EXPECT_EQ(text.find("INCOMPLETE"), std::string::npos) << prog.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportStations, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

using ReportServerLost = qlogtest::ServerTest;

// The server stops at the first screen pause, a good way into the log.
TEST_F(ReportServerLost, ItsMessageAndTheIncompleteLine) {
  qlogtest::ServerGate gate;
  ASSERT_TRUE(gate.ok());
  qlogtest::EnvVar through_gate("QLOG_SERVER", gate.conninfo());
  qlogtest::Scenario sc;
  reptest::write_log(reptest::numbered(100));
  data::reset_state();
  auto& t = sc.term;
  t.key(ks::Enter).key(ks::chr('S'));  // print the report to the screen
  t.then([&] {
    EXPECT_EQ(t.text(23, 59, 17), "CR More  Esc Exit");
    gate.shut();
    usleep(200 * 1000);  // longer than rows read ahead are handed out
  });
  t.key(ks::Enter);
  // Said once, in words.
  t.then([&] { EXPECT_NE(t.text(23).find("Log Server Not Reached (Status 20)"), std::string::npos) << t.text(23); });
  t.key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(t.text(0, 0, static_cast<int>(std::string(kIncomplete).size())), kIncomplete);
    EXPECT_EQ(t.text(23, 54, 22), "End of Report - hit CR");
  });
  t.key(ks::Enter).key(ks::Esc);
  auto end = sc.run(listrep::run);
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
}

}  // namespace
