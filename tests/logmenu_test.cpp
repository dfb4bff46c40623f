// SPDX-License-Identifier: MIT
// The main menu on the scripted terminal: the title panel cell for cell in
// colour and monochrome, moving the selection, hot keys, and where each
// choice chains to.
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/logmenu/logmenu.h"
#include "tests/support/envvar.h"
#include "tests/support/report_fixture.h"

namespace {

using reptest::lines_of;
namespace ks = platform::ks;

// The code page 437 bytes of the panel's line drawing, as the golden file
// writes them.
std::string utf8_of(uint8_t c) {
  // A box-drawing byte becomes a three-byte UTF-8 string, and every other byte passes through as
  // one char. A line-drawing byte used in the panel but not listed here would therefore never
  // equal the glyph in the golden row.
  switch (c) {
    case 0xB3: return "│";
    case 0xBA: return "║";
    case 0xB7: return "╖";
    case 0xBD: return "╜";
    case 0xBF: return "┐";
    case 0xC0: return "└";
    case 0xC4: return "─";
    case 0xCD: return "═";
    case 0xD0: return "╨";
    case 0xD2: return "╥";
    case 0xD3: return "╙";
    case 0xD6: return "╓";
    case 0xD9: return "┘";
    case 0xDA: return "┌";
    default: return std::string(1, static_cast<char>(c));
  }
}

// The first member goes to the Scenario, and the rest are the attributes that the letters in
// logmenu_panel_attrs.txt stand for in that mode. The rows in the test fill these by position, so
// the order of the members matters.
struct Palette {
  int video_mode;
  uint8_t panel, title, menu, second, selected, hot;
};

// A letter not listed here counts as hot, so a stray character in the attribute file shows up as a
// wrong attribute and not as an unknown code.
uint8_t expected_attr(const Palette& p, char code) {
  switch (code) {
    case 'p': return p.panel;
    case 't': return p.title;
    case 'm': return p.menu;
    case 'b': return p.second;
    case 's': return p.selected;
    default: return p.hot;
  }
}

TEST(LogmenuPanel, CellForCell) {
  const Palette palettes[] = {
      {3, 0x4F, 0x5F, 0x2F, 0x3F, 0x6F, 0x0F},
      {7, 0x07, 0x07, 0x07, 0x07, 0x70, 0x0F},
  };
  const auto chars = lines_of(reptest::golden("logmenu_panel.txt"));
  const auto attrs = lines_of(reptest::golden("logmenu_panel_attrs.txt"));
  ASSERT_EQ(chars.size(), 24u);
  ASSERT_EQ(attrs.size(), 24u);
  for (const Palette& p : palettes) {
    qlogtest::Scenario sc(p.video_mode);
    // The check is queued ahead of Esc, so it sees the menu while it is still on screen. Esc then
    // lets run() return; without it the menu would have no key that ends it.
    sc.term.then([&] {
      for (int r = 0; r < 24; ++r) {
        std::string row;
        for (int c = 0; c < 80; ++c) row += utf8_of(sc.term.ch(r, c));
        // Whole rows are compared, because a glyph takes several bytes in the golden text and a
        // byte offset there is not a column. The attribute file has one letter per cell and can be
        // indexed by column.
        EXPECT_EQ(row, chars[r]) << "mode " << p.video_mode << ", line " << r + 1;
        for (int c = 0; c < 80; ++c)
          EXPECT_EQ(sc.term.attr(r, c), expected_attr(p, attrs[r][c]))
              << "mode " << p.video_mode << ", line " << r + 1 << ", column " << c + 1;
      }
    });
    sc.term.key(ks::Esc);
    sc.run([] { logmenu::run(); });
  }
}

// The label drawn selected, by its attribute in the colour table.
int selected_entry(qlogtest::Scenario& sc) {
  // Zero-based screen positions where the four labels start. The probe looks one cell further on,
  // since the first letter can carry the hot attribute, as the L of Log book does.
  const int rows[] = {13, 15, 17, 19}, cols[] = {10, 8, 8, 11};
  int found = -1;
  // The loop runs on after a match so that a second highlighted entry is reported. With none
  // highlighted the result is -1, which matches no expected selection.
  for (int i = 0; i < 4; ++i)
    if (sc.term.attr(rows[i], cols[i] + 1) == 0x6F) {
      EXPECT_EQ(found, -1) << "two entries selected";
      found = i;
    }
  return found;
}

TEST(LogmenuKeys, SelectionMoves) {
  struct Case {
    const char* what;
    std::vector<platform::Keystroke> keys;
    int selected;
  };
  const Case cases[] = {
      {"starts on Log book", {}, 0},
      {"Up on Log book selects EXIT", {ks::Up}, 3},
      {"Left and Tab go back too", {ks::Left, ks::Tab}, 2},
      {"Down on EXIT selects Log book", {ks::Up, ks::Down}, 0},
      {"Right and Space go on", {ks::Right, ks::chr(' ')}, 2},
      {"q selects Quick Report", {ks::chr('q')}, 1},
      {"r selects Quick Report, not Full Report", {ks::chr('r')}, 1},
      {"x selects EXIT", {ks::chr('x')}, 3},
      {"I and T are in EXIT", {ks::chr('I'), ks::chr('f'), ks::chr('T')}, 3},
      {"f selects Full Report", {ks::chr('f')}, 2},
      {"a key that matches nothing changes nothing", {ks::chr('f'), ks::chr('z'), ks::chr('9')}, 2},
      {"other keys change nothing", {ks::chr('q'), ks::PgDn, ks::Home}, 1},
  };
  for (const Case& c : cases) {
    qlogtest::Scenario sc;
    for (auto k : c.keys) sc.term.key(k);
    sc.term.then([&] { EXPECT_EQ(selected_entry(sc), c.selected) << c.what; });
    sc.term.key(ks::Esc);
    auto end = sc.run([] { logmenu::run(); });
    // A hot key never starts a program: only the final Esc ended the menu.
    EXPECT_EQ(sc.term.keys_left(), 0u) << c.what;
    EXPECT_NE(end.path.find("sysmenu"), std::string::npos) << c.what;
  }
}

TEST(LogmenuKeys, UnselectedEntriesShowTheirHotLetter) {
  qlogtest::Scenario sc;
  // Moves the selection to EXIT, so that Log book is drawn unselected with its hot letter showing.
  sc.term.key(ks::chr('x'));
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(13, 10, 8), "Log book");
    EXPECT_EQ(sc.term.attr(13, 10), 0x0F);  // L
    EXPECT_EQ(sc.term.attr(13, 11), 0x2F);
    EXPECT_EQ(sc.term.attr(19, 11), 0x6F);  // EXIT selected, E included
  });
  sc.term.key(ks::Esc);
  sc.run([] { logmenu::run(); });
}

TEST(LogmenuChain, EnterAndEsc) {
  struct Case {
    const char* what;
    std::vector<platform::Keystroke> keys;
    const char* logdir;  // null: unset
    std::string path;    // empty: no exec
  };
  // With LOGDIR set, the expected path is that folder plus the program's name. The empty path in
  // the last row means that the menu returns without starting anything.
  const Case cases[] = {
      {"Log book", {ks::Enter}, "/opt/qlog", "/opt/qlog/logedit"},
      {"Quick Report", {ks::chr('q'), ks::Enter}, "/opt/qlog", "/opt/qlog/listrep"},
      {"Full Report", {ks::Down, ks::Down, ks::Enter}, "/opt/qlog", "/opt/qlog/fullrep"},
      {"Esc leaves through sysmenu", {ks::Esc}, "/opt/qlog", "/opt/qlog/sysmenu"},
      {"without LOGDIR sysmenu is started from logmenu's own folder", {ks::Esc}, nullptr, "/opt/qlog/self/sysmenu"},
      {"EXIT ends the program", {ks::chr('e'), ks::Enter}, "/opt/qlog", ""},
  };
  for (const Case& c : cases) {
    // A null logdir becomes nullopt, which removes the variable; that is a different case from
    // setting it to empty text.
    qlogtest::EnvVar logdir("LOGDIR", c.logdir ? std::optional<std::string>(c.logdir) : std::nullopt);
    qlogtest::Scenario sc;
    for (auto k : c.keys) sc.term.key(k);
    auto end = sc.run([] { logmenu::run(); });
    // An exec is expected exactly when the row names a path, so EXIT must give no exec, an empty
    // path and status 0.
    EXPECT_EQ(end.exec, !c.path.empty()) << c.what;
    EXPECT_EQ(end.path, c.path) << c.what;
    EXPECT_EQ(end.status, 0) << c.what;
    EXPECT_EQ(sc.term.keys_left(), 0u) << c.what;
  }
}

}  // namespace
