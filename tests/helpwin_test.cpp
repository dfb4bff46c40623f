// SPDX-License-Identifier: MIT
// The help window on the scripted terminal: scrolling and the end mark,
// long lines and tabs, the options and the setup dialog, saving a setup,
// and editing a text through an external editor.
#include "framework/help/helpwin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framework/help/helpfile.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/support/helpers.h"
#include "tests/support/helpfile.h"
#include "tests/support/scenario.h"

namespace {

namespace ks = platform::ks;

using qlogtest::kDefaultHeader;
using qlogtest::index_record;

// Builds a 40-character header: four two-digit hex numbers, a style digit, two attribute digits
// fixed at 1, a 0 and the tab digit, then zeros. header(12, 1, 80, 12) starts with 0c01500c01104.
// Style and tab have one hex digit each, so a value above 15 would shift all that follows it.
std::string header(int row, int col, int width, int height, int style = 0, int tab = 4) {
  char h[16];
  std::snprintf(h, sizeof h, "%02x%02x%02x%02x%x11%x%x", row, col, width, height, style, 0, tab);
  // The 13 characters set above and 27 zeros make 40, the length at which the text starts.
  return h + std::string(27, '0');
}

// One help text as write_help takes it, without the form feed because that is added there and
// counted in the index.
struct Entry {
  std::string header, text;  // text without its form feed
};

using qlogtest::EnvVar;

// Default window: lines 12..23, so text rows are terminal rows 12..21 from
// column 1, 78 wide.
constexpr int kTop = 12, kLastRow = 21;

// Fixture for the help window. Both editor variables are cleared for each test, so the environment
// of whoever runs the tests cannot choose the editor.
class HelpWin : public testing::Test {
 protected:
  qlogtest::Scenario sc;
  EnvVar visual{"VISUAL", std::nullopt};
  EnvVar editor{"EDITOR", std::nullopt};

  void SetUp() override {
    help::set_help_file("logedit.hlp");
    screen::open_window(1, 1, 24, 80);
  }
  // Writes the help file and its index as a matching pair. The index starts with a zero record, so
  // help number n is found in record n and the first entry is number 1.
  void write_help(const std::vector<Entry>& entries) {
    std::string hlp, ndx = index_record(0, 0);
    for (const Entry& e : entries) {
      // The offset is the length of the file so far, so the record has to be made before the entry
      // is appended. It points to the header, while the size counts the text and its form feed but
      // not the header: "other\r\n" gives 8.
      ndx += index_record(static_cast<uint32_t>(hlp.size()), static_cast<uint16_t>(e.text.size() + 1));
      hlp += e.header + e.text + "\f";
    }
    std::ofstream(sc.path("logedit.hlp"), std::ios::binary) << hlp;
    std::ofstream(sc.path("logedit.ndx"), std::ios::binary) << ndx;
  }
  std::string row(int r, int col = 1, int len = 78) { return sc.term.text(r, col, len); }
  // Fills s with blanks to the inner width, so that a comparison also proves the rest of the row
  // empty. s must not be longer than n, as the subtraction is unsigned.
  static std::string padded(const std::string& s, size_t n = 78) { return s + std::string(n - s.size(), ' '); }
  // Runs show_help for n with the script given so far.
  void show(int n) {
    // Keys and checks must be queued before this call, since the checks run while the help is on
    // the screen. A key left over means that the help ended earlier than the script expects.
    auto end = sc.run([n] { help::show_help(n); });
    EXPECT_FALSE(end.exec);
    EXPECT_EQ(sc.term.keys_left(), 0u);
  }
};

// 29 lines and the end mark make 30 rows, of which 10 show, so the lowest top line is 30 - 10 + 1
// = L21. A page moves by 9 and keeps one line in view: L01, L10, L19, and then L21 instead of L28.
TEST_F(HelpWin, PageDownStopsAndTheEndMark) {
  std::string text;
  for (int i = 1; i <= 29; ++i) {
    char line[8];
    std::snprintf(line, sizeof line, "L%02d\r\n", i);
    text += line;
  }
  write_help({{kDefaultHeader, text}});
  // A key and the texts expected in the first and last text row after it. Each step starts from
  // where the one before it stopped, so their order matters.
  struct Step {
    platform::Keystroke key;
    const char* top;
    const char* last;
  };
  const Step steps[] = {
      {ks::PgDn, "L10", "L19"}, {ks::PgDn, "L19", "L28"},
      {ks::PgDn, "L21", "*** End of Help ***"}, {ks::Up, "L20", "L29"},
      {ks::End, "L21", "*** End of Help ***"}, {ks::PgUp, "L12", "L21"},
      {ks::Home, "L01", "L10"},
  };
  sc.term.then([&] {
    EXPECT_EQ(row(kTop), padded("L01"));
    EXPECT_EQ(row(kLastRow), padded("L10"));
  });
  for (const Step& s : steps) {
    // The check runs later, inside show, and refers to the element of steps, which is still alive
    // then. A step copied inside the loop would be gone by that time.
    sc.term.key(s.key).then([&] {
      EXPECT_EQ(row(kTop), padded(s.top)) << s.top;
      EXPECT_EQ(row(kLastRow), padded(s.last)) << s.top;
    });
  }
  sc.term.keys({ks::Esc});
  show(1);
}

// A text shorter than the window opens without its end mark. A key that the window ignores does
// not bring it up, but Down does, although there is nothing to scroll and the top line stays.
TEST_F(HelpWin, ShortTextShowsTheEndMarkFromTheFirstKeyOn) {
  write_help({{kDefaultHeader, "only line\r\n"}});
  sc.term.then([&] { EXPECT_EQ(row(kLastRow), padded("")); });
  sc.term.key(ks::chr('x')).then([&] { EXPECT_EQ(row(kLastRow), padded("")); });  // ignored key
  sc.term.key(ks::Down).then([&] {
    EXPECT_EQ(row(kTop), padded("only line"));
    EXPECT_EQ(row(kLastRow), padded("*** End of Help ***"));
  });
  sc.term.keys({ks::Esc});
  show(1);
}

TEST_F(HelpWin, LongLinesWrapAt131AndScrollSideways) {
  std::string line;
  // The letters repeat after 26, so a shift by a column or two changes every cell compared.
  for (int i = 0; i < 200; ++i) line += static_cast<char>('A' + i % 26);
  write_help({{kDefaultHeader, line + "\r\nnext\r\n"}});
  // The 200 characters break into rows of 131 and 69, and the window shows the first 78 columns of
  // each.
  sc.term.then([&] {
    EXPECT_EQ(row(kTop), line.substr(0, 78));
    EXPECT_EQ(row(kTop + 1), padded(line.substr(131)));
    EXPECT_EQ(row(kTop + 2), padded("next"));
  });
  // The furthest scroll is 131 - 78 = 53 columns, so 60 presses run into the limit.
  for (int i = 0; i < 60; ++i) sc.term.key(ks::Right);
  // Scrolled as far as it goes, the 131st character is in the last column.
  sc.term.then([&] {
    EXPECT_EQ(row(kTop), line.substr(53, 78));
    EXPECT_EQ(row(kTop + 1), padded(line.substr(131 + 53)));
    EXPECT_EQ(row(kTop + 2), padded(""));
  });
  // One Left goes from 53 to 52 at once: the seven presses beyond the limit were not counted up.
  sc.term.key(ks::Left).then([&] { EXPECT_EQ(row(kTop), line.substr(52, 78)); });
  sc.term.keys({ks::Esc});
  show(1);
}

TEST_F(HelpWin, TabsAndLineEnds) {
  struct Case {
    int tab;
    std::string text;
    std::vector<std::string> rows;
  };
  // A tab goes to the next multiple of the tab width: with 4, the b after "a" lands in column 4,
  // and a tab after "abcd" goes on to column 8. CR LF, a lone LF and a lone CR each end one line,
  // and CR LF does not leave an empty line between.
  const Case cases[] = {
      {4, "a\tb\r\n", {"a   b"}},
      {4, "\tx\r\nabcd\ty\r\n", {"    x", "abcd    y"}},
      {8, "ab\tc\r\n", {"ab      c"}},
      {0, "a\tb\r\n", {"a b"}},  // a hand-made header: one space
      {4, "one\ntwo\r\nthree\rfour\r\n", {"one", "two", "three", "four"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The pair is written again for each case and shown as help number 1, so the tab width comes
    // from the header of that case.
    write_help({{header(12, 1, 80, 12, 0, c.tab), c.text}});
    sc.term.then([&] {
      for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(row(kTop + static_cast<int>(i)), padded(c.rows[i]));
    });
    sc.term.keys({ks::Esc});
    show(1);
  }
}

TEST_F(HelpWin, HeadersOffTheScreenAreHeldOnIt) {
  struct Case {
    std::string header;
    int top, left, bottom, right;  // terminal rows and columns of the frame
  };
  const Case cases[] = {
      {header(12, 1, 200, 12), 11, 0, 22, 79},
      {header(40, 1, 80, 12), 11, 0, 22, 79},
      {header(20, 70, 30, 8), 15, 50, 22, 79},
      {header(3, 5, 20, 6), 2, 4, 7, 23},
  };
  for (const Case& c : cases) {
    // The first 13 characters hold what differs between the cases; the rest is zeros.
    SCOPED_TRACE(c.header.substr(0, 13));
    write_help({{c.header, "text\r\n"}});
    sc.term.then([&] {
      EXPECT_EQ(sc.term.ch(c.top, c.left), screen::box_chars[2]);
      EXPECT_EQ(sc.term.ch(c.top, c.right), screen::box_chars[1]);
      EXPECT_EQ(sc.term.ch(c.bottom, c.left), screen::box_chars[3]);
      EXPECT_EQ(sc.term.ch(c.bottom, c.right), screen::box_chars[4]);
      EXPECT_EQ(sc.term.text(c.top + 1, c.left + 1, 4), "text");
    });
    sc.term.keys({ks::Esc});
    show(1);
  }
}

TEST_F(HelpWin, SetupDialogCyclesItsSettings) {
  write_help({{kDefaultHeader, "text\r\n"}});
  // Dialog at line 14, column 5: its tab digit is at terminal (20, 25), the
  // sample box's corner at (14, 25).
  sc.term.keys({ks::F2, ks::chr('c'), ks::End, ks::chr(' ')});
  sc.term.then([&] { EXPECT_EQ(sc.term.ch(20, 25), '5'); });
  // The first space went from 4 to 5, and seven more come round to 4 again.
  for (int i = 0; i < 7; ++i) sc.term.key(ks::chr(' '));
  sc.term.then([&] { EXPECT_EQ(sc.term.ch(20, 25), '4'); });
  sc.term.keys({ks::Home, ks::chr(' ')});
  sc.term.then([&] {
    // Each frame style has 11 entries in box_chars, so style 1 has its top left corner at 11 + 2.
    EXPECT_EQ(sc.term.ch(14, 25), screen::box_chars[11 + 2]);
    EXPECT_EQ(help::helpfile().setup.frame_style, 1);
  });
  // With the press before, these make seven, which bring the frame style back to 0.
  for (int i = 0; i < 6; ++i) sc.term.key(ks::chr(' '));
  sc.term.then([&] { EXPECT_EQ(sc.term.ch(14, 25), screen::box_chars[2]); });
  // One press on the frame attribute and two on the text attribute take them from 1 to 2 and from
  // 1 to 3.
  sc.term.keys({ks::Down, ks::chr(' '), ks::Down, ks::chr(' '), ks::chr(' ')});
  sc.term.keys({ks::Esc, ks::Esc, ks::Esc});
  show(1);
  const help::HelpSetup& s = help::helpfile().setup;
  EXPECT_EQ(s.tab_width, 4);
  EXPECT_EQ(s.frame_style, 0);
  EXPECT_EQ(s.frame_attr, 2);
  EXPECT_EQ(s.text_attr, 3);
  // The style tried in the dialog must not stay behind as the style of other windows.
  EXPECT_EQ(screen::windows().box_style, 0);
  EXPECT_EQ(sc.read_file("logedit.hlp").substr(0, 40), kDefaultHeader);  // not saved
}

TEST_F(HelpWin, SavedSetupOpensTheSameTextAtItsNewPlace) {
  // Two entries with the same header, so that a setup saved for the first one can be seen to leave
  // the second alone.
  write_help({{kDefaultHeader, "first\r\n"}, {kDefaultHeader, "second\r\n"}});
  // Right is beyond the limit of a full-width window.
  sc.term.keys({ks::F2, ks::chr('m'), ks::Up, ks::Up, ks::Right, ks::Enter, ks::chr('s'), ks::Esc});
  show(1);
  // Two steps up turn row 0c into 0a, that is 12 into 10. Column, width and height stay 01, 50 and
  // 0c.
  EXPECT_EQ(sc.read_file("logedit.hlp").substr(0, 13), "0a01500c01104");
  sc.term.then([&] {
    EXPECT_EQ(sc.term.ch(9, 0), screen::box_chars[2]);
    EXPECT_EQ(sc.term.text(10, 1, 5), "first");
  });
  sc.term.keys({ks::Esc});
  show(1);
  sc.term.then([&] {
    EXPECT_EQ(sc.term.ch(11, 0), screen::box_chars[2]);
    EXPECT_EQ(row(kTop, 1, 6), "second");
  });
  sc.term.keys({ks::Esc});
  show(2);
}

// Starts without a help file or an index. F10 creates both and opens the new text at the default
// place.
TEST_F(HelpWin, MissingTextIsCreatedOnF10) {
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(23, 0, 47), " ERROR:  Help message not found, F10 to create ");
  });
  sc.term.key(ks::F10).then([&] {
    EXPECT_EQ(sc.term.ch(11, 0), screen::box_chars[2]);
    EXPECT_EQ(sc.term.ch(22, 79), screen::box_chars[4]);
    EXPECT_EQ(row(kTop), padded(""));
  });
  // A blank entry is CR LF, not an empty text: it has its end mark.
  sc.term.key(ks::Down).then([&] { EXPECT_EQ(row(kLastRow), padded("*** End of Help ***")); });
  sc.term.keys({ks::Esc});
  show(7);
  // Creating number 7 also fills the numbers before it: seven entries of 40 header bytes, CR LF
  // and a form feed. The index has the zero record as well, hence eight records of 6 bytes.
  EXPECT_EQ(sc.read_file("logedit.hlp").size(), 7u * 43u);
  EXPECT_EQ(sc.read_file("logedit.ndx").size(), 8u * 6u);
}

TEST_F(HelpWin, FileErrorEndsTheDisplay) {
  write_help({{kDefaultHeader, "text\r\n"}});
  // A second record that points past the end of the help file.
  std::ofstream(sc.path("logedit.ndx"), std::ios::binary | std::ios::app) << index_record(9000, 5);
  // Filled while the message is on the screen and looked at after the run, when the key has
  // already ended the display.
  std::string line;
  sc.term.then([&] { line = sc.term.text(23); });
  sc.term.keys({ks::Enter});
  show(2);
  EXPECT_NE(line.find("read_hdr() : help does not exist"), std::string::npos) << line;
  // After the error both files are closed, which a handle of -1 stands for.
  EXPECT_EQ(help::helpfile().help_handle, -1);
  EXPECT_EQ(help::helpfile().index_handle, -1);
}

TEST_F(HelpWin, CursorIsHiddenWhileHelpShowsAndNothingWithoutAHelpFile) {
  write_help({{kDefaultHeader, "text\r\n"}});
  // A mode other than the hidden one, so that putting it back after the help can be told from
  // leaving it at 0.
  screen::set_cursor_mode(1);
  sc.term.then([&] { EXPECT_EQ(screen::video().cursor_mode, 0); });
  sc.term.keys({ks::Esc});
  show(1);
  EXPECT_EQ(screen::video().cursor_mode, 1);
  show(0);  // help number 0: no help

  help::set_help_file("");
  show(1);  // no key read, nothing opened
  help::set_help_file("listrep");
  // The name is held as it was given, with no ending added.
  EXPECT_STREQ(help::helpwin().help_file, "listrep");
}

TEST_F(HelpWin, EditorNameComesFromTheEnvironmentFirst) {
  struct Case {
    std::optional<std::string> visual, editor;
    const char* expected;
  };
  const Case cases[] = {
      {"vi", "nano", "vi"}, {std::nullopt, "nano", "nano"}, {"", "nano", "nano"},
      {std::nullopt, std::nullopt, "editor"},
  };
  // Sets the name that the last case falls back on when neither variable is there.
  help::set_editor_name(help::kDefaultEditor);
  for (const Case& c : cases) {
    // These take the place of the fixture's variables for one turn of the loop.
    EnvVar v("VISUAL", c.visual), e("EDITOR", c.editor);
    EXPECT_STREQ(help::editor_name(), c.expected);
  }
}

TEST_F(HelpWin, EditedTextShowsAtOnceAndThePairIsCompacted) {
  std::string script = sc.path("ed.sh");
  std::ofstream(script) << "#!/bin/sh\ncp \"$1\" seen.txt\nprintf 'edited line\\nsecond\\n' > \"$1\"\n";
  // Without the execute bit the script could not be started as a program.
  chmod(script.c_str(), 0755);
  EnvVar v("VISUAL", script);
  write_help({{kDefaultHeader, "old one\r\nold two\r\n"}, {kDefaultHeader, "other\r\n"}});
  sc.term.keys({ks::F2, ks::chr('e')});
  sc.term.then([&] {
    EXPECT_EQ(row(kTop), padded("edited line"));
    EXPECT_EQ(row(kTop + 1), padded("second"));
    // The terminal was given up for the editor and taken back after it.
    EXPECT_GE(sc.term.suspended, 1);
    EXPECT_GE(sc.term.resumed, 1);
  });
  sc.term.keys({ks::Esc});
  show(1);
  // The editor gets LF line ends, without the header and the form feed. On the way back they
  // become CR LF, as the next lines expect.
  EXPECT_EQ(sc.read_file("seen.txt"), "old one\nold two\n");
  std::string text = "edited line\r\nsecond\r\n\f";
  std::string other = kDefaultHeader + "other\r\n\f";
  EXPECT_EQ(sc.read_file("logedit.hlp"), kDefaultHeader + text + other);
  // The new text has 22 bytes with its form feed, so the second entry moves to 40 + 22 = 62.
  // Nothing of the old text remains between the two.
  EXPECT_EQ(sc.read_file("logedit.ndx"),
            index_record(0, 0) + index_record(0, static_cast<uint16_t>(text.size())) +
                index_record(static_cast<uint32_t>(40 + text.size()), 8));
  EXPECT_FALSE(sc.exists("txtedit.txt"));
}

TEST_F(HelpWin, EditorThatCannotStartLeavesTheOldText) {
  EnvVar v("VISUAL", sc.path("no-such-editor"));
  write_help({{kDefaultHeader, "old text\r\n"}});
  std::string hlp = sc.read_file("logedit.hlp");
  // A read from standard input now meets its end at once instead of waiting for somebody to type.
  FILE* in = std::freopen("/dev/null", "r", stdin);
  ASSERT_NE(in, nullptr);
  sc.term.keys({ks::F2, ks::chr('e')});
  sc.term.then([&] { EXPECT_EQ(row(kTop), padded("old text")); });
  sc.term.keys({ks::Esc});
  testing::internal::CaptureStderr();
  show(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error from editor call: " + sc.path("no-such-editor") + ": No such file or directory\n");
  // A failed start leaves the help file the same byte for byte, and the working copy is removed
  // too.
  EXPECT_EQ(sc.read_file("logedit.hlp"), hlp);
  EXPECT_FALSE(sc.exists("txtedit.txt"));
}

// With neither VISUAL nor EDITOR: the system's editor, else vi; the error
// names what was tried.
TEST_F(HelpWin, DefaultEditorIsTheSystemsEditorThenVi) {
  EnvVar v("VISUAL", std::nullopt), e("EDITOR", std::nullopt);
  help::set_editor_name(help::kDefaultEditor);
  write_help({{kDefaultHeader, "old text\r\n"}});
  FILE* in = std::freopen("/dev/null", "r", stdin);
  ASSERT_NE(in, nullptr);
  struct Case {
    std::vector<std::string> present;  // commands that start
    std::vector<std::string> calls;
    std::string error;
  };
  const Case cases[] = {
      {{"editor", "vi"}, {"editor"}, ""},
      {{"vi"}, {"editor", "vi"}, ""},
      {{}, {"editor", "vi"}, "Error from editor call: editor, then vi: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    // Takes the place of starting a program. It notes each name tried, and a command that is
    // present writes its own name into the text. The hook refers to this turn's calls and c, so
    // each turn has to set a new one before show.
    sc.os.spawn_hook = [&](const char* prog, const char* arg) {
      calls.push_back(prog);
      for (const std::string& p : c.present)
        if (p == prog) {
          std::ofstream(arg) << "by " << prog << "\n";
          return 0;
        }
      // The caller reads errno after the -1, and the system's words for ENOENT end the expected
      // message.
      errno = ENOENT;
      return -1;
    };
    sc.term.keys({ks::F2, ks::chr('e'), ks::Esc});
    testing::internal::CaptureStderr();
    show(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(HelpWin, EditorIsAskedForWhenNoneIsNamed) {
  write_help({{kDefaultHeader, "x\r\n"}});
  std::vector<std::string> calls;
  sc.os.spawn_hook = [&](const char* prog, const char* arg) {
    // Program and argument are joined, so one comparison covers the name typed and the file handed
    // over.
    calls.push_back(std::string(prog) + " " + arg);
    std::ofstream(arg) << "by myed\n";
    return 0;
  };
  sc.term.keys({ks::F2, ks::chr('e')});
  sc.term.then([&] { EXPECT_EQ(sc.term.text(9, 30, 18), " Editor Selection "); });
  // F1 in the name field: one help display at a time, the text being
  // edited stays the one of help number 1.
  sc.term.keys({ks::F1});
  // These letters reach the name field because F1 opened no second help over it.
  sc.term.type("myed");
  sc.term.keys({ks::Enter});
  sc.term.then([&] { EXPECT_EQ(row(kTop), padded("by myed")); });
  sc.term.keys({ks::Esc});
  show(1);
  EXPECT_EQ(calls, std::vector<std::string>{"myed txtedit.txt"});
  EXPECT_EQ(sc.read_file("logedit.hlp"), kDefaultHeader + "by myed\r\n\f");

  // Esc on an empty name: no editor, nothing changes.
  help::set_editor_name("");
  sc.term.keys({ks::F2, ks::chr('e'), ks::Esc, ks::Esc});
  show(1);
  // The count is still that of the first edit, so the hook was not called again.
  EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
