// SPDX-License-Identifier: MIT
// The field line editor, the yes/no field and the bottom-line question, run
// on the scripted terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "framework/field/editor.h"
#include "framework/help/helpwin.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/support/scenario.h"

using namespace platform::ks;
using platform::Keystroke;
using qlogtest::Scenario;
namespace key = screen::key;

namespace {

// Fields stand on window row 5, column 10 of a full-screen window: screen
// row 4, column 9.
constexpr int kRow = 5, kCol = 10, kScreenRow = 4, kScreenCol = 9;
// Attribute bytes expected in the cells: the fields are opened with attribute 2 and their text
// shows kSlot2, while the unfilled cells show kSlot1.
constexpr uint8_t kSlot1 = 0x03, kSlot2 = 0x6F;

// Queues the keys before the run starts; the editor takes them in this order.
void script(Scenario& sc, const std::vector<Keystroke>& keys) {
  for (const Keystroke& k : keys) sc.term.key(k);
}

// Reads from the field's first cell in screen coordinates. The width may exceed the field's, to
// look at the cell behind it.
std::string cells(Scenario& sc, int width) { return sc.term.text(kScreenRow, kScreenCol, width); }

struct EditCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* type;
  int width;
  const char* initial;
  int insert;
  std::vector<Keystroke> keys;
  const char* want_value;
  // The code of the key that ended the field: 0 for Enter, 2 for Tab, 3 for Esc.
  int want_return;
  int want_bells;
};

class EditCases : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditCases, EndsWithValue) {
  const EditCase& c = GetParam();
  Scenario sc;
  script(sc, c.keys);
  char value[82] = {};
  snprintf(value, sizeof value, "%s", c.initial);
  // No case expects -99, so an edit that never returned cannot pass for Enter's 0.
  int ret = -99;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    // Insert mode is shared by all fields and outlives each one, so every case sets it rather than
    // inherit it from the case before.
    field::insert_mode() = c.insert;
    ret = field::edit_field(kRow, kCol, 2, c.width, 0, c.type, value, {key::Esc, key::Tab});
  });
  EXPECT_EQ(ret, c.want_return);
  // last_key agrees with the returned code, so Enter leaves 0 here; after a yes/no field it leaves
  // 1.
  EXPECT_EQ(screen::last_key(), c.want_return);
  EXPECT_STREQ(value, c.want_value);
  EXPECT_EQ(sc.term.bells, c.want_bells);
  // A key left over would mean that the field ended earlier than the script intended.
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

// Typed after cursor keys to show where the cursor stood: ABC, three times Right, then X gives
// XBC, so the cursor had wrapped to the first cell.
const Keystroke X = chr('X');

// UpRestoresEntryValue in insert mode: x makes xABC, Backspace ABC, Del BC, y yBC, Down empties
// the field, z makes z, Up brings back ABC with the cursor on the first cell, and X gives XABC.
// With a type starting in "*", the first typed character replaces the whole value unless a cursor
// key came before it. YN and yy fill an empty field with N or Y, even on Esc.
INSTANTIATE_TEST_SUITE_P(
    Editor, EditCases,
    ::testing::Values(
        EditCase{"Width1OverwriteReplaces", "AA", 1, "", 0, {chr('a'), chr('b'), chr('c'), Enter}, "c", 0, 0},
        EditCase{"Width1InsertFullBeeps", "AA", 1, "x", 1, {chr('y'), Enter}, "x", 0, 1},
        EditCase{"InsertFullFieldBeeps", "AA", 3, "ABC", 1, {chr('D'), Enter}, "ABC", 0, 1},
        EditCase{"OverwriteFullFieldReplaces", "AA", 3, "ABC", 0, {chr('x'), Enter}, "xBC", 0, 0},
        EditCase{"InsertShiftsRight", "AA", 5, "AC", 1, {Right, chr('B'), Enter}, "ABC", 0, 0},
        EditCase{"ZeroNumberOpensBlankAndStaysZero", "F", 8, "0", 0, {Enter}, "0", 0, 0},
        EditCase{"EmptyLongStoresZero", "L", 6, "", 0, {Enter}, "0", 0, 0},
        EditCase{"EmptyTextStaysEmpty", "AA", 6, "", 0, {Enter}, "", 0, 0},
        EditCase{"TypingOverBlankedZero", "I", 4, "0", 0, {chr('4'), chr('2'), Enter}, "42", 0, 0},
        EditCase{"EscOnClearingFieldLeavesItEmpty", "0AN", 12, "OUT.TXT", 0, {chr('A'), Esc}, "", 3, 0},
        EditCase{"EscKeepsValue", "AA", 8, "KEEP", 0, {chr('Z'), Esc}, "KEEP", 3, 0},
        EditCase{"FilledValueReplacedByFirstKey", "*AN", 4, "SSB", 0, {chr('C'), chr('W'), Enter}, "CW", 0, 0},
        EditCase{"FilledValueReplacedInInsertMode", "*F", 8, "14.0255", 1, {chr('7'), chr('.'), chr('3'), Enter}, "7.3", 0, 0},
        EditCase{"FilledValueEditedAfterACursorKey", "*AN", 4, "SSB", 0, {End, chr('X'), Enter}, "SSBX", 0, 0},
        EditCase{"TabIsAnExitKey", "AA", 8, "KEEP", 0, {Down, Tab}, "KEEP", 2, 0},
        EditCase{"DefaultNoOnEnter", "YN", 1, "", 0, {Enter}, "N", 0, 0},
        EditCase{"DefaultNoOnEsc", "YN", 1, "", 0, {Esc}, "N", 3, 0},
        EditCase{"DefaultYesLowerCaseCode", "yy", 1, "", 0, {Esc}, "Y", 3, 0},
        EditCase{"UpRestoresEntryValue", "AA", 8, "ABC", 1,
                 {chr('x'), Backspace, Del, chr('y'), Down, chr('z'), Up, X, Enter}, "XABC", 0, 0},
        EditCase{"DownClears", "AA", 8, "ABC", 0, {Down, Enter}, "", 0, 0},
        EditCase{"PercentRefused", "AA", 8, "", 0, {chr('A'), chr('%'), chr('B'), Enter}, "AB", 0, 0},
        EditCase{"PercentRefusedAsOnlyKey", "AA", 8, "", 0, {chr('%'), chr('%'), Enter}, "", 0, 0},
        EditCase{"RightOnLastWrapsToFirst", "AA", 8, "ABC", 0, {Right, Right, Right, X, Enter}, "XBC", 0, 0},
        EditCase{"RightAfterTextWrapsToFirst", "AA", 8, "ABC", 0, {End, Right, X, Enter}, "XBC", 0, 0},
        EditCase{"LeftAtFirstGoesToEnd", "AA", 8, "ABC", 0, {Left, X, Enter}, "ABCX", 0, 0},
        EditCase{"LeftAtFirstOfFullFieldGoesToLast", "AA", 3, "ABC", 0, {Left, X, Enter}, "ABX", 0, 0},
        EditCase{"EndOfFullFieldIsLastCell", "AA", 3, "ABC", 0, {End, X, Enter}, "ABX", 0, 0},
        EditCase{"BackspaceAtFirstRemovesUnderCursor", "AA", 8, "ABC", 0, {Backspace, X, Enter}, "XC", 0, 0},
        EditCase{"BackspaceAfterTextRemovesLast", "AA", 8, "ABC", 0, {End, Backspace, X, Enter}, "ABX", 0, 0},
        EditCase{"BackspaceOnEmptyDoesNothing", "AA", 8, "", 0, {Backspace, X, Enter}, "X", 0, 0},
        EditCase{"DelAfterTextRemovesLast", "AA", 8, "AB", 0, {End, Del, chr('Z'), Enter}, "AZ", 0, 0},
        EditCase{"DelAtFirst", "AA", 8, "ABC", 0, {Del, X, Enter}, "XC", 0, 0},
        EditCase{"DelOnLastStepsOntoNewLast", "AA", 8, "ABC", 0, {Right, Right, Del, X, Enter}, "AX", 0, 0},
        EditCase{"DelOnOnlyCharacter", "AA", 8, "A", 0, {Del, Del, X, Enter}, "X", 0, 0},
        EditCase{"HomeReturnsToFirst", "AA", 8, "ABC", 0, {Right, Right, Home, X, Enter}, "XBC", 0, 0},
        EditCase{"CursorStaysInLastCell", "AA", 3, "", 0,
                 {chr('a'), chr('b'), chr('c'), chr('d'), Enter}, "abd", 0, 0},
        EditCase{"InsToggles", "AA", 8, "AC", 0, {Right, Ins, chr('B'), Enter}, "ABC", 0, 0},
        EditCase{"ControlAndFunctionKeysIgnored", "AA", 8, "AB", 0,
                 {F2, F10, PgUp, PgDn, Keystroke{0, 0x85}, Enter}, "AB", 0, 0}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// The then steps are queued among the keys, so each one sees the screen as the keys before it left
// it.
TEST(Editor, FieldShowsFillWhileEditingAndSpacesAfter) {
  Scenario sc;
  sc.term.then([&] { EXPECT_EQ(cells(sc, 6), "______"); });  // a zero opens blank
  sc.term.key(chr('7'));
  sc.term.then([&] {
    // The blanked zero and the fill characters in slot 1, the text in the
    // field's attribute, the cursor after the typed digit.
    EXPECT_EQ(cells(sc, 6), "7_____");
    EXPECT_EQ(sc.term.attr(kScreenRow, kScreenCol), kSlot2);
    EXPECT_EQ(sc.term.attr(kScreenRow, kScreenCol + 1), kSlot1);
    EXPECT_EQ(sc.term.cursor_row, kScreenRow);
    EXPECT_EQ(sc.term.cursor_col, kScreenCol + 1);
  });
  sc.term.key(Enter);
  char value[8] = "0";
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    field::edit_field(kRow, kCol, 2, 6, 0, "F", value, {});
    // Brings the terminal up to date with the field's final look before the cells are read below.
    screen::refresh_screen();
  });
  EXPECT_STREQ(value, "7");
  // One cell more than the field's six, to show that nothing was written past its end.
  EXPECT_EQ(cells(sc, 7), "7      ");
  EXPECT_EQ(sc.term.attr(kScreenRow, kScreenCol), kSlot2);
  // Only the characters of the value keep the text attribute; the blanked rest stays in the
  // fill's.
  EXPECT_EQ(sc.term.attr(kScreenRow, kScreenCol + 1), kSlot1);
}

// Enter on "  5x" in an integer field is refused: the field stays open with the trimmed text, and
// the cursor goes back to the first cell.
TEST(Editor, RefusedTextStaysAsTheCheckLeftIt) {
  Scenario sc;
  sc.term.type("  5x");
  sc.term.key(Enter);
  sc.term.then([&] {
    EXPECT_NE(sc.term.text(23).find("Valid Characters are -, 0 thru 9"), std::string::npos);
  });
  sc.term.key(Enter);  // dismisses the message
  sc.term.then([&] {
    EXPECT_EQ(cells(sc, 6), "5x____");  // trimmed by the check
    EXPECT_EQ(sc.term.cursor_col, kScreenCol);
  });
  // End goes behind "5x", Backspace takes the x away, and the second Enter is accepted with "5".
  sc.term.keys({End, Backspace, Enter});
  char value[8] = "";
  int ret = -1;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    ret = field::edit_field(kRow, kCol, 2, 6, 0, "I", value, {});
  });
  EXPECT_EQ(ret, 0);
  EXPECT_STREQ(value, "5");
}

TEST(Editor, UpPutsCursorOnFirstAndRedraws) {
  Scenario sc;
  // In overwrite mode, characters typed behind the text still lengthen it, so the field holds
  // ABCDE before Up.
  sc.term.keys({End, chr('D'), chr('E'), Up});
  sc.term.then([&] {
    EXPECT_EQ(cells(sc, 6), "ABC___");
    EXPECT_EQ(sc.term.cursor_col, kScreenCol);
  });
  sc.term.keys({Down});
  sc.term.then([&] { EXPECT_EQ(cells(sc, 6), "______"); });
  sc.term.keys({Esc});
  char value[8] = "ABC";
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    field::insert_mode() = 0;
    field::edit_field(kRow, kCol, 2, 6, 0, "AA", value, {key::Esc});
  });
  // Down had emptied the field on the screen, but Esc leaves the caller's value as it was on
  // entry.
  EXPECT_STREQ(value, "ABC");
}

// The Esc that closes the help is used up there: the field goes on with its text and cursor, and B
// lands behind A.
TEST(Editor, F1ShowsHelpAndComesBackToTheField) {
  Scenario sc;
  {
    // One help text in the default window, rows 12 to 23 of the screen.
    std::string text = "Type the call sign.\r\n\f";
    // Binary mode keeps the line end at two bytes, so the length put in the index matches the
    // file. Each temporary stream closes at the end of its statement, so both files are complete
    // before the run.
    std::ofstream(sc.path("fieldhlp.hlp"), std::ios::binary)
        << "0c01500c01104000000000000000000000000000" << text;
    std::string index(12, '\0');
    // The length goes into a single byte, so a longer help text must stay below 256 bytes; this
    // one has 22.
    index[10] = static_cast<char>(text.size());
    std::ofstream(sc.path("fieldhlp.ndx"), std::ios::binary) << index;
  }
  sc.term.keys({chr('A'), F1});
  sc.term.then([&] { EXPECT_NE(sc.term.text(12).find("Type the call sign."), std::string::npos); });
  sc.term.key(Esc);
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(12).find("Type the call sign."), std::string::npos);
    EXPECT_EQ(cells(sc, 6), "A_____");
    EXPECT_EQ(sc.term.cursor_row, kScreenRow);
    EXPECT_EQ(sc.term.cursor_col, kScreenCol + 1);
  });
  sc.term.keys({chr('B'), Enter});
  char value[8] = "";
  sc.run([&] {
    // Given without an extension: one name serves both the .hlp and the .ndx file written above.
    help::set_help_file("fieldhlp");
    screen::open_window(1, 1, 24, 80);
    field::edit_field(kRow, kCol, 2, 6, 1, "AA", value, {});
  });
  EXPECT_STREQ(value, "AB");
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

// A typed % is refused, but a value may already hold one. Used as a printf format, this text would
// fetch arguments that nobody passed.
TEST(Editor, PercentIsWrittenVerbatimFromTheValue) {
  Scenario sc;
  sc.term.key(Esc);
  char value[12] = "5%s%n%d";
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    field::edit_field(kRow, kCol, 2, 10, 0, "AA", value, {key::Esc});
    screen::refresh_screen();
  });
  EXPECT_EQ(cells(sc, 10), "5%s%n%d   ");
}

// With the R in front of the type, the value is a bare array of the field's width without a
// terminator.
TEST(Editor, FixedFieldReadsAndWritesExactlyWidthBytes) {
  struct {
    char field[4];
    // Lies directly behind the four bytes, so a terminator written one too far would clear its
    // first Z.
    char guard[4];
  } rec;
  std::memcpy(rec.field, "ABCD", 4);
  std::memcpy(rec.guard, "ZZZ", 4);
  Scenario sc;
  sc.term.then([&] { EXPECT_EQ(cells(sc, 5), "ABCD "); });
  sc.term.keys({Del, Del, Enter});
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    field::insert_mode() = 0;
    field::edit_field(kRow, kCol, 2, 4, 0, "RAA", rec.field, {});
  });
  // The two deleted characters leave CD, and the rest of the width is filled with zero bytes.
  EXPECT_EQ(std::string(rec.field, 4), std::string("CD\0\0", 4));
  EXPECT_STREQ(rec.guard, "ZZZ");
}

TEST(Editor, FixedFieldTakesDefaultInFirstByteOnly) {
  // The leading zero byte makes the field count as empty, whatever follows it; the two q's show
  // whether the default touches more than the first byte.
  char field[3] = {0, 'q', 'q'};
  Scenario sc;
  sc.term.key(Esc);
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    field::edit_field(kRow, kCol, 2, 3, 0, "RYY", field, {key::Esc});
  });
  EXPECT_EQ(std::string(field, 3), "Yqq");
}

TEST(Editor, InsertModeCarriesOverToLaterFields) {
  Scenario sc;
  // Ins is pressed in the first field only. In the second, B goes between A and C; overwriting
  // would have given AB.
  sc.term.keys({Ins, Enter, Right, chr('B'), Enter});
  char first[8] = "X", second[8] = "AC";
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    field::insert_mode() = 0;
    field::edit_field(kRow, kCol, 2, 6, 0, "AA", first, {});
    screen::close_window();
    screen::open_window(1, 1, 24, 80);  // the next screen
    field::edit_field(kRow + 1, kCol, 2, 6, 0, "AA", second, {});
  });
  EXPECT_EQ(field::insert_mode(), 1);
  EXPECT_STREQ(second, "ABC");
}

// q could be typed into this field, but as it is on the list it ends the edit. The A typed before
// it is dropped, so the value stays empty.
TEST(Editor, ExitKeyListIsConsultedFirst) {
  Scenario sc;
  sc.term.keys({chr('A'), chr('q')});
  char value[8] = "";
  int ret = 0;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    ret = field::edit_field(kRow, kCol, 2, 6, 0, "AA", value, {key::Up, 'q'});
  });
  EXPECT_EQ(ret, 'q');
  EXPECT_STREQ(value, "");
}

TEST(Editor, CursorModeRestoredAfterField) {
  Scenario sc;
  sc.term.then([&] { EXPECT_EQ(screen::video().cursor_mode, 1); });
  sc.term.key(Enter);
  char value[4] = "";
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    // Starts from a mode other than the editor's 1, otherwise a missing restore would go
    // unnoticed.
    screen::set_cursor_mode(0);
    field::edit_field(kRow, kCol, 2, 3, 0, "AA", value, {});
  });
  EXPECT_EQ(screen::video().cursor_mode, 0);
}

struct YesNoCase {
  const char* name;
  // 1 is yes and 0 is no, as in the answer.
  int initial;
  std::vector<Keystroke> keys;
  int want;
  // Enter leaves 1 and Esc 3; a letter is left as it was typed, so 'n' stays lower case.
  int want_last_key;
  // Three cells: NO carries a blank to cover the S of an earlier YES.
  const char* shown;
};

class YesNoCases : public ::testing::TestWithParam<YesNoCase> {};

// Space flips the answer and waits, while y or n in either case ends the field at once. Unlike in
// edit_field, an exit key keeps the change: no, Space, Esc answers yes.
TEST_P(YesNoCases, Answers) {
  const YesNoCase& c = GetParam();
  Scenario sc;
  script(sc, c.keys);
  int answer = -1;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    answer = field::edit_yes_no(kRow, kCol, 2, 0, c.initial, {key::Esc});
    screen::refresh_screen();
  });
  EXPECT_EQ(answer, c.want);
  EXPECT_EQ(screen::last_key(), c.want_last_key);
  EXPECT_EQ(cells(sc, 3), c.shown);
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

// Tab is ignored in OtherKeysIgnored because only Esc is on this field's exit list.
INSTANTIATE_TEST_SUITE_P(
    Editor, YesNoCases,
    ::testing::Values(YesNoCase{"SpaceSpaceEnter", 1, {chr(' '), chr(' '), Enter}, 1, 1, "YES"},
                      YesNoCase{"SpaceEnter", 1, {chr(' '), Enter}, 0, 1, "NO "},
                      YesNoCase{"LowerNAtOnce", 1, {chr('n')}, 0, 'n', "NO "},
                      YesNoCase{"UpperY", 0, {chr('Y')}, 1, 'Y', "YES"},
                      YesNoCase{"OtherKeysIgnored", 0, {chr('x'), Down, Tab, Enter}, 0, 1, "NO "},
                      YesNoCase{"ExitKeyKeepsAnswer", 0, {chr(' '), Esc}, 1, 3, "YES"}),
    [](const ::testing::TestParamInfo<YesNoCase>& info) { return std::string(info.param.name); });

TEST(Editor, AskYesNoOnBottomLineThenRestoresIt) {
  Scenario sc;
  std::string legend_before;
  sc.term.then([&] {
    // Two blanks and the 29 characters of the question put YES at column 31, where the cursor is
    // expected.
    EXPECT_EQ(sc.term.text(23, 0, 35), "  Write Changes back to File ? YES ");
    EXPECT_EQ(sc.term.attr(23, 0), kSlot2);
    // Checked at both ends of the row, as the question takes over the whole line and not just its
    // own text.
    EXPECT_EQ(sc.term.attr(23, 79), kSlot2);
    EXPECT_EQ(sc.term.cursor_row, 23);
    EXPECT_EQ(sc.term.cursor_col, 31);
  });
  sc.term.key(chr('n'));
  int answer = -1;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    screen::show_legend("^F1^ Help > ADD ");
    // The legend has to be on the terminal before its line is saved for the comparison at the end.
    screen::refresh_screen();
    legend_before = sc.term.text(23);
    answer = field::ask_yes_no(0, "Write Changes back to File ? ");
    screen::refresh_screen();
  });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(sc.term.text(23), legend_before);
}

// The percent sign arrives inside an argument and must come out as it is: the finished question
// may not be formatted a second time. Enter takes the YES on offer.
TEST(Editor, AskYesNoFormatsItsArguments) {
  Scenario sc;
  sc.term.then([&] { EXPECT_EQ(sc.term.text(23, 2, 22), "Delete 100% of 3 ? YES"); });
  sc.term.key(Enter);
  int answer = -1;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    answer = field::ask_yes_no(0, "Delete %s of %d ? ", "100%", 3);
  });
  EXPECT_EQ(answer, 1);
}

TEST(Editor, FixedTextRoutines) {
  char text[8];
  // Copying stops at the zero byte, although five bytes are allowed.
  field::load_fixed(text, "AB\0CD", 5);
  EXPECT_STREQ(text, "AB");
  // The terminator comes on top of the n characters, so the target needs room for n + 1.
  field::load_fixed(text, "ABCDEFG", 4);
  EXPECT_STREQ(text, "ABCD");

  char f[5];
  // The x in the fifth byte shows whether store_fixed writes beyond the four it is given.
  std::memset(f, 'x', sizeof f);
  field::store_fixed(f, "AB", 4);
  EXPECT_EQ(std::string(f, 5), std::string("AB\0\0x", 5));
  field::store_fixed(f, "ABCDEF", 4);
  EXPECT_EQ(std::string(f, 5), "ABCDx");  // exactly n bytes, no terminator
}

}  // namespace
