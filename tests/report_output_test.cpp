// SPDX-License-Identifier: MIT
// The report output layer on the scripted terminal: the Output menu, the
// file name dialog, failed opens, the line rules of each destination, the
// screen pager and the paper-alignment test run.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <string>

#include "framework/report/output.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/support/report_fixture.h"

namespace {

using namespace report;
using reptest::lines_of;
namespace ks = platform::ks;

// Opens a disk report named name through the Output menu.
void open_disk(platform::ScriptedTerminal& t, const std::string& name) {
  // These calls only queue keys, and report_open reads them once the scenario runs, so a test has
  // to call this before sc.run and in the order the prompts will appear. D picks DISK in the menu,
  // the rest answers the file name dialog.
  t.key(ks::chr('D')).type(name).key(ks::Enter);
}

// Shows where a disk report breaks lines. The 300 x's come out as 256 and 44 on two lines, and
// report_close then adds one more line feed, which is why text already ending in a line feed is
// followed by an empty line in the file.
TEST(ReportFile, LineRules) {
  struct Case {
    const char* what;
    std::string sent;
    std::string written;  // after report_close's line feed
  };
  const Case cases[] = {
      {"a line of 300 is cut at 256", std::string(300, 'x') + "\n",
       std::string(256, 'x') + "\n" + std::string(44, 'x') + "\n\n"},
      {"an empty first line is written", "\nA\n", "\nA\n\n"},
      {"a form feed stays in the line", "a\fb\n", "a\fb\n\n"},
      {"the last line is ended by close", "abc", "abc\n"},
  };
  for (const Case& c : cases) {
    qlogtest::Scenario sc;
    open_disk(sc.term, "T");
    sc.run([&] {
      // report_open gives the menu's zero-based destination plus one: 1 for the screen, 2 for the
      // printer, 3 for disk, and 0 when no report was opened. A failed ASSERT here leaves only the
      // lambda, so the checks after sc.run still execute.
      ASSERT_EQ(report_open(), 3);
      report_puts(c.sent.c_str());
      report_close();
    });
    EXPECT_EQ(sc.read_file("T.TXT"), c.written) << c.what;
  }
}

// The column counter starts at 1 and stands on the next free column, so a tab to 14 puts the
// following character in column 14.
TEST(ReportFile, TabPrintfAndField) {
  qlogtest::Scenario sc;
  open_disk(sc.term, "T");
  sc.run([&] {
    ASSERT_EQ(report_open(), 3);
    report_puts("12345678901");  // counter at 12
    // The counter goes from 12 to 14 with two spaces. The second tab below starts at 20, already
    // past 14, and must write nothing.
    report_tab(14);
    report_puts("X\n");
    report_puts(std::string(19, 'y').c_str());  // counter at 20
    report_tab(14);
    report_puts("Z\n");
    // The number is a maximum and not a width: ABCDEF is cut to ABC, while the next field stops at
    // its zero byte after AB and is not padded to 5.
    report_field("ABCDEF", 3);
    report_field("AB\0CD", 5);
    report_spaces(2);
    report_newlines(2);
    report_printf("%s", std::string(600, 'p').c_str());  // cut to 511 by the buffer
    report_close();
  });
  // The 511 characters left by report_printf meet the 256 limit of a line, giving 256 and 255. The
  // last line feed comes from report_close.
  std::string want = "12345678901  X\n" + std::string(19, 'y') + "Z\nABCAB  \n\n" +
                     std::string(256, 'p') + "\n" + std::string(255, 'p') + "\n";
  EXPECT_EQ(sc.read_file("T.TXT"), want);
}

// A typed name is put in upper case and gets .TXT unless it has an extension of its own; an empty
// answer means OUT.TXT.
TEST(ReportOpen, FileNames) {
  struct Case {
    const char* typed;
    const char* file;
  };
  const Case cases[] = {
      {"LOG1", "LOG1.TXT"}, {"log1", "LOG1.TXT"}, {"LOG1.LST", "LOG1.LST"}, {"", "OUT.TXT"},
  };
  for (const Case& c : cases) {
    qlogtest::Scenario sc;
    open_disk(sc.term, c.typed);
    sc.run([&] {
      ASSERT_EQ(report_open(), 3);
      report_puts("x");
      report_close();
    });
    EXPECT_EQ(sc.read_file(c.file), "x\n") << c.typed;
    // The name has to remain readable after report_close, since this check runs when the report is
    // already over.
    EXPECT_STREQ(output().name, c.file);
  }
}

TEST(ReportOpen, DialogAndReservedNames) {
  // CON, and the log file itself, which a report would overwrite.
  for (const char* reserved : {"con", "qlog.dat"}) {
    qlogtest::Scenario sc;
    {
      // The inner block destroys the stream, so the contents are flushed and on disk before the
      // report code looks at the folder.
      std::ofstream log(sc.path("QLOG.DAT"));
      log << "contacts";
    }
    sc.term.key(ks::chr('D'));
    // A then step runs when the script reaches it, here between the menu key and the typed name,
    // so it sees the dialog while it waits for input.
    sc.term.then([&] {
      EXPECT_EQ(sc.term.text(11, 10, 40), "Output File Name (Defaults to OUT.TXT) :");
    });
    sc.term.type(reserved).key(ks::Enter);
    sc.term.then([&] {
      EXPECT_NE(sc.term.text(23).find("Reserved Word ... Please Re-enter"), std::string::npos)
          << reserved;
    });
    sc.term.key(ks::Enter);  // the message line
    // Asked again, in an empty field: otherwise the name would not be REP.
    sc.term.type("rep").key(ks::Enter);
    sc.run([&] {
      ASSERT_EQ(report_open(), 3);
      report_close();
    });
    // An empty script proves that each expected prompt came up and took its keys; a name accepted
    // at the first attempt would leave the second one unread.
    EXPECT_EQ(sc.term.keys_left(), 0u) << reserved;
    EXPECT_TRUE(sc.exists("REP.TXT")) << reserved;
    EXPECT_FALSE(sc.exists("CON"));
    EXPECT_FALSE(sc.exists("CON.TXT"));
    EXPECT_EQ(sc.read_file("QLOG.DAT"), "contacts");
  }
}

TEST(ReportFile, WriteErrorIsShownAtTheEnd) {
  qlogtest::Scenario sc;
  // Opening /dev/full succeeds but writing to it fails with a full-device error, so report_open
  // still returns 3 and the failure can come to light only later.
  ASSERT_EQ(symlink("/dev/full", sc.path("FULL.TXT").c_str()), 0);
  open_disk(sc.term, "FULL");
  sc.term.then([&] {
    EXPECT_NE(sc.term.text(23).find("Write Error on FULL.TXT - Report Incomplete"), std::string::npos);
  });
  sc.term.key(ks::Enter);
  sc.run([&] {
    ASSERT_EQ(report_open(), 3);
    report_puts("a line\n");
    report_close();
  });
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

TEST(ReportOpen, MenuOpensOnLastDestinationAndEscGoesBackToScreen) {
  qlogtest::Scenario sc;
  // Destinations count from 0 here, so 2 is DISK, the third row of the menu. Esc must both return
  // 0 and put this field back to 0, not leave the earlier choice standing.
  output().destination = 2;
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(8, 35, 8), " Output ");
    EXPECT_EQ(sc.term.text(12, 35, 4), "DISK");  // highlighted
    EXPECT_EQ(sc.term.attr(12, 35), screen::attr_table()[3]);
  });
  sc.term.key(ks::Esc);
  // The start value is none of report_open's results, so a run that ends before the assignment
  // cannot pass for a 0.
  int got = -1;
  sc.run([&] { got = report_open(); });
  EXPECT_EQ(got, 0);
  EXPECT_EQ(output().destination, 0);
}

TEST(ReportOpen, ThreeFailedOpensThenNothing) {
  qlogtest::Scenario sc;
  // A folder of that name cannot be opened as a file, not even by root.
  ASSERT_EQ(mkdir(sc.path("BAD.TXT").c_str(), 0755), 0);
  int questions = 0;
  // Each round needs its own menu choice, file name and answer, because a YES leads back to the
  // Output menu. After the third YES report_open gives up, and a fourth menu would find no keys.
  for (int i = 0; i < 3; ++i) {
    open_disk(sc.term, "BAD");
    // The lambda runs later, inside sc.run, and counts through a reference, so the counter has to
    // be declared outside this loop.
    sc.term.then([&] {
      if (sc.term.text(23).find("Printing Error ... Continue With Program ?") != std::string::npos)
        ++questions;
    });
    sc.term.key(ks::Enter);  // YES
  }
  int got = -1;
  auto end = sc.run([&] { got = report_open(); });
  EXPECT_FALSE(end.exec);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(questions, 3);
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

TEST(ReportOpen, NoAtThePrintingErrorEndsAtOnce) {
  qlogtest::Scenario sc;
  ASSERT_EQ(mkdir(sc.path("BAD.TXT").c_str(), 0755), 0);
  open_disk(sc.term, "BAD");
  // A single answer is queued: after NO there must be no further menu or question.
  sc.term.key(ks::chr('N'));
  int got = -1;
  sc.run([&] { got = report_open(); });
  EXPECT_EQ(got, 0);
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

TEST(ReportPrinter, OneJobThroughTheSpooler) {
  qlogtest::Scenario sc;
  // The command receives the report on its standard input. Its relative output file lands in the
  // scenario's folder, where read_file finds it.
  sc.os.printer_command = "cat > printed.out";
  sc.term.key(ks::chr('P'));
  sc.run([&] {
    ASSERT_EQ(report_open(), 2);
    report_puts("line one\n");
    report_formfeed();
    report_puts("line two");
    report_close();
  });
  EXPECT_EQ(sc.read_file("printed.out"), "line one\n\fline two\n");
  EXPECT_FALSE(sc.exists("PRN"));
  EXPECT_EQ(output().pager_key, 0);  // printer reports leave the pager alone
}

// A spooler that stops reading (it failed, or took what it wanted) must not
// end the program: the job is cut short and the operator is told.
TEST(ReportPrinter, SpoolerThatStopsReadingIsAWriteError) {
  qlogtest::Scenario sc;
  // head exits after 5 bytes while about 320,000 are sent (4000 lines of 79 digits and a line
  // feed). The first line is the number 0 padded with zeros, hence the five zeros expected in the
  // file.
  sc.os.printer_command = "head -c 5 > printed.out";
  sc.term.key(ks::chr('P'));
  sc.term.then([&] {
    // A long command is shown by its first 16 characters and three dots, so that the end of the
    // message still fits on the row.
    EXPECT_NE(sc.term.text(23).find("Write Error on printer (head -c 5 > prin...) - Report Incomplete"),
              std::string::npos) << sc.term.text(23);
  });
  sc.term.key(ks::Enter);
  // Set after report_close, this shows that control came back; under the default action a SIGPIPE
  // would have killed the whole process.
  bool closed = false;
  sc.run([&] {
    ASSERT_EQ(report_open(), 2);
    // Far more than a pipe holds, so that the writer meets the closed end.
    for (int i = 0; i < 4000; ++i) report_printf("%079d\n", i);
    report_close();
    closed = true;
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(sc.read_file("printed.out"), "00000");
  // The next spooler starts with the usual signal handling.
  struct sigaction now {};
  // With a null new action sigaction only reads the current one. It matters because an ignored
  // signal stays ignored in a program started by exec, and a later spooler would inherit that.
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The printer is named by the print command (PRN means nothing here).
TEST(ReportPrinter, WriteErrorNamesThePrintCommand) {
  qlogtest::Scenario sc;
  std::ofstream(sc.path("lp")) << "#!/bin/sh\ncat >/dev/null\nexit 1\n";
  chmod(sc.path("lp").c_str(), 0755);
  const char* path = std::getenv("PATH");
  // The scenario's folder goes first in PATH so that the script is found before an installed lp.
  // PATH may be unset, and building a string from a null pointer is undefined, hence the fallback.
  qlogtest::EnvVar p("PATH", sc.dir + ":" + (path ? path : "/usr/bin:/bin"));
  sc.os.printer_command = "lp";
  sc.term.key(ks::chr('P'));
  std::string said;
  sc.term.then([&] { said = sc.term.text(23); });
  sc.term.key(ks::Enter);
  sc.run([&] {
    ASSERT_EQ(report_open(), 2);
    report_puts("line\n");
    report_close();
  });
  // The 50 characters are one blank, the 47 of the message and two blanks, so extra text before or
  // just after it would fail the test.
  EXPECT_EQ(said.substr(0, 50), " Write Error on printer (lp) - Report Incomplete  ");
}

TEST(ReportPrinter, SpoolerThatRefusesTheJobIsAWriteErrorAndItsWordsStayOffTheScreen) {
  qlogtest::Scenario sc;
  sc.os.printer_command = "cat >/dev/null; echo 'lp: printer is gone' >&2; echo request; exit 1";
  sc.term.key(ks::chr('P'));
  sc.term.then([&] {
    // A long command is cut, the end of the message kept.
    EXPECT_NE(sc.term.text(23).find("Write Error on printer (cat >/dev/null; ...) - Report Incomplete"),
              std::string::npos) << sc.term.text(23);
  });
  sc.term.key(ks::Enter);
  // Capturing has to begin before the run, because the spooler inherits the output descriptors as
  // they are when it starts.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  sc.run([&] {
    ASSERT_EQ(report_open(), 2);
    report_printf("%s\n", "one line");
    report_close();
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

TEST(ReportPrinter, NotReadyGoesToTheScreen) {
  qlogtest::Scenario sc;
  sc.os.printer_ok = false;
  // Only the first word, lp, may appear in the message, since that is the program to be installed;
  // the options are left out.
  sc.os.printer_command = "lp -d shack";
  sc.term.key(ks::chr('P'));
  sc.term.then([&] {
    EXPECT_NE(sc.term.text(23).find("Print command lp not found: install it or set QLOG_PRINTER"),
              std::string::npos)
        << sc.term.text(23);
  });
  sc.term.key(ks::Enter);
  // The first Enter dismissed the message. The report then went to the screen, where its short
  // page and the end prompt stand together until the second Enter.
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(0, 0, 5), "hello");
    EXPECT_EQ(sc.term.text(23, 54, 22), "End of Report - hit CR");
  });
  sc.term.key(ks::Enter);
  int got = -1;
  sc.run([&] {
    got = report_open();
    report_puts("hello\n");
    report_close();
  });
  EXPECT_EQ(got, 1);
  EXPECT_EQ(output().destination, 0);
  EXPECT_FALSE(sc.exists("CON"));
}

// Screen reports: the rows shown on the first page.
TEST(ReportScreen, LineRules) {
  struct Case {
    const char* what;
    std::string sent;
    std::vector<std::string> rows;
  };
  const std::string x80(80, 'x');
  const Case cases[] = {
      {"an empty line at the top of a page is not shown", "\nA\n", {"A", ""}},
      {"an empty line below another shows blank", "A\n\nB\n", {"A", "", "B", ""}},
      {"80 characters and a line feed take one line", x80 + "\nB\n", {x80, "B", ""}},
      {"81 characters take two", x80 + "x\nB\n", {x80, "x", "B", ""}},
  };
  for (const Case& c : cases) {
    qlogtest::Scenario sc;
    sc.term.key(ks::chr('S'));
    sc.term.then([&] {
      for (size_t r = 0; r < c.rows.size(); ++r) {
        std::string row = sc.term.text(static_cast<int>(r));
        EXPECT_EQ(row.substr(0, c.rows[r].size()), c.rows[r]) << c.what << ", row " << r;
        // The rest of the row must be blank. For a row of 80 characters the search starts at the
        // row's end and finds nothing, which passes as well.
        EXPECT_EQ(row.find_first_not_of(' ', c.rows[r].size()), std::string::npos)
            << c.what << ", row " << r << ": " << row;
      }
    });
    sc.term.key(ks::Enter);
    sc.run([&] {
      ASSERT_EQ(report_open(), 1);
      report_puts(c.sent.c_str());
      report_close();
    });
    EXPECT_EQ(sc.term.keys_left(), 0u) << c.what;
  }
}

void send_lines(int n) {
  for (int i = 1; i <= n; ++i) report_printf("line %d\n", i);
}

// A page holds 22 lines, rows 0 to 21. With exactly 22 the pause comes although no line follows,
// and report_close must not pause a second time for the same page.
TEST(ReportScreen, TwentyTwoLinesPauseOnce) {
  qlogtest::Scenario sc;
  sc.term.key(ks::chr('S'));
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(0, 0, 6), "line 1");
    EXPECT_EQ(sc.term.text(21, 0, 7), "line 22");
    EXPECT_EQ(sc.term.text(23, 59, 17), "CR More  Esc Exit");
  });
  sc.term.key(ks::chr('x'));  // only Enter or Esc go on
  sc.term.key(ks::Enter);
  sc.term.then([&] {
    // The end prompt stands on an empty screen.
    for (int r = 0; r < 23; ++r) EXPECT_EQ(sc.term.text(r).find_first_not_of(' '), std::string::npos) << r;
    EXPECT_EQ(sc.term.text(23, 54, 22), "End of Report - hit CR");
  });
  sc.term.keys({ks::Esc, ks::chr('a'), ks::Enter});  // only Enter ends it
  sc.run([&] {
    ASSERT_EQ(report_open(), 1);
    send_lines(22);
    report_close();
  });
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(output().pager_key, 1);
  EXPECT_EQ(screen::windows().window_list, nullptr);  // the report window is closed
}

TEST(ReportScreen, EscAtAPauseStopsTheReport) {
  qlogtest::Scenario sc;
  sc.term.key(ks::chr('S'));
  sc.term.key(ks::Esc);
  sc.run([&] {
    ASSERT_EQ(report_open(), 1);
    send_lines(30);
    report_tab(70);  // must not wait for a counter that stands still
    report_close();
  });
  // No second pause and no "End of Report - hit CR": the script ran out without waiting.
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(output().pager_key, 1);
  EXPECT_EQ(output().column, 1);
  EXPECT_EQ(output().screen_line, 1);
}

TEST(ReportScreen, SecondPageFollowsTheFirst) {
  qlogtest::Scenario sc;
  sc.term.key(ks::chr('S'));
  sc.term.key(ks::Enter);
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(0, 0, 8), "line 23 ");
    EXPECT_EQ(sc.term.text(2, 0, 8), "line 25 ");
    EXPECT_EQ(sc.term.text(3, 0, 8), std::string(8, ' '));
  });
  sc.term.key(ks::Enter);
  sc.run([&] {
    ASSERT_EQ(report_open(), 1);
    send_lines(25);
    report_close();
  });
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

TEST(ReportTestRun, OnePageWithBothMarkers) {
  qlogtest::Scenario sc;
  sc.term.then([&] {
    EXPECT_NE(sc.term.text(23).find("Report Width is 80 characters. Do you want a test run ? "),
              std::string::npos);
  });
  sc.term.key(ks::Enter);  // YES
  open_disk(sc.term, "ALIGN");
  sc.term.key(ks::chr('N'));  // asked again until NO
  // The keys follow the order of the prompts: YES to the question, the Output menu and file name,
  // then NO when the question returns. The arguments are the page length in lines and the width in
  // characters.
  sc.run([&] { report_test_run(66, 80); });
  EXPECT_EQ(sc.term.keys_left(), 0u);
  std::string page = sc.read_file("ALIGN.TXT");
  EXPECT_EQ(page, reptest::golden("test_run.txt"));
  EXPECT_EQ(lines_of(page).size(), 66u);
}

TEST(ReportTestRun, NoPrintsNothing) {
  qlogtest::Scenario sc;
  // No menu keys are queued, so the answer NO has to return at once, with the question's window
  // closed again.
  sc.term.key(ks::chr('N'));
  sc.run([&] { report_test_run(66, 80); });
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(screen::windows().window_list, nullptr);
}

}  // namespace
