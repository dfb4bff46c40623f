// SPDX-License-Identifier: MIT
// The help files the logbook ships with (share/help): their form, that every
// field, menu and dialog of each program has a text, that the files are
// built from their sources, how they are installed into a log folder, and
// that the program shows them on F1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "framework/help/helpfile.h"
#include "programs/logedit/logedit.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

// chain_program never frees the path it execs (the program is replaced);
// under test the exec is a thrown ProgramEnded, so that block stays behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:control::chain_program\n"; }

namespace {

namespace ks = platform::ks;

const std::string kSource = QLOG_SOURCE_DIR;
const std::string kShipped = kSource + "/share/help/";
const char* const kPrograms[] = {"logmenu", "logedit", "listrep", "fullrep"};
const std::string kDefaultHeader = "0c01500c01104000000000000000000000000000";

std::vector<int> span(int from, int to) {
  std::vector<int> v;
  for (int n = from; n <= to; ++n) v.push_back(n);
  return v;
}

std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The help numbers each program passes to its fields, menus and dialogs,
// the framework's own included (2 and 3 key selection and match, 14 the
// editor name, 4, 5 and 7 the report output).
struct Used {
  const char* program;
  std::vector<int> numbers;
};
const Used kUsed[] = {
    {"logmenu", {1, 14}},
    {"logedit", join({2, 3, 4, 5, 6, 7, 8, 14}, span(25, 39))},
    {"listrep", join({1, 2, 4, 5, 7, 14}, span(26, 33))},
    {"fullrep", join({1, 2, 4, 5, 7, 14}, span(26, 33))},
};

using qlogtest::read_text;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a shell command; its exit status.
int shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Entry {
  std::string header, text;   // the text without its form feed
};

// The entries of a help file, split at the form feeds.
std::vector<Entry> entries_of(const std::string& bytes) {
  std::vector<Entry> list;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t ff = bytes.find('\f', pos + std::min<size_t>(40, bytes.size() - pos));
    if (ff == std::string::npos) {
      ADD_FAILURE() << "bytes after the last form feed at " << pos;
      break;
    }
    std::string entry = bytes.substr(pos, ff - pos);
    list.push_back({entry.substr(0, 40), entry.size() > 40 ? entry.substr(40) : ""});
    pos = ff + 1;
  }
  return list;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \r\n") == std::string::npos; }

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/helptexts.XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { shell("rm -rf '" + path + "'"); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

TEST(ShippedHelp, EveryEntryIsWellFormed) {
  for (const char* prog : kPrograms) {
    SCOPED_TRACE(prog);
    std::string bytes = read_text(kShipped + prog + ".hlp");
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.back(), '\f');
    auto entries = entries_of(bytes);
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE("help number " + std::to_string(i + 1));
      const Entry& e = entries[i];
      // The default window: 12 rows by 80 columns from line 12.
      EXPECT_EQ(e.header, kDefaultHeader);
      help::HelpSetup s{};
      help::decode_header(e.header.c_str(), &s);
      EXPECT_EQ(s.row, 12);
      EXPECT_EQ(s.width, 80);
      EXPECT_EQ(s.height, 12);
      EXPECT_EQ(s.tab_width, 4);

      // Printable ASCII, every line ended by CR LF.
      ASSERT_GE(e.text.size(), 2u);
      EXPECT_EQ(e.text.substr(e.text.size() - 2), "\r\n");
      for (size_t j = 0; j < e.text.size(); ++j) {
        unsigned char c = static_cast<unsigned char>(e.text[j]);
        if (c == '\r') {
          EXPECT_EQ(e.text[j + 1], '\n') << "lone CR at " << j;
        } else if (c == '\n') {
          EXPECT_EQ(e.text[j - 1], '\r') << "lone LF at " << j;
        } else {
          EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << int(c) << " at " << j;
        }
      }
      EXPECT_LT(e.text.size() + 1, static_cast<size_t>(help::kHelpTextMax));
      // A text fits the default window: 10 rows of 78 columns inside the frame.
      auto lines = lines_of(e.text);
      EXPECT_LE(lines.size(), 10u);
      for (const auto& line : lines) EXPECT_LE(line.size(), 76u) << line;
    }
  }
}

TEST(ShippedHelp, EveryNumberInUseHasATextAndNoOtherDoes) {
  for (const Used& u : kUsed) {
    SCOPED_TRACE(u.program);
    auto entries = entries_of(read_text(kShipped + u.program + ".hlp"));
    int highest = 0;
    for (int n : u.numbers) highest = std::max(highest, n);
    // Entry k is help number k: nothing after the highest number in use.
    ASSERT_EQ(entries.size(), static_cast<size_t>(highest));
    std::vector<bool> used(highest + 1, false);
    for (int n : u.numbers) used[n] = true;
    for (int n = 1; n <= highest; ++n) {
      const std::string& text = entries[n - 1].text;
      if (used[n])
        EXPECT_FALSE(blank(text)) << "no text for help number " << n;
      else
        EXPECT_EQ(text, "\r\n") << "a text for help number " << n << ", which nothing shows";
    }
  }
}

// What the help layer reads from a shipped file without an index: the same
// entries, each with the default window.
TEST(ShippedHelp, TheProgramsReadTheSameEntries) {
  for (const char* prog : kPrograms) {
    SCOPED_TRACE(prog);
    qlogtest::Scenario sc;
    std::string bytes = read_text(kShipped + prog + ".hlp");
    put(sc.path(std::string(prog) + ".hlp"), bytes);
    auto entries = entries_of(bytes);

    ASSERT_EQ(help::help_open(prog, 1), 1);
    EXPECT_EQ(help::help_count(), static_cast<int>(entries.size()));
    auto& h = help::helpfile();
    for (size_t i = 0; i < entries.size(); ++i) {
      int n = static_cast<int>(i) + 1;
      ASSERT_EQ(help::read_index(n), 1) << n;
      ASSERT_EQ(help::read_hdr(h.current), 1) << n;
      ASSERT_EQ(help::read_help(h.current), 1) << n;
      EXPECT_EQ(std::string(h.text, h.current.length), entries[i].text + "\f") << n;
      EXPECT_EQ(h.setup.row, help::kDefaultSetup.row) << n;
      EXPECT_EQ(h.setup.height, help::kDefaultSetup.height) << n;
    }
    help::help_close(prog);
    EXPECT_EQ(read_text(sc.path(std::string(prog) + ".ndx")).size(), 6 * (entries.size() + 1));
    EXPECT_EQ(read_text(sc.path(std::string(prog) + ".hlp")), bytes);
  }
}

// The committed files are what make-help.sh builds from the texts.
TEST(ShippedHelp, FilesAreBuiltFromTheirTexts) {
  TempDir out;
  ASSERT_EQ(shell("bash '" + kSource + "/scripts/make-help.sh' '" + out.path + "'"), 0);
  for (const char* prog : kPrograms) {
    std::string name = std::string(prog) + ".hlp";
    EXPECT_EQ(read_text(out / name), read_text(kShipped + name))
        << name << " is out of date: run scripts/make-help.sh";
  }
}

// make-help.sh over a copy of the scripts with one text of logmenu changed.
class MakeHelp : public testing::Test {
 protected:
  TempDir top;
  void SetUp() override {
    ASSERT_EQ(shell("mkdir -p '" + top.path + "/scripts' && cp '" + kSource +
                    "/scripts/make-help.sh' '" + top.path + "/scripts/' && cp -r '" + kSource +
                    "/share' '" + top.path + "/'"),
              0);
  }
  std::string text(const std::string& name) const { return top / ("share/help/logmenu/" + name); }
  int make() { return shell("bash '" + top.path + "/scripts/make-help.sh' 2>/dev/null"); }
  std::string logmenu() const { return read_text(top / "share/help/logmenu.hlp"); }
};

TEST_F(MakeHelp, RefusesTextsTheWindowCannotShow) {
  const struct {
    const char* what;
    std::string text;
  } kBad[] = {
      {"a tab", "a\tb\n"},
      {"a line of 77", std::string(77, 'x') + "\n"},
      {"a byte above 127", "caf\xc3\xa9\n"},
      {"a control character", "bell\a\n"},
      {"a CR", "dos\r\n"},
      {"a form feed", "page\fbreak\n"},
  };
  std::string before = logmenu();
  for (const auto& c : kBad) {
    put(text("03.txt"), c.text);
    EXPECT_NE(make(), 0) << c.what;
    EXPECT_EQ(logmenu(), before) << c.what << ": the help file was changed";
  }
  put(text("03.txt"), std::string(76, 'x'));   // the longest line, without its LF
  EXPECT_EQ(make(), 0);
}

TEST_F(MakeHelp, NumbersFromNames) {
  std::string before = logmenu();
  // 1.txt would be a second text for number 1.
  put(text("1.txt"), "again\n");
  EXPECT_NE(make(), 0);
  ::unlink(text("1.txt").c_str());
  put(text("notes.txt"), "x\n");
  EXPECT_NE(make(), 0);
  ::unlink(text("notes.txt").c_str());
  EXPECT_EQ(logmenu(), before);

  // A new highest number: blank entries fill the gap, an empty file is blank.
  put(text("017.txt"), "seventeen\n");
  put(text("16.txt"), "");
  ASSERT_EQ(make(), 0);
  auto entries = entries_of(logmenu());
  ASSERT_EQ(entries.size(), 17u);
  for (int n : {2, 15, 16}) EXPECT_EQ(entries[n - 1].header + entries[n - 1].text, kDefaultHeader + "\r\n") << n;
  EXPECT_EQ(entries[16].text, "seventeen\r\n");
  EXPECT_EQ(entries[13].text, entries_of(before)[13].text);
}

// install-help.sh into a log folder prepared by each case.
TEST(InstallHelp, CopiesOnlyWhatIsMissing) {
  const std::string script = "bash '" + kSource + "/scripts/install-help.sh' ";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> present;  // name, bytes
    const char* link;                                           // a dangling link's name
    std::vector<std::string> kept;      // files that must keep their bytes
    std::vector<std::string> removed;   // files that must be gone
  } kCases[] = {
      {"an empty folder", {}, nullptr, {}, {}},
      {"the operator's own texts",
       {{"logedit.hlp", "mine"}, {"logedit.ndx", "index"}, {"QLOG.DAT", "log"}},
       nullptr,
       {"logedit.hlp", "logedit.ndx", "QLOG.DAT"},
       {}},
      {"an index without its help file",
       {{"listrep.ndx", "stale"}, {"listrep.onf", "stale"}, {"fullrep.ndx", "old"}, {"fullrep.hlp", "old"}},
       nullptr,
       {"fullrep.ndx", "fullrep.hlp"},
       {"listrep.ndx", "listrep.onf"}},
      {"a dangling link", {}, "logmenu.hlp", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, bytes] : c.present) put(dir / name, bytes);
    if (c.link) {
      ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / c.link).c_str()), 0);
    }

    ASSERT_EQ(shell(script + "'" + dir.path + "'"), 0);
    for (const auto& name : c.kept) {
      for (const auto& p : c.present)
        if (p.first == name) {
          EXPECT_EQ(read_text(dir / name), p.second) << name;
        }
    }
    for (const auto& name : c.removed) EXPECT_FALSE(exists(dir / name)) << name;
    EXPECT_FALSE(exists(dir / "elsewhere"));
    for (const char* prog : kPrograms) {
      std::string name = std::string(prog) + ".hlp";
      bool taken = false;
      for (const auto& p : c.present) taken |= p.first == name;
      if (c.link) taken |= name == c.link;
      if (!taken) {
        EXPECT_EQ(read_text(dir / name), read_text(kShipped + name)) << name;
      }
    }
    // Nothing but help files is made.
    if (c.present.empty()) {
      for (const char* prog : kPrograms) EXPECT_FALSE(exists(dir / (std::string(prog) + ".ndx"))) << prog;
    }

    // A second run finds every name taken and changes nothing.
    std::string logedit = read_text(dir / "logedit.hlp");
    ASSERT_EQ(shell(script + "'" + dir.path + "'"), 0);
    EXPECT_EQ(read_text(dir / "logedit.hlp"), logedit);
  }
}

TEST(InstallHelp, WrongCallsChangeNothing) {
  const std::string script = "bash '" + kSource + "/scripts/install-help.sh'";
  TempDir dir;
  EXPECT_EQ(shell(script + " 2>/dev/null"), 2);
  EXPECT_EQ(shell(script + " '" + dir.path + "' '" + dir.path + "' 2>/dev/null"), 2);
  EXPECT_EQ(shell(script + " '" + (dir / "missing") + "' 2>/dev/null"), 1);
  EXPECT_FALSE(exists(dir / "missing"));
  EXPECT_FALSE(exists(dir / "logedit.hlp"));
}

// A new log folder with the shipped logedit.hlp (no index): F1 in the mode
// menu and in the date field show their texts in the default window.
TEST(ShippedHelpScenario, LogeditShowsItsTextsOnF1) {
  qlogtest::Scenario sc;
  const std::string hlp = read_text(kShipped + "logedit.hlp");
  put(sc.path("logedit.hlp"), hlp);
  auto entries = entries_of(hlp);
  // The default window covers lines 12 to 23: text rows 12.. from column 1.
  auto shows = [&](int n) {
    auto lines = lines_of(entries[n - 1].text);
    EXPECT_NE(sc.term.text(23).find("Scroll text"), std::string::npos) << n;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string row = sc.term.text(12 + static_cast<int>(i), 1, 78);
      EXPECT_EQ(row, lines[i] + std::string(78 - lines[i].size(), ' ')) << "help " << n << " row " << i;
    }
    EXPECT_EQ(sc.term.text(23).find("Help message not found"), std::string::npos);
  };
  auto& t = sc.term;
  t.key(ks::F1).then([&] { shows(25); });
  t.key(ks::Esc).key(ks::chr('a'));
  t.key(ks::F1).then([&] { shows(27); });
  t.keys({ks::Esc, ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_TRUE(sc.exists("logedit.ndx"));
  EXPECT_EQ(sc.read_file("logedit.hlp"), hlp);
}

// In a contest, F1 in the exchange offered after the call shows the
// contest's text, and the exchange goes on where it was.
TEST(ShippedHelpScenario, LogeditShowsTheContestTextInTheExchange) {
  qlogtest::EnvVar contest("QLOG_CONTEST", "CQ-WPX-CW");
  qlogtest::EnvVar autotime("QLOG_AUTOTIME", "utc");
  qlogtest::Scenario sc;
  const std::string hlp = read_text(kShipped + "logedit.hlp");
  put(sc.path("logedit.hlp"), hlp);
  const auto lines = lines_of(entries_of(hlp)[8 - 1].text);
  auto& t = sc.term;
  t.key(ks::chr('a')).key(ks::Enter).key(ks::Enter).type("W1AW").key(ks::Enter);
  t.key(ks::F1).then([&] {
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(sc.term.text(12 + static_cast<int>(i), 1, 78), lines[i] + std::string(78 - lines[i].size(), ' '))
          << "row " << i;
  });
  // Back in the serial's field: typed over, then the received one.
  t.key(ks::Esc).type("5").key(ks::Enter).then([&] {
    EXPECT_EQ(sc.term.text(6, 4, 25), "STX                    5 ");
  });
  t.type("9").key(ks::Enter).then([&] {
    EXPECT_EQ(sc.term.text(23).find("Help message not found"), std::string::npos);
    EXPECT_EQ(sc.term.text(6, 5, 8), "his RST:") << "the window closed on the last field";
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
}

}  // namespace
