// SPDX-License-Identifier: MIT
// The Key Selection and Type of Key Match dialogs on the scripted terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/data/keysel.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "qso/contact.h"
#include "tests/support/scenario.h"

using namespace platform::ks;
using qlogtest::Scenario;

namespace {

// The attribute expected on the row that the bar is on.
constexpr uint8_t kSlot3 = 0x2F;

// Writable labels, as select_key may cut them.
struct KeyList {
  // The entries point into buf, so a copy of a KeyList would still point into the buffers of the
  // first one. Lists are therefore handed on by reference.
  std::vector<std::string> text;
  std::vector<std::vector<char>> buf;
  std::vector<data::KeyEntry> entries;

  explicit KeyList(const std::vector<std::string>& labels, const std::vector<int>& active = {}) {
    // Every label gets its closing zero here, and all buffers are complete before the next loop
    // takes pointers to them.
    for (const std::string& l : labels) buf.emplace_back(l.begin(), l.end()), buf.back().push_back(0);
    for (size_t i = 0; i < labels.size(); ++i) {
      // With no active list each key is active. Otherwise the list needs one value per label.
      int16_t on = active.empty() ? 1 : static_cast<int16_t>(active[i]);
      entries.push_back({buf[i].data(), on});
    }
  }
  static KeyList log() {
    return KeyList(std::vector<std::string>(qso::kKeyLabels, qso::kKeyLabels + qso::kKeyCount));
  }
  int count() const { return static_cast<int>(entries.size()); }
};

std::vector<std::string> numbered(int n, const char* fmt) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) {
    char b[40];
    // fmt takes one int. A label longer than 39 characters would be cut here, before the dialog
    // sees it.
    snprintf(b, sizeof b, fmt, i);
    out.push_back(b);
  }
  return out;
}

// A frame's corners on screen, top row 0-based, left column 0-based.
void expect_frame(Scenario& sc, int top, int left, int height, int width, bool alone = true) {
  const uint8_t* b = screen::box_chars;
  // Height and width count the frame itself, so the last row and column are one less than the sum.
  int bottom = top + height - 1, right = left + width - 1;
  EXPECT_EQ(sc.term.ch(top, left), b[2]) << "top-left";
  EXPECT_EQ(sc.term.ch(top, right), b[1]) << "top-right";
  EXPECT_EQ(sc.term.ch(bottom, left), b[3]) << "bottom-left";
  EXPECT_EQ(sc.term.ch(bottom, right), b[4]) << "bottom-right";
  // The title stands in row top + 1 and the divider under it, so the first choice is in row top +
  // 3.
  EXPECT_EQ(sc.term.ch(top + 2, left), b[5]) << "divider";
  EXPECT_EQ(sc.term.ch(top + 2, right), b[6]) << "divider";
  // Over another dialog the cells outside the frame are not blank, so the caller turns this part
  // off.
  if (!alone) return;
  EXPECT_EQ(sc.term.ch(top, right + 1), ' ');
  EXPECT_EQ(sc.term.ch(bottom + 1, left), ' ');
}

// Starting values that select_key does not give back in these tests. A 42 still there afterwards
// shows that the match was not written.
struct Chosen {
  int key = 99;
  int match = 42;
};

Chosen select(Scenario& sc, KeyList& list) {
  Chosen r;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    data::select_key(list.entries.data(), list.count(), &r.key, &r.match);
    // Brings the terminal up to date after the dialogs have closed, so callers can check that
    // nothing of them is left.
    screen::refresh_screen();
  });
  EXPECT_EQ(sc.term.keys_left(), 0u);
  return r;
}

// Expected size with the frame, and the left column counted from 0. The top row is 7 in each case.
struct GeometryCase {
  const char* name;
  std::vector<std::string> labels;
  int width, height, screen_col;
};

class KeyGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(KeyGeometry, DialogSize) {
  const GeometryCase& c = GetParam();
  Scenario sc;
  KeyList list(c.labels);
  sc.term.then([&] { expect_frame(sc, 7, c.screen_col, c.height, c.width); });
  sc.term.key(Esc);
  EXPECT_EQ(select(sc, list).key, -1);
}

// The height is the rows of keys plus 4, with at most 10 rows. The width is the columns, one blank
// between them, and the frame: 2 * 13 + 1 + 2 = 29 for twenty keys. Short labels are held to the
// title, 15 + 2 = 17. More than twenty keys take three columns of 10, so 3 * 10 + 2 + 2 = 34
// whether the labels are longer or shorter than that.
INSTANTIATE_TEST_SUITE_P(
    KeySel, KeyGeometry,
    ::testing::Values(
        GeometryCase{"LogKeysOneColumn",
                     std::vector<std::string>(qso::kKeyLabels, qso::kKeyLabels + qso::kKeyCount), 21,
                     11, 29},
        GeometryCase{"ShortLabelsTitleWidth", {"A", "B"}, 17, 6, 31},
        GeometryCase{"TwelveKeysTwoColumns", numbered(12, "Key %02d"), 17, 14, 31},
        GeometryCase{"TwentyTwoColumnsUncut", numbered(20, "Key number %02d"), 29, 14, 25},
        GeometryCase{"TwentyFiveKeysCut", numbered(25, "Label number %02d"), 34, 14, 22},
        GeometryCase{"TwentyOneShortKeys", numbered(21, "Key %03d"), 34, 14, 22}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

TEST(KeySel, LogKeysLayout) {
  Scenario sc;
  KeyList list = KeyList::log();
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(8, 32, 15), " Key Selection ");
    EXPECT_EQ(sc.term.text(10, 30, 10), "CONTACT #:");
    EXPECT_EQ(sc.term.attr(10, 30), kSlot3);
    EXPECT_EQ(sc.term.text(12, 30, 10), "Call Sign:");
    EXPECT_EQ(sc.term.text(16, 30, 19), "Received QSL (Y/N)?");
  });
  // Two steps down from the first key reach the third. Keys are numbered from 1, so this one gives
  // 3.
  sc.term.keys({Down, Down, Enter});
  sc.term.then([&] {
    // The match dialog over it at line 10, column 30.
    expect_frame(sc, 9, 29, 6, 21, false);
    EXPECT_EQ(sc.term.text(10, 30, 19), " Type of Key Match ");
    EXPECT_EQ(sc.term.text(12, 30, 17), "PARTIAL KEY MATCH");
    EXPECT_EQ(sc.term.text(13, 30, 15), "Exact Key Match");
  });
  // The match counts from 0: partial is 0 and exact is 1.
  sc.term.keys({Down, Enter});
  Chosen r = select(sc, list);
  EXPECT_EQ(r.key, 3);
  EXPECT_EQ(r.match, 1);
  EXPECT_EQ(data::keysel().key_pos.column, 30);
  EXPECT_EQ(data::keysel().key_pos.row, 7);
  // Both dialogs are gone.
  EXPECT_EQ(sc.term.text(7, 27, 24), std::string(24, ' '));
  EXPECT_EQ(sc.term.text(12, 29, 21), std::string(21, ' '));
}

TEST(KeySel, NextCallOpensWithTheLastChoices) {
  Scenario sc;
  KeyList list = KeyList::log();
  sc.term.keys({Down, Down, Enter, Down, Enter});
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(12, 30, 10), "CALL SIGN:");
    EXPECT_EQ(sc.term.text(10, 30, 10), "Contact #:");
  });
  sc.term.key(Enter);
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(13, 30, 15), "EXACT KEY MATCH");
    EXPECT_EQ(sc.term.attr(13, 30), kSlot3);
  });
  sc.term.key(Enter);
  Chosen r;
  // Both calls are in one run, because the second has to find what the first remembered. The
  // script above serves them in turn: five keys for the first and two for the second.
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    data::select_key(list.entries.data(), list.count(), &r.key, &r.match);
    // Overwritten so that the 1 expected below must come from the second call.
    r.match = 42;
    data::select_key(list.entries.data(), list.count(), &r.key, &r.match);
  });
  EXPECT_EQ(r.key, 3);
  EXPECT_EQ(r.match, 1);
}

TEST(KeySel, EscInMatchReturnsToKeysAndEscThereForgets) {
  Scenario sc;
  KeyList list = KeyList::log();
  // The first Esc closes the match dialog alone. The bar is still on the second key, and the
  // labels that were covered are back.
  sc.term.keys({Down, Enter, Down, Esc});
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(11, 30, 16), "DATE (MM/DD/YY):");
    EXPECT_EQ(sc.term.text(12, 30, 10), "Call Sign:");  // the match dialog is gone
    EXPECT_EQ(sc.term.text(13, 30, 17), "Begin Time (GMT):");
  });
  sc.term.key(Enter);
  sc.term.then([&] { EXPECT_EQ(sc.term.text(12, 30, 17), "PARTIAL KEY MATCH"); });
  // The first Esc leaves the match dialog and the second the key dialog, which ends the first
  // call. The second call then opens on the first key again, so the choice was not remembered.
  sc.term.keys({Esc, Esc});
  sc.term.then([&] { EXPECT_EQ(sc.term.text(10, 30, 10), "CONTACT #:"); });
  sc.term.key(Esc);
  Chosen first, second;
  sc.run([&] {
    screen::open_window(1, 1, 24, 80);
    data::select_key(list.entries.data(), list.count(), &first.key, &first.match);
    data::select_key(list.entries.data(), list.count(), &second.key, &second.match);
  });
  EXPECT_EQ(first.key, -1);
  EXPECT_EQ(first.match, 42);  // not written without a key
  EXPECT_EQ(second.key, -1);
  EXPECT_EQ(data::keysel().key_choice, 0);
  EXPECT_EQ(data::keysel().match_choice, 0);
}

TEST(KeySel, SingleActiveKeyGoesStraightToMatch) {
  // Enter takes the single key with the first kind of match. Esc has no key dialog to go back to
  // and ends the call without a key.
  struct {
    platform::Keystroke key;
    int want_key, want_match;
  } cases[] = {{Enter, 5, 0}, {Esc, -1, 42}};
  for (const auto& c : cases) {
    Scenario sc;
    KeyList list = KeyList::log();
    for (auto& e : list.entries) e.active = 0;
    // Index 4 in the list is key number 5.
    list.entries[4].active = 1;
    sc.term.then([&] {
      expect_frame(sc, 7, 27, 6, 21);
      EXPECT_EQ(sc.term.text(8, 28, 19), " Type of Key Match ");
    });
    sc.term.key(c.key);
    Chosen r = select(sc, list);
    EXPECT_EQ(r.key, c.want_key);
    EXPECT_EQ(r.match, c.want_match);
  }
}

TEST(KeySel, NoActiveKeyIsReported) {
  Scenario sc;
  KeyList list({"Contact #:", "Call Sign:"}, {0, 0});
  sc.term.then([&] {
    EXPECT_NE(sc.term.text(23).find("There are no ACTIVE KEYED FIELDS for this Program"), std::string::npos);
  });
  // The message waits for a key, and the call then ends without a choice.
  sc.term.key(Enter);
  EXPECT_EQ(select(sc, list).key, -1);
}

TEST(KeySel, TwentyFiveKeysCutToTenInThreeColumns) {
  Scenario sc;
  KeyList list(numbered(25, "Label number %02d"));
  sc.term.then([&] {
    // Columns start at 23, 34 and 45, ten characters and a blank apart. They hold 10, 10 and 5
    // keys, so the last label is in row 14.
    EXPECT_EQ(sc.term.text(10, 23, 10), "LABEL NUMB");
    EXPECT_EQ(sc.term.text(19, 23, 11), "Label numb ");
    EXPECT_EQ(sc.term.text(10, 34, 11), "Label numb ");
    EXPECT_EQ(sc.term.text(14, 45, 10), "Label numb");
    EXPECT_EQ(sc.term.ch(15, 45), ' ');  // five in the third column
  });
  // Up from the first key goes round to the last: 25, 24, 23.
  sc.term.keys({Up, Up, Up, Enter, Enter});
  Chosen r = select(sc, list);
  EXPECT_EQ(r.key, 23);
  EXPECT_EQ(r.match, 0);
  // The cut is made in the caller's own labels, and the capitals of the bar are not left in them.
  for (const auto& e : list.entries) EXPECT_STREQ(e.label, "Label numb");
}

TEST(KeySel, OnlyActiveKeysAreOfferedAndNumberedByList) {
  Scenario sc;
  KeyList list = KeyList::log();
  list.entries[0].active = 0;
  list.entries[1].active = 0;
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(10, 30, 10), "CALL SIGN:");
    // Five keys remain, so the frame is 5 + 4 = 9 high.
    expect_frame(sc, 7, 29, 9, 21);
  });
  sc.term.keys({Down, Enter, Enter});
  Chosen r = select(sc, list);
  // Down goes to the second key shown, but the result is its number in the whole list, where the
  // two inactive keys still count.
  EXPECT_EQ(r.key, 4);
  EXPECT_EQ(r.match, 0);
}

}  // namespace
