// SPDX-License-Identifier: MIT
// logedit when the disk fails under the log: every read, write and sync of
// an ADD, a CHANGE and a DELETE made to fail in turn, and a full disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qso/contact.h"
#include "programs/logedit/logedit.h"
#include "tests/support/helpers.h"
#include "tests/support/logcheck.h"
#include "tests/support/scenario.h"
#include "tests/support/sqlite_faults.h"
#include "tests/support/contacts.h"

namespace {

namespace ks = platform::ks;
using qso::ContactRecord;
using qlogtest::Fault;
using qlogtest::FaultPlan;

// Answers every message line with Enter and keeps its text, so that one
// script serves however many messages a fault brings up.
class Operator : public platform::ScriptedTerminal {
 public:
  std::vector<std::string> messages;
  platform::Keystroke read_key() override {
    std::string line = text(23);
    if (line.find("CR to Continue") != std::string::npos) {
      messages.push_back(line.substr(1, 64));
      return ks::Enter;
    }
    return ScriptedTerminal::read_key();
  }
};

ContactRecord contact(int32_t no, const char* call, double begtime) {
  return qlogtest::contact({.no = no, .date = "261220", .call = call, .begin = begtime,
                            .end = begtime + 10, .his = 599, .my = 579, .freq = 7.040f,
                            .emission = "CW", .power = 100, .sent = 'Y', .got = 'N'});
}

const ContactRecord kFirst = contact(1, "W1AW", 1200), kSecond = contact(2, "K1ABC", 1300);

enum class Op { Add, Change, Delete };

void type_contact(Operator& t) {
  t.type("12/20/26").key(ks::Enter).type("1400").key(ks::Enter).type("N2XYZ").key(ks::Enter);
  t.type("14.025").key(ks::Enter).type("599").key(ks::Enter).type("579").key(ks::Enter);
  t.type("CW").key(ks::Enter).type("1410").key(ks::Enter).type("100").key(ks::Enter);
  t.type("y").key(ks::Enter).type("n").key(ks::Enter).type("N2XYZ").key(ks::Enter).key(ks::Enter);
}

// The operator's keys of one operation, from the mode menu on; the plan is
// armed from the first of them until the write has been answered.
void script(Operator& t, Op op, const FaultPlan& plan) {
  t.then([plan] { qlogtest::arm_faults(plan); });
  switch (op) {
    case Op::Add:
      t.key(ks::chr('a'));
      type_contact(t);
      break;
    case Op::Change:   // contact 2 by its number: a new begin time, YES
      t.key(ks::chr('c')).key(ks::Enter).key(ks::chr('e')).type("2").key(ks::Enter);
      t.key(ks::Enter).type("1315").key(ks::Enter).key(ks::Esc).key(ks::Enter);
      break;
    case Op::Delete:   // contact 2 by its number, YES
      t.key(ks::chr('d')).key(ks::Enter).key(ks::chr('e')).type("2").key(ks::Enter).key(ks::Enter);
      break;
  }
  t.then([] { qlogtest::disarm_faults(); });
  // Back to the menu and out, from wherever the fault left the program:
  // a question is answered NO, where 'n' means nothing.
  for (int i = 0; i < 8; ++i) t.key(ks::Esc).key(ks::chr('n'));
}

bool same(const ContactRecord& a, const ContactRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The log after the operation: the untouched contact as it was, and the
// operated one either as before or as the operator wanted it (done).
std::string check_outcome(Op op, const qlogtest::LogCheck& log, bool& done) {
  done = false;
  if (!log.ok()) return log.problem;
  const auto& r = log.records;
  auto has = [&](const ContactRecord& c) {
    for (auto& x : r)
      if (same(x, c)) return true;
    return false;
  };
  if (!has(kFirst)) return "contact 1 changed or gone";
  switch (op) {
    case Op::Add: {
      if (r.size() == 2 && has(kSecond)) return "";
      if (r.size() != 3 || !has(kSecond)) return "not the old log nor one more contact";
      done = true;
      const ContactRecord& n = r[2];
      if (n.contactno != 3 || std::memcmp(n.callsign, "N2XYZ", 5) != 0 || double{n.begtime} != 1400 ||
          std::memcmp(n.comment1, "N2XYZ", 5) != 0 || n.sentqsl != 'Y')
        return "the added contact is not what was typed";
      return "";
    }
    case Op::Change: {
      if (r.size() != 2) return "a contact more or less";
      ContactRecord changed = kSecond;
      changed.begtime = 1315;
      done = has(changed);
      return has(kSecond) || done ? "" : "contact 2 is neither old nor new";
    }
    case Op::Delete:
      done = r.size() == 1;
      if (done) return "";
      return r.size() == 2 && has(kSecond) ? "" : "contact 2 damaged";
  }
  return "";
}

struct Walk {
  Op op;
  Fault kind;
  bool disk_full;
};

std::string name(const Walk& w) {
  std::string s = w.op == Op::Add ? "ADD" : w.op == Op::Change ? "CHANGE" : "DELETE";
  s += w.kind == Fault::Read ? " read" : w.kind == Fault::Write ? " write" : " sync";
  return s + (w.disk_full ? " (disk full)" : "");
}

// Runs the operation with the n-th call of the walk's kind failing; false
// once n is past the calls the operation makes.
bool run_once(const Walk& w, long n) {
  SCOPED_TRACE(name(w) + " number " + std::to_string(n));
  qlogtest::Scenario sc;
  Operator t;
  platform::install_terminal(&t);
  qlogtest::arm_faults(FaultPlan{});   // the log opens through the faulting VFS
  qlogtest::write_contacts({kFirst, kSecond});
  data::reset_state();
  script(t, w.op, FaultPlan{w.kind, n, w.disk_full, false});
  platform::ProgramEnded end;
  try {
    end = sc.run([] { logedit::run(); });
  } catch (const platform::ScriptExhausted&) {
    std::string screen;
    for (int r = 0; r < 25; ++r) screen += t.text(r) + "\n";
    ADD_FAILURE() << "the program did not come back to its menu and end:\n" << screen;
  }
  qlogtest::disarm_faults();
  bool failed = qlogtest::fault_counts().failed > 0;
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  for (const auto& m : t.messages) {
    if (w.disk_full && w.op == Op::Add && m.find("Disk Full") != std::string::npos) {
      EXPECT_NE(m.find("Disk Full - Contact Not Written"), std::string::npos) << m;
    }
  }
  data::reset_state();
  bool done = false;
  std::string problem = check_outcome(w.op, qlogtest::check_log(sc.path("QLOG.DAT")), done);
  EXPECT_EQ(problem, "");
  // A failed read that the record manager got past leaves the operation
  // done; one that stopped it is said.
  if (failed && !done) {
    EXPECT_FALSE(t.messages.empty()) << "a failed call was not said";
  }
  return failed;
}

class LogeditFaults : public ::testing::TestWithParam<Walk> {};

TEST_P(LogeditFaults, EveryFailingCallIsSaidAndLeavesTheOldOrTheNewRecord) {
  long n = 1;
  while (run_once(GetParam(), n) && !HasFailure() && n < 400) ++n;
  EXPECT_GT(n, 1) << "no call of that kind in the whole operation";
  EXPECT_LT(n, 400) << "the walk did not come to the end of the operation";
  RecordProperty("calls", int(n - 1));
}

const Walk kWalks[] = {
    {Op::Add, Fault::Read, false},    {Op::Add, Fault::Write, false},    {Op::Add, Fault::Sync, false},
    {Op::Add, Fault::Write, true},    {Op::Change, Fault::Read, false},  {Op::Change, Fault::Write, false},
    {Op::Change, Fault::Sync, false}, {Op::Change, Fault::Write, true},  {Op::Delete, Fault::Read, false},
    {Op::Delete, Fault::Write, false}, {Op::Delete, Fault::Sync, false}, {Op::Delete, Fault::Write, true},
};
INSTANTIATE_TEST_SUITE_P(Walks, LogeditFaults, ::testing::ValuesIn(kWalks), [](const auto& info) {
  std::string s = name(info.param);
  for (char& c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
});

// A disk that stays full: the contact stays on the screen, and once there
// is room again Enter through the fields writes it.
TEST(LogeditDiskFull, TheContactStaysOnScreenToBeWrittenAgain) {
  qlogtest::Scenario sc;
  Operator t;
  platform::install_terminal(&t);
  qlogtest::arm_faults(FaultPlan{});   // the log opens through the faulting VFS
  qlogtest::write_contacts({kFirst, kSecond});
  data::reset_state();
  t.then([] { qlogtest::arm_faults(FaultPlan{Fault::Write, 1, true, true}); });
  t.key(ks::chr('a'));
  type_contact(t);
  t.then([&] {
    ASSERT_FALSE(t.messages.empty());
    EXPECT_EQ(t.messages.back().substr(0, 31), "Disk Full - Contact Not Written");
    EXPECT_EQ(t.text(2, 14, 10), "         3");
    EXPECT_EQ(t.text(4, 14, 9), "N2XYZ    ");
    EXPECT_EQ(t.text(14, 15, 5), "N2XYZ");
    qlogtest::disarm_faults();
  });
  for (int i = 0; i < 13; ++i) t.key(ks::Enter);
  t.then([&] { EXPECT_EQ(t.text(2, 14, 10), "         4"); });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = qlogtest::check_log(sc.path("QLOG.DAT"));
  ASSERT_TRUE(log.ok()) << log.problem;
  ASSERT_EQ(log.records.size(), 3u);
  EXPECT_EQ(std::string(log.records[2].callsign, 5), "N2XYZ");
  EXPECT_EQ(std::string(log.records[2].comment1, 5), "N2XYZ");
}

}  // namespace
