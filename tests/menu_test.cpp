// SPDX-License-Identifier: MIT
// Selection menus on the scripted terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/field/editor.h"
#include "framework/screen/menu.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/support/scenario.h"

using namespace platform::ks;
using platform::Keystroke;
using qlogtest::Scenario;
using screen::MenuItem;

namespace {

// Attributes the default terminal shows: kSlot1 for plain entry text, kSlot3 for the highlighted
// entry, kSlot5 for hot letters and for the entry once accepted.
constexpr uint8_t kSlot1 = 0x03, kSlot3 = 0x2F, kSlot5 = 0x0F;

// The entry program's mode line.
const MenuItem kModes[] = {
    {1, 23, "Add"}, {1, 28, "Change"}, {1, 36, "Delete"}, {1, 44, "Inquire"}, {1, 53, "eXit"}, {3, 5, nullptr},
};

// Queues the keys ahead of time; they are read when the scenario runs, so this has to be called
// before sc.run.
void script(Scenario& sc, const std::vector<Keystroke>& keys) {
  for (const Keystroke& k : keys) sc.term.key(k);
}

// The start index may lie outside the table. The wanted result is the index of the chosen entry,
// or -1 after Esc.
struct MenuCase {
  const char* name;
  int start;
  std::vector<Keystroke> keys;
  int want;
  int want_last_key;
};

class MenuCases : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuCases, Chooses) {
  const MenuCase& c = GetParam();
  Scenario sc;
  script(sc, c.keys);
  // No case wants -99, so a run that ends before the menu returns cannot pass by accident.
  int got = -99;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    // Set to a value that no case expects, so the 0 after a choice and the 3 after Esc must have
    // been written by run_menu.
    screen::last_key() = 77;
    got = screen::run_menu(kModes, c.start, 0);
  });
  EXPECT_EQ(got, c.want);
  EXPECT_EQ(screen::last_key(), c.want_last_key);
  // The hot letter cases script no Enter, so the letter must accept on its own; in the other cases
  // a key left over means that the menu ended too early.
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

// The five entries of kModes have indexes 0 to 4; the null entry ends the table. A start of -1
// becomes 4 and 9 becomes 0. Left and Tab go 3, 2, 1. The letter e is ignored because the hot
// letter of eXit is its X. Esc gives -1 even after Down has moved the highlight.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuCases,
    ::testing::Values(
        MenuCase{"EnterKeepsStart", 2, {Enter}, 2, 0},
        MenuCase{"MinusOneIsLast", -1, {Enter}, 4, 0},
        MenuCase{"AboveLastIsFirst", 9, {Enter}, 0, 0},
        MenuCase{"UpFromFirstWraps", 0, {Up, Enter}, 4, 0},
        MenuCase{"DownFromLastWraps", 4, {Down, Enter}, 0, 0},
        MenuCase{"LeftAndTabGoBack", 3, {Left, Tab, Enter}, 1, 0},
        MenuCase{"RightAndSpaceGoOn", 0, {Right, chr(' '), Enter}, 2, 0},
        MenuCase{"LowerXChoosesExit", 0, {chr('x')}, 4, 0},
        MenuCase{"UpperXChoosesExit", 0, {chr('X')}, 4, 0},
        MenuCase{"LowerAChoosesAdd", 3, {chr('a')}, 0, 0},
        MenuCase{"LetterNotHotIgnored", 0, {chr('e'), chr('z'), Enter}, 0, 0},
        MenuCase{"EscLeaves", 1, {Down, Esc}, -1, 3},
        MenuCase{"HelpKeepsHighlight", 1, {F1, chr('?'), Enter}, 1, 0},
        MenuCase{"CtrlAIsEnter", 3, {Keystroke{1, 0}}, 3, 0},
        MenuCase{"OtherKeysIgnored", 1, {PgDn, Home, F10, Backspace, Enter}, 1, 0}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST(Menu, HotLetters) {
  struct {
    const char* text;
    int pos;
  } cases[] = {
      {"eXit", 1}, {"Add", 0}, {"lower only", 0}, {"  spaced", 2}, {"  Move window  ", 2},
      {"go 2nd", 3}, {"why!", 3}, {"", 0}, {"   ", 3},
  };
  // The hot letter is the first character that is neither lower case nor blank, so "go 2nd" gives
  // 3 for the digit and "why!" 3 for the mark. Without one it is the first character that is not
  // blank, and a blank text gives its length, one past the end.
  for (const auto& c : cases) EXPECT_EQ(screen::hot_letter_pos(c.text), c.pos) << c.text;
}

TEST(Menu, SameHotLetterChoosesFirstInTableOrder) {
  // Both alpha and "  apple" answer to a. The menu starts on entry 1, so a search onward from the
  // highlight would reach apple first; the expected 0 shows that it starts at the top of the
  // table. The hot letter of "4 Ever" is the 4, so e matches nothing.
  const MenuItem table[] = {{2, 2, "alpha"}, {3, 2, "Beta"}, {4, 2, "  apple"}, {5, 2, "4 Ever"}, {3, 5, nullptr}};
  struct {
    char key;
    int want;
  } cases[] = {{'a', 0}, {'A', 0}, {'b', 1}, {'4', 3}, {'e', -1}};
  for (const auto& c : cases) {
    Scenario sc;
    sc.term.key(chr(c.key));
    // A letter that matches nothing leaves the menu waiting, so Esc is needed to end it.
    if (c.want < 0) sc.term.key(Esc);
    int got = -99;
    sc.run([&] {
      screen::open_window(1, 1, 24, 80);
      got = screen::run_menu(table, 1, 0);
    });
    EXPECT_EQ(got, c.want) << c.key;
  }
}

// F1 and ? in a menu and F1 in a field call the help display that the help
// layer installs, with their help number; with none installed they do
// nothing.
std::vector<int> g_help_calls;
void record_help(int number) { g_help_calls.push_back(number); }

TEST(Menu, F1CallsTheInstalledHelp) {
  Scenario sc;
  // The first menu takes F1 and Enter, the field takes A, F1 and Enter, and the second menu takes
  // the rest. The first F1 comes before the handler is installed and is not recorded, which leaves
  // 9 from the field and 7 twice from the second menu.
  script(sc, {F1, Enter, chr('A'), F1, Enter, chr('?'), F1, Enter});
  g_help_calls.clear();
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    screen::run_menu(kModes, 0, 7);
    char value[8] = "";
    screen::set_help_handler(record_help);
    field::edit_field(5, 5, 2, 4, 9, "AA", value);
    screen::run_menu(kModes, 0, 7);
  });
  EXPECT_EQ(g_help_calls, (std::vector<int>{9, 7, 7}));
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

TEST(Menu, DrawsHighlightHotLettersAndLegend) {
  Scenario sc;
  sc.term.then([&] {
    // The table's positions count from 1 and the terminal's from 0, so Add at column 23 is read at
    // 22. The highlighted entry is drawn in capitals as well as in its own attribute.
    EXPECT_EQ(sc.term.text(0, 22, 34), "Add  CHANGE  Delete  Inquire  eXit");
    EXPECT_EQ(sc.term.attr(0, 27), kSlot3);  // CHANGE highlighted
    EXPECT_EQ(sc.term.attr(0, 32), kSlot3);
    EXPECT_EQ(sc.term.attr(0, 22), kSlot5);  // hot A
    EXPECT_EQ(sc.term.attr(0, 23), kSlot1);
    EXPECT_EQ(sc.term.attr(0, 53), kSlot5);  // hot X of eXit
    EXPECT_EQ(sc.term.attr(0, 52), kSlot1);
    std::string legend = sc.term.text(23);
    EXPECT_EQ(legend.substr(0, 48), " F1 Help  Arrows Select  Enter Accept  Esc Exit ");
    EXPECT_EQ(legend.find(" SELECT "), 71u);
  });
  sc.term.key(Down);
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(0, 22, 34), "Add  Change  DELETE  Inquire  eXit");
    EXPECT_EQ(sc.term.attr(0, 27), kSlot5);
    EXPECT_EQ(sc.term.attr(0, 28), kSlot1);
    EXPECT_EQ(sc.term.attr(0, 35), kSlot3);
  });
  sc.term.key(Enter);
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    screen::run_menu(kModes, 1, 0);
    // Sends the accepted entry's last drawing to the terminal, where the checks after the run look
    // for it.
    screen::refresh_screen();
  });
  // The accepted entry stays drawn in the accepted attribute.
  EXPECT_EQ(sc.term.text(0, 35, 6), "DELETE");
  // All six letters of DELETE carry the accepted attribute, while Change has gone back to a hot
  // first letter and plain text.
  for (int c = 35; c < 41; ++c) EXPECT_EQ(sc.term.attr(0, c), kSlot5);
  EXPECT_EQ(sc.term.attr(0, 27), kSlot5);
  EXPECT_EQ(sc.term.attr(0, 28), kSlot1);
}

TEST(Menu, HotLetterAcceptsAndUnhighlightsThePrevious) {
  Scenario sc;
  // One key both moves from Add to Inquire and accepts it, so the run must also put Add back to
  // its unhighlighted form.
  sc.term.key(chr('i'));
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    screen::run_menu(kModes, 0, 0);
    screen::refresh_screen();
  });
  EXPECT_EQ(sc.term.text(0, 22, 34), "Add  Change  Delete  INQUIRE  eXit");
  EXPECT_EQ(sc.term.attr(0, 43), kSlot5);
  EXPECT_EQ(sc.term.attr(0, 22), kSlot5);
  EXPECT_EQ(sc.term.attr(0, 23), kSlot1);
}

// Only the entries that changed are drawn again while the same menu stays on
// screen; a forgotten menu, or one under a closed window, is drawn whole.
TEST(Menu, RedrawsOnlyWhatChangedUntilForgotten) {
  Scenario sc;
  // Overwrites the seven cells of Inquire without the menu knowing, so the marks stay until that
  // entry is really drawn again.
  auto scribble = [] { screen::put_text(1, 44, 1, 7, "#######"); };
  std::string partial, forgotten, after_close;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    screen::draw_menu(kModes, 0);
    screen::refresh_screen();
    scribble();
    // Going from 0 to 1 changes only Add and Change, so the marks over Inquire must survive.
    EXPECT_EQ(screen::draw_menu(kModes, 1), 1);
    screen::refresh_screen();
    partial = sc.term.text(0, 43, 7);

    // A null table makes draw_menu forget the menu on screen. The next call then draws every
    // entry, and Inquire comes back although the highlight is on Delete.
    screen::draw_menu(nullptr, 0);
    screen::draw_menu(kModes, 2);
    screen::refresh_screen();
    forgotten = sc.term.text(0, 43, 7);

    scribble();
    screen::open_window(5, 5, 3, 10);
    screen::refresh_screen();
    screen::close_window();
    screen::draw_menu(kModes, 3);
    screen::refresh_screen();
    after_close = sc.term.text(0, 43, 7);
  });
  EXPECT_EQ(partial, "#######");
  EXPECT_EQ(forgotten, "Inquire");
  EXPECT_EQ(after_close, "INQUIRE");
}

TEST(Menu, DrawMenuBringsIndexIntoRange) {
  Scenario sc;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    // The returned index is the one actually used: below the range it becomes the last entry, 4,
    // above it the first, 0, and inside it stays as given.
    EXPECT_EQ(screen::draw_menu(kModes, -1), 4);
    EXPECT_EQ(screen::draw_menu(kModes, 5), 0);
    EXPECT_EQ(screen::draw_menu(kModes, 3), 3);
  });
}

}  // namespace
