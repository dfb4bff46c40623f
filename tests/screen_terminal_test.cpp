// SPDX-License-Identifier: MIT
// Code page 437 (charset.h) and the real terminal's tables: how attribute
// bytes look in colour and monochrome, and the curses input to keystroke
// table.
#include <gtest/gtest.h>

#include <set>

#include "platform/charset.h"
#include "platform/ncurses_terminal.h"
// Last: curses defines function-like macros (move, clear, ...).
#include <ncursesw/curses.h>

namespace {

using platform::CellLook;
using platform::Keystroke;

// Checks both directions of the mapping. The way back from Unicode covers only the upper half,
// since a glyph such as 0x263A, which stands for code 1, must give -1 when typed.
TEST(Cp437, UnicodeOfEveryCode) {
  const std::pair<int, uint32_t> samples[] = {
      {0x00, 0x20},   {0x01, 0x263A}, {0x1F, 0x25BC}, {'A', 'A'},     {0x7F, 0x2302},
      {0x80, 0xC7},   {0x82, 0xE9},   {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB3, 0x2502},
      {0xBA, 0x2551}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xDA, 0x250C},
      {0xDB, 0x2588}, {0xE1, 0xDF},   {0xE6, 0xB5},   {0xF8, 0xB0},   {0xFF, 0xA0},
  };
  for (auto [b, u] : samples) EXPECT_EQ(platform::cp437_unicode(static_cast<uint8_t>(b)), u) << b;
  // Every code but 0 (shown blank) has a character of its own.
  std::set<uint32_t> seen;
  for (int b = 1; b < 256; ++b) seen.insert(platform::cp437_unicode(static_cast<uint8_t>(b)));
  EXPECT_EQ(seen.size(), 255u);
  // Byte 0x82 gives 0xE9, and 0xE9 must give 0x82 again. This can hold for the whole upper half
  // only because no two codes share a character, as checked just above.
  for (int b = 0x80; b < 0x100; ++b)
    EXPECT_EQ(platform::cp437_from_unicode(platform::cp437_unicode(static_cast<uint8_t>(b))), b);
  EXPECT_EQ(platform::cp437_from_unicode(0x263A), -1) << "typed glyphs never become control codes";
  EXPECT_EQ(platform::cp437_from_unicode(0x4E00), -1);
}

// The line part tells the shape but not the weight: the double horizontal 0xCD and the single
// vertical 0xB3 map to plain Horizontal and Vertical, and the mixed crossing 0xD8 to Cross. In
// ASCII, accented letters fall back to their base letter.
TEST(Cp437, StandInsWithoutUtf8) {
  using platform::LinePart;
  EXPECT_EQ(platform::cp437_line_part(0xC9), LinePart::TopLeft);
  EXPECT_EQ(platform::cp437_line_part(0xBC), LinePart::BottomRight);
  EXPECT_EQ(platform::cp437_line_part(0xCD), LinePart::Horizontal);
  EXPECT_EQ(platform::cp437_line_part(0xB3), LinePart::Vertical);
  EXPECT_EQ(platform::cp437_line_part(0xD8), LinePart::Cross);
  EXPECT_EQ(platform::cp437_line_part(0xDB), LinePart::Block);
  EXPECT_EQ(platform::cp437_line_part('+'), LinePart::None);
  EXPECT_EQ(platform::cp437_ascii('q'), 'q');
  EXPECT_EQ(platform::cp437_ascii(0x82), 'e');
  EXPECT_EQ(platform::cp437_ascii(0x9A), 'U');
  EXPECT_EQ(platform::cp437_ascii(0xE1), 'B');
  EXPECT_EQ(platform::cp437_ascii(0xFF), ' ');
  EXPECT_EQ(platform::cp437_ascii(0x00), ' ');
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    char c = platform::cp437_ascii(static_cast<uint8_t>(b));
    // The lower bound also rejects negative values, which codes from 0x80 up would have where char
    // is signed.
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
  }
}

// The low four bits choose the foreground, the next three the background, and the top bit blinks.
// PC and curses number the colours differently: in 0x13 the foreground 3 is cyan, curses 6, and
// the background 1 is blue, curses 4. The bright bit adds 8 with 16 colours; with 8 colours it
// becomes bold, so 0x1F is bold white on blue.
TEST(CellLooks, ColourBytes) {
  struct Case {
    uint8_t attr;
    int colours;
    short fg, bg;
    bool bold, blink;
  };
  const Case cases[] = {
      {0x07, 16, COLOR_WHITE, COLOR_BLACK, false, false},
      {0x01, 16, COLOR_BLUE, COLOR_BLACK, false, false},   // PC blue is curses 4
      {0x04, 16, COLOR_RED, COLOR_BLACK, false, false},
      {0x13, 16, COLOR_CYAN, COLOR_BLUE, false, false},
      {0x6E, 16, COLOR_YELLOW + 8, COLOR_YELLOW, false, false},  // yellow on brown
      {0x1F, 16, COLOR_WHITE + 8, COLOR_BLUE, false, false},
      {0x1F, 8, COLOR_WHITE, COLOR_BLUE, true, false},
      {0x0C, 8, COLOR_RED, COLOR_BLACK, true, false},
      {0x8F, 16, COLOR_WHITE + 8, COLOR_BLACK, false, true},
  };
  for (const Case& c : cases) {
    // The attribute is cast to int because a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << std::hex << int(c.attr) << " " << std::dec << c.colours);
    CellLook look = platform::colour_look(c.attr, c.colours);
    EXPECT_EQ(look.fg, c.fg);
    EXPECT_EQ(look.bg, c.bg);
    EXPECT_EQ(look.bold, c.bold);
    EXPECT_EQ(look.blink, c.blink);
    // Compared with colour_pair and not with a fixed number, so the numbering itself is left to
    // the next test.
    EXPECT_EQ(look.pair, platform::colour_pair(c.fg, c.bg, c.colours));
  }
}

// Only eight backgrounds occur, because the top attribute bit means blink. That makes 8 * 8 = 64
// or 16 * 8 = 128 combinations. Being distinct and within range, they fill the numbers from 0 up
// without a gap.
TEST(CellLooks, PairsFitTheTerminalAndAreDistinct) {
  for (int colours : {8, 16}) {
    std::set<short> pairs;
    for (short bg = 0; bg < 8; ++bg)
      for (short fg = 0; fg < colours; ++fg) {
        short p = platform::colour_pair(fg, bg, colours);
        EXPECT_GE(p, 0);
        EXPECT_LT(p, colours * 8) << "an 8-colour terminal has 64 pairs";
        pairs.insert(p);
      }
    EXPECT_EQ(pairs.size(), static_cast<size_t>(colours * 8));
    // Curses keeps pair 0 for the terminal's default colours, so the normal attribute has to land
    // there.
    EXPECT_EQ(platform::colour_pair(COLOR_WHITE, COLOR_BLACK, colours), 0) << "07h is the default pair";
  }
}

// A foreground of 1 means underline, not blue, and the bits add up: 0x09 is underline with bold,
// 0xF0 is 0x70 (reverse) with the blink bit. 0x00 shows nothing. The pair stays 0 throughout, as
// no colours are used.
TEST(CellLooks, MonochromeBytesKeepTheirMdaMeaning) {
  struct Case {
    uint8_t attr;
    bool bold, blink, underline, reverse, invisible;
  };
  const Case cases[] = {
      {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
      {0x01, false, false, true, false, false},  {0x09, true, false, true, false, false},
      {0x70, false, false, false, true, false},  {0x87, false, true, false, false, false},
      {0x8F, true, true, false, false, false},   {0xF0, false, true, false, true, false},
      {0x00, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.attr));
    CellLook look = platform::mono_look(c.attr);
    EXPECT_EQ(look.bold, c.bold);
    EXPECT_EQ(look.blink, c.blink);
    EXPECT_EQ(look.underline, c.underline);
    EXPECT_EQ(look.reverse, c.reverse);
    EXPECT_EQ(look.invisible, c.invisible);
    EXPECT_EQ(look.pair, 0);
  }
}

// The flag is needed because curses key codes and Unicode characters overlap as numbers: KEY_UP is
// 259, which is also a letter. F1 to F10 run from scan code 0x3B to 0x44, but F11 and F12 continue
// at 0x85. Codes 8 and 127 both arrive as backspace. KEY_MOUSE and character 0 are still
// delivered, with the unknown scan code.
TEST(CursesKeys, Table) {
  struct Case {
    bool function_key;
    uint32_t code;
    Keystroke want;
  };
  const uint8_t unknown = platform::kScanUnknown;
  const Case cases[] = {
      {true, KEY_F(1), {0, 0x3B}},   {true, KEY_F(10), {0, 0x44}},  {true, KEY_F(11), {0, 0x85}},
      {true, KEY_F(12), {0, 0x86}},  {true, KEY_HOME, {0, 0x47}},   {true, KEY_FIND, {0, 0x47}},
      {true, KEY_UP, {0, 0x48}},     {true, KEY_PPAGE, {0, 0x49}},  {true, KEY_LEFT, {0, 0x4B}},
      {true, KEY_RIGHT, {0, 0x4D}},  {true, KEY_END, {0, 0x4F}},    {true, KEY_SELECT, {0, 0x4F}},
      {true, KEY_DOWN, {0, 0x50}},   {true, KEY_NPAGE, {0, 0x51}},  {true, KEY_IC, {0, 0x52}},
      {true, KEY_DC, {0, 0x53}},     {true, KEY_ENTER, {13, 0x1C}}, {true, KEY_BACKSPACE, {8, 0x0E}},
      {true, KEY_BTAB, {0, 0x8F}},   {true, KEY_MOUSE, {0, unknown}},
      {false, 13, {13, 0x1C}},       {false, 10, {10, 0x1C}},       {false, 9, {9, 0x0F}},
      {false, 27, {27, 0x01}},       {false, 8, {8, 0x0E}},         {false, 127, {8, 0x0E}},
      {false, 1, {1, 0}},            {false, 3, {3, 0}},            {false, 26, {26, 0}},
      {false, 0, {0, unknown}},      {false, 'a', {'a', 0}},        {false, '~', {'~', 0}},
      {false, 0xE9, {0x82, 0}},      {false, 0x2554, {0xC9, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.function_key << " " << c.code);
    Keystroke k{};
    ASSERT_TRUE(platform::curses_keystroke(c.function_key, c.code, &k));
    EXPECT_EQ(k.ch, c.want.ch);
    EXPECT_EQ(k.scan, c.want.scan);
  }
  Keystroke k{};
  EXPECT_FALSE(platform::curses_keystroke(false, 0x4E00, &k)) << "no code page 437 byte: ignored";
  // This is the glyph of code 1. Accepting it would hand the program a control code the user did
  // not type.
  EXPECT_FALSE(platform::curses_keystroke(false, 0x263A, &k));
}

}  // namespace

#include "platform/scripted_terminal.h"

namespace {

// Keys and checkpoints form one queue, which read_key works through, running each checkpoint it
// meets before it returns the next key.
TEST(ScriptedTerminal, ScriptCheckpointsAndCells) {
  platform::ScriptedTerminal term(7);
  EXPECT_EQ(term.video_mode(), 7);
  EXPECT_EQ(term.text(24), std::string(80, ' '));
  EXPECT_EQ(term.attr(0, 0), 0x07);
  std::string order;
  term.key(platform::ks::chr('a'));
  term.then([&] {
    order += "1";
    // The new keys go to the end of the queue, behind the second checkpoint. That is why both
    // checkpoints have run, giving "12", by the time 'b' is returned.
    term.type("bc");  // a checkpoint may script what follows
  });
  term.then([&] { order += "2"; });
  // Only the 'a' counts; the two checkpoints are not keys, and "bc" is not queued until the first
  // of them runs.
  EXPECT_EQ(term.keys_left(), 1u);
  EXPECT_EQ(term.read_key().ch, 'a');
  EXPECT_FALSE(term.key_waiting()) << "keys behind a checkpoint wait for a blocking read";
  EXPECT_EQ(term.read_key().ch, 'b');
  EXPECT_EQ(order, "12");
  EXPECT_TRUE(term.key_waiting());
  EXPECT_EQ(term.read_key().ch, 'c');
  EXPECT_FALSE(term.key_waiting());
  // An empty script throws and does not block, so a test whose program asks for too many keys
  // ends.
  EXPECT_THROW(term.read_key(), platform::ScriptExhausted);

  term.put_cell(3, 4, 'x', 0x70);
  term.put_cell(25, 0, 'y', 0x70);  // off the screen: not a write
  EXPECT_EQ(term.cell_writes, 1);
  // Rows and columns count from 0 here, and the text starts at column 3, so the x written at
  // column 4 is in the middle.
  EXPECT_EQ(term.text(3, 3, 3), " x ");
  term.fill('#', 0x1E);
  EXPECT_EQ(term.ch(24, 79), '#');
  term.suspend(true);
  EXPECT_EQ(term.ch(24, 79), ' ');
  EXPECT_TRUE(term.is_suspended);
}

}  // namespace
