// SPDX-License-Identifier: MIT
// Help file and index: header coding, opening and rebuilding, blank
// entries, edits and the compaction, the scratch file and its cleaning.
#include "framework/help/helpfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/help/helpwin.h"
#include "framework/help/recfile.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/support/helpfile.h"
#include "tests/support/scenario.h"

namespace {

using platform::ks::Enter;
using platform::ks::F10;

using qlogtest::kDefaultHeader;
using qlogtest::index_record;

// A help file of entries (default header unless given; each text gets its
// form feed) and its index, the counter in record 0.
struct Pair {
  std::string hlp, ndx;
};
// The index is built beside the help file: an entry's place is the help file's size before the
// entry is added, and its length counts the form feed but not the 40-byte header. "one" and "two"
// give (0, 4) and (44, 4), as 40 + 4 = 44.
Pair make_pair(const std::vector<std::string>& texts, uint16_t counter = 0,
               const std::string& header = kDefaultHeader) {
  Pair p;
  p.ndx = index_record(0, counter);
  for (const std::string& t : texts) {
    // The cast keeps the low 16 bits, so a text of 65,535 bytes is indexed with length 0. A test
    // with such a text must not use that record.
    p.ndx += index_record(static_cast<uint32_t>(p.hlp.size()), static_cast<uint16_t>(t.size() + 1));
    p.hlp += header + t + "\f";
  }
  return p;
}

void put(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the code under test opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

class HelpFile : public testing::Test {
 protected:
  qlogtest::Scenario sc;
  // The help layer draws on the screen and puts its messages on row 23, so a full window is opened
  // before each test.
  void SetUp() override { screen::open_window(1, 1, 24, 80); }
  void write_pair(const Pair& p) {
    put(sc.path("logedit.hlp"), p.hlp);
    put(sc.path("logedit.ndx"), p.ndx);
  }
  // Keys for the message line, collecting what it showed.
  void expect_messages(std::vector<std::string>* seen, int n) {
    // Each message takes two script steps: a look at row 23 while the message stands, then the
    // Enter that dismisses it. The look happens during the later call under test, so the vector
    // must outlive that call.
    for (int i = 0; i < n; ++i) {
      sc.term.then([this, seen] { seen->push_back(sc.term.text(23)); });
      sc.term.keys({Enter});
    }
  }
  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(HelpFile, HeaderDecodesAndEncodesByteForByte) {
  help::HelpSetup s{};
  // The header is two hex digits per field in the order compared below: "0c" gives row 12 and "50"
  // gives width 80.
  help::decode_header(kDefaultHeader.data(), &s);
  const help::HelpSetup& d = help::kDefaultSetup;
  EXPECT_EQ(std::vector<int>({s.row, s.column, s.width, s.height, s.frame_style, s.frame_attr,
                              s.text_attr, s.spare, s.tab_width}),
            std::vector<int>({12, 1, 80, 12, 0, 1, 1, 0, 4}));
  char out[40];
  help::encode_header(d, out);
  EXPECT_EQ(std::string(out, 40), kDefaultHeader);

  struct Case {
    const char* width;
    int value;
  };
  // Lower case a..f are hex digits; anything else counts its code minus 48.
  for (Case c : {Case{"5A", 97}, Case{"5a", 90}, Case{"ff", 255}, Case{"10", 16}, Case{"0:", 10}}) {
    // Row and column take the first four characters, so the width stands at 4 and 5. In "5A" the
    // capital counts 65 - 48 = 17, which makes 5 * 16 + 17 = 97, while "5a" is 90.
    std::string h = kDefaultHeader;
    h.replace(4, 2, c.width);
    help::decode_header(h.data(), &s);
    EXPECT_EQ(s.width, c.value) << c.width;
  }
  help::HelpSetup big = d;
  big.width = 0x1a5;  // does not fit: low digits kept, neighbours untouched
  help::encode_header(big, out);
  EXPECT_EQ(std::string(out, 8), "0c01a50c");
}

TEST_F(HelpFile, HandMadeFileWithoutIndexGetsItRebuilt) {
  // The lengths are one short of 100, 200 and 300 so that the form feed rounds them up. The places
  // follow as 0, 40 + 100 = 140 and 140 + 40 + 200 = 380; the tail put after them gets no record.
  Pair p = make_pair({std::string(99, 'a'), std::string(199, 'b'), std::string(299, 'c')});
  put(sc.path("logedit.hlp"), p.hlp + "tail without form feed");
  std::string progress;
  ASSERT_EQ(help::help_open("logedit", 1), 1);
  // The progress window is still on screen until the next refresh.
  progress = sc.term.text(10, 23, 32);
  help::help_close("logedit");
  EXPECT_NE(progress.find("Building help index . . . "), std::string::npos) << progress;
  EXPECT_EQ(sc.read_file("logedit.ndx"), index_record(0, 0) + index_record(0, 100) +
                                             index_record(140, 200) + index_record(380, 300));
}

TEST_F(HelpFile, MissingHelpFileIsMadeOnF10WithBlankEntries) {
  std::vector<std::string> lines;
  // The hook runs before the F10 is read, so it sees the error line while the question is still
  // open.
  sc.term.then([&] { lines.push_back(sc.term.text(23)); });
  sc.term.keys({F10});
  ASSERT_EQ(help::help_open("logedit", 7), 1);
  help::help_close("logedit");
  EXPECT_EQ(lines[0],
            " ERROR:  Help message not found, F10 to create         Press <CR> to continue   ");
  // A blank entry is 40 + 2 + 1 = 43 bytes with length 3, so the seven stand at 0, 43, 86 and so
  // on up to 258.
  std::string blank = kDefaultHeader + "\r\n\f";
  std::string hlp, ndx = index_record(0, 0);
  for (int i = 0; i < 7; ++i) {
    ndx += index_record(static_cast<uint32_t>(hlp.size()), 3);
    hlp += blank;
  }
  EXPECT_EQ(sc.read_file("logedit.hlp"), hlp);
  EXPECT_EQ(sc.read_file("logedit.ndx"), ndx);

  // Enter gives up and makes nothing.
  std::remove(sc.path("logedit.hlp").c_str());
  std::remove(sc.path("logedit.ndx").c_str());
  // Both files have to be gone again, or this open would find the pair just made and ask nothing.
  sc.term.keys({Enter});
  EXPECT_EQ(help::help_open("logedit", 7), 0);
  EXPECT_FALSE(sc.exists("logedit.hlp"));
}

// Places are 31-bit: a help file that reaches 2 GB (a sparse file here)
// takes no entry past that; F10 and an edit say so, nothing wraps, and an
// index record of an earlier build that points past it reads as no help.
TEST_F(HelpFile, NoEntryIsPlacedPast2GB) {
  constexpr off_t k2GB = off_t(1) << 31;
  // The index is written too, so the open has no reason to rebuild it by reading through 2 GB.
  Pair p = make_pair({"one", "two"});
  write_pair(p);
  // Growing the file this way leaves a hole and takes next to no disk space. The end is 20 bytes
  // short of 2^31, so one more place still fits a signed 32-bit offset.
  ASSERT_EQ(truncate(sc.path("logedit.hlp").c_str(), k2GB - 20), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(help::help_open("logedit", 1), 1);
  expect_messages(&lines, 1);
  EXPECT_EQ(help::extend_index(4), 0);  // F10 on help number 4
  EXPECT_TRUE(has(lines, "Help File Full - Over 2 GB")) << (lines.empty() ? "" : lines.back());
  // Entry 3 fits below 2 GB; entry 4 would not.
  std::string ndx = sc.read_file("logedit.ndx");
  // Record 0 and entries 1 to 3. Entry 3 starts at 2147483628; being 43 bytes long, it would put
  // entry 4 at 2147483671, above the largest offset, 2147483647. The refusal keeps the entry
  // already added.
  ASSERT_EQ(ndx.size(), 4u * 6);
  EXPECT_EQ(ndx.substr(18, 6), index_record(uint32_t(k2GB - 20), 3));

  help::HelpFileState& h = help::helpfile();
  h.current_number = 1;
  // txtedit.txt is the scratch file replace_entry takes the new text from, so writing it stands in
  // for an editor session.
  put(sc.path("txtedit.txt"), "new\n");
  lines.clear();
  expect_messages(&lines, 1);
  EXPECT_EQ(help::replace_entry(), 0);
  EXPECT_TRUE(has(lines, "Help File Full - Over 2 GB"));
  EXPECT_EQ(sc.read_file("logedit.ndx").substr(6, 6), index_record(0, 4)) << "entry 1 as it was";

  // The record is read first so that current is filled in, and then only its place is spoiled.
  ASSERT_EQ(help::read_index(3), 1);
  h.current.offset = INT32_MIN;  // as 0x80000000 in the index reads
  lines.clear();
  expect_messages(&lines, 1);
  EXPECT_EQ(help::read_hdr(h.current), 0);
  EXPECT_TRUE(has(lines, "help does not exist"));
  // A counter of 0 keeps help_close from compacting, which would read and copy the 2 GB file.
  h.edit_counter = 0;
  help::help_close("logedit");
}

// Lengths are 16 bits, read unsigned: a hand-made entry of 65,535 bytes
// with its form feed is indexed, a longer one is said and the index ends
// before it, never with a length that wrapped.
TEST_F(HelpFile, AnEntryLongerThanItsLengthFieldIsRefused) {
  // With the form feed the first is 65,535 bytes, the largest 16-bit number, and the second
  // 65,536, one too many.
  const std::string fits(65534, 'a'), over(65535, 'b');
  Pair p = make_pair({"one", fits, over, "four"});
  put(sc.path("logedit.hlp"), p.hlp);
  std::vector<std::string> lines;
  expect_messages(&lines, 1);
  ASSERT_EQ(help::help_open("logedit", 1), 1);
  help::help_close("logedit");
  EXPECT_TRUE(has(lines, "Help Entry 3 Over 65,535 Bytes - Split It")) << (lines.empty() ? "" : lines.back());
  // Three records are left: the counter, "one" and the entry that just fits. "four" is dropped as
  // well, since an entry's number is its position in the index and a gap would renumber it.
  EXPECT_EQ(sc.read_file("logedit.ndx"), p.ndx.substr(0, 3 * 6));
}

TEST_F(HelpFile, ErrorLineEndsOnItsKeys) {
  // The argument picks the message and the keys that end it: with 0, Esc is passed over and F10 is
  // returned; with 1, F10 is passed over and Enter ends it. The count of keys left at the end
  // shows that each call took exactly its own two.
  sc.term.keys({platform::ks::Esc, F10});
  EXPECT_EQ(help::help_error_line(0), screen::key::F10);
  std::string line;
  sc.term.then([&] { line = sc.term.text(23); });
  sc.term.keys({F10, Enter});
  EXPECT_EQ(help::help_error_line(1), screen::key::Enter);
  EXPECT_EQ(line, " ERROR:  Unable to create help file                    Press <CR> to continue   ");
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

TEST_F(HelpFile, EditAppendsTheTextAndCloseCompacts) {
  // Three blank entries of 43 bytes make 129, which is where the edited text is appended.
  Pair blank = make_pair({"\r\n", "\r\n", "\r\n"});
  write_pair(blank);
  ASSERT_EQ(help::help_open("logedit", 3), 1);
  help::HelpFileState& h = help::helpfile();
  // replace_entry works on current_number, and the old length it counts with comes from current,
  // so both are set before the edit.
  h.current_number = 3;
  ASSERT_EQ(help::read_index(3), 1);
  ASSERT_EQ(help::read_hdr(h.current), 1);
  ASSERT_EQ(help::read_help(h.current), 1);
  EXPECT_EQ(h.current.length, 3);
  put(sc.path("txtedit.txt"), "new text\nline two\n");
  put(sc.path("txtedit.bak"), "old");
  ASSERT_EQ(help::replace_entry(), 1);
  // The counter was 0 and the replaced entry 3 bytes long: 0 + 3 is below 40, so 40 is added.
  EXPECT_EQ(h.edit_counter, 43);
  EXPECT_FALSE(sc.exists("txtedit.txt"));
  EXPECT_FALSE(sc.exists("txtedit.bak"));
  const std::string text = "new text\r\nline two\r\n\f";
  std::string ndx = sc.read_file("logedit.ndx");
  // Record n starts at byte 6 * n: the counter is at 0 and entry 3 at 18. The old blank text is
  // still in the help file, but no record points to it now.
  EXPECT_EQ(ndx.substr(0, 6), index_record(0, 43));
  EXPECT_EQ(ndx.substr(18, 6), index_record(129, static_cast<uint16_t>(text.size())));
  EXPECT_EQ(sc.read_file("logedit.hlp"), blank.hlp + kDefaultHeader + text);

  // A counter of 43 makes the close rewrite the pair in entry order. The superseded blank is
  // dropped, entry 3 moves from 129 to 86, and the counter goes back to 0 on disk and in memory.
  help::help_close("logedit");
  Pair compacted = make_pair({"\r\n", "\r\n", "new text\r\nline two\r\n"});
  EXPECT_EQ(sc.read_file("logedit.hlp"), compacted.hlp);
  EXPECT_EQ(sc.read_file("logedit.ndx"), compacted.ndx);
  EXPECT_FALSE(sc.exists("logedit.ohf"));
  EXPECT_FALSE(sc.exists("logedit.onf"));
  EXPECT_EQ(h.edit_counter, 0);
}

TEST_F(HelpFile, EditCounterRule) {
  struct Case {
    int counter, old_length, after;
    bool written;
  };
  // Below 40 the old length is added to the counter. A sum under 40 gets 40 more (10 + 20 gives
  // 70), a sum of 40 stays, and a larger one becomes 41 (39 + 300). A counter that is already 40
  // or more is neither changed nor written.
  const Case cases[] = {
      {0, 3, 43, true}, {0, 0, 40, true},   {10, 30, 40, true}, {10, 20, 70, true},
      {5, 40, 41, true}, {39, 300, 41, true}, {40, 3, 40, false}, {55, 3, 55, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.counter) + "+" + std::to_string(c.old_length));
    // The 7 on disk is a marker that none of the cases produces: reading it back later means the
    // counter was not written.
    write_pair(make_pair({"x"}, 7));
    ASSERT_EQ(help::help_open("logedit", 1), 1);
    help::HelpFileState& h = help::helpfile();
    h.current_number = 1;
    help::read_index(1);
    // Length and counter are set in memory only, so each pair of numbers can be tried without
    // building an entry of that size.
    h.current.length = static_cast<int16_t>(c.old_length);
    h.edit_counter = static_cast<int16_t>(c.counter);
    put(sc.path("txtedit.txt"), "y");
    help::replace_entry();
    EXPECT_EQ(h.edit_counter, c.after);
    // This overwrites the counter in memory with the one on disk, so the check of the memory value
    // has to come before it.
    help::read_index_hdr();
    EXPECT_EQ(h.edit_counter, c.written ? c.after : 7);
    h.edit_counter = 0;  // no compaction
    // The files are closed by hand because help_close might compact. The handles then go to -1, so
    // that the next round starts with no file open.
    help::rf_close(h.help_handle);
    help::rf_close(h.index_handle);
    h.help_handle = h.index_handle = -1;
  }
}

TEST_F(HelpFile, FullLengthTextIsStoredWithItsFormFeedAndReadBackCut) {
  write_pair(make_pair({"old"}));
  ASSERT_EQ(help::help_open("logedit", 1), 1);
  help::HelpFileState& h = help::helpfile();
  h.current_number = 1;
  help::read_index(1);
  // There are no line ends in it, so nothing grows on the way in: 8191 bytes are the most that
  // read_scratch takes, and the form feed makes the stored length 8192.
  std::string big(8191, 'w');
  put(sc.path("txtedit.txt"), big);
  ASSERT_EQ(help::replace_entry(), 1);
  ASSERT_EQ(help::read_index(1), 1);
  EXPECT_EQ(h.current.length, 8192);
  std::vector<std::string> lines;
  expect_messages(&lines, 1);
  ASSERT_EQ(help::read_hdr(h.current), 1);
  ASSERT_EQ(help::read_help(h.current), 1);
  // Reading cuts one byte, and that byte is the form feed, so the message appears although no text
  // is lost.
  EXPECT_TRUE(has(lines, "cannot read more than 8191 bytes, read truncated"));
  EXPECT_EQ(h.current.length, 8191);
  EXPECT_EQ(std::string(h.text, 8191), big);
  // The form feed stays in memory so the whole text can go to the editor.
  EXPECT_EQ(h.text[8191], '\f');
  // Given all 8192 bytes, the scratch file gets 8191: the form feed marks the end of an entry and
  // does not go to the editor.
  help::write_scratch("txtedit.txt", 8192);
  EXPECT_EQ(sc.read_file("txtedit.txt"), big);
  help::help_close("logedit");
}

TEST_F(HelpFile, ScratchFileLineEndsAndCleaning) {
  help::HelpFileState& h = help::helpfile();
  const char stored[] = "one\r\ntwo\tx\r\n\f";
  std::memcpy(h.text, stored, sizeof stored);
  // The count takes in the form feed but not the literal's closing NUL.
  help::write_scratch("txtedit.txt", static_cast<int>(sizeof stored - 1));
  EXPECT_EQ(sc.read_file("txtedit.txt"), "one\ntwo\tx\n");

  struct Case {
    const char* name;
    std::string from_editor, stored;
  };
  // Control characters other than tab and line ends would upset the stored form; a form feed
  // inside a text would end the entry early. Each becomes one space, so the length stays the same.
  // The text with a NUL is built with its length, as a plain literal would stop there.
  const Case cases[] = {
      {"LF becomes CR LF", "a\nb\n", "a\r\nb\r\n"},
      {"CR LF kept", "a\r\nb", "a\r\nb"},
      {"bell and 150", "x\x07y\x96z", "x y z"},
      {"vertical tab, form feed, NUL", std::string("p\vq\fr\0s", 7), "p q r s"},
      {"trailing Ctrl-Z dropped", "end\n\x1a", "end\r\n"},
      {"inner Ctrl-Z cleaned", "a\x1a" "b", "a b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(sc.path("txtedit.txt"), c.from_editor);
    // The return value counts the text alone; the form feed is put behind it at text[n], so a
    // caller that stores the entry needs n + 1 bytes.
    int n = help::read_scratch("txtedit.txt");
    EXPECT_EQ(std::string(h.text, static_cast<size_t>(n)), c.stored);
    EXPECT_EQ(h.text[n], '\f');
  }
}

TEST_F(HelpFile, MissingOrLongScratchFile) {
  std::vector<std::string> lines;
  expect_messages(&lines, 2);
  // With no scratch file there is a message and an empty text, which uses up the first of the two
  // Enters.
  EXPECT_EQ(help::read_scratch("txtedit.txt"), 0);
  // 8000 lines ends: the CR LF form counts against the limit.
  put(sc.path("txtedit.txt"), std::string(8000, '\n'));
  // 8000 line feeds become 16,000 bytes as CR LF, so the text is cut although the file itself is
  // under the limit.
  EXPECT_EQ(help::read_scratch("txtedit.txt"), 8191);
  EXPECT_TRUE(has(lines, "fsize() : Error getting status on index file"));
  EXPECT_TRUE(has(lines, "cannot read more than 8191 bytes, read truncated"));
  EXPECT_EQ(help::helpfile().text[8191], '\f');
}

TEST_F(HelpFile, CompactionDropsStaleLeftovers) {
  Pair p = make_pair({"first", "second", "third"}, 50);
  write_pair(p);
  // Both leftovers are longer than what replaces them (139 and 24 bytes), so writing over them
  // without cutting them first would leave Z's at the end. The 60 bytes make ten whole records, so
  // their size alone does not give them away.
  put(sc.path("logedit.ohf"), std::string(500, 'Z'));
  put(sc.path("logedit.onf"), std::string(60, 'Z'));
  ASSERT_EQ(help::help_open("logedit", 1), 1);
  help::help_close("logedit");
  Pair expected = make_pair({"first", "second", "third"});
  EXPECT_EQ(sc.read_file("logedit.hlp"), expected.hlp);
  EXPECT_EQ(sc.read_file("logedit.ndx"), expected.ndx);
  EXPECT_FALSE(sc.exists("logedit.ohf"));
  EXPECT_FALSE(sc.exists("logedit.onf"));
}

TEST_F(HelpFile, FailedCompactionKeepsTheOldPair) {
  struct Case {
    const char* name;
    bool limit_file_size;   // writes past 100 bytes fail
    bool index_past_end;    // the last record points past the help file
    const char* message;
  };
  const Case cases[] = {
      {"write fails", true, false, "Write failed"},
      {"read fails", false, true, "read_hdr() : help does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p = make_pair({"first text", "second text", "third text"}, 50);
    // The help file is 154 bytes, so a record that points to 5000 makes the copy fail on its last
    // entry, after the others have been written.
    if (c.index_past_end) p.ndx += index_record(5000, 10);
    write_pair(p);
    put(sc.path("logedit.ohf"), "stale");
    ASSERT_EQ(help::help_open("logedit", 1), 1);
    std::vector<std::string> lines;
    expect_messages(&lines, 1);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write return an error, the path this case is about.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    if (c.limit_file_size) {
      // Only the soft limit is lowered, so it can be raised again. It is set after the open and
      // restored before the checks, so that it touches the compaction alone.
      struct rlimit small = old;
      small.rlim_cur = 100;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    help::help_close("logedit");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(has(lines, c.message)) << (lines.empty() ? "" : lines[0]);
    // The old pair must be there byte for byte, the counter of 50 included, and the half-made new
    // files gone.
    EXPECT_EQ(sc.read_file("logedit.hlp"), p.hlp);
    EXPECT_EQ(sc.read_file("logedit.ndx"), p.ndx);
    EXPECT_FALSE(sc.exists("logedit.ohf"));
    EXPECT_FALSE(sc.exists("logedit.onf"));
  }
}

// The new pair's names are fixed: symlinks planted there are removed, never
// written through, and the pair keeps the help file's mode.
TEST_F(HelpFile, CompactionNeverWritesThroughPlantedNames) {
  const std::string victim = sc.path("precious.txt");
  put(victim, "keep me");
  Pair p = make_pair({"first text", "second text"}, 50);
  write_pair(p);
  // The mode is set by hand so that a new file made with the usual default mode would show up as
  // different.
  ASSERT_EQ(chmod(sc.path("logedit.hlp").c_str(), 0640), 0);
  for (const char* ext : {".ohf", ".onf"})
    ASSERT_EQ(symlink(victim.c_str(), sc.path(std::string("logedit") + ext).c_str()), 0);
  ASSERT_EQ(help::help_open("logedit", 1), 1);
  help::help_close("logedit");
  EXPECT_EQ(sc.read_file("precious.txt"), "keep me");
  EXPECT_EQ(sc.read_file("logedit.hlp"), make_pair({"first text", "second text"}).hlp);
  struct stat st;
  ASSERT_EQ(stat(sc.path("logedit.hlp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(sc.exists("logedit.ohf"));
}

TEST_F(HelpFile, CompactionStoppedBetweenItsRenamesIsFinished) {
  // The compaction renames the help file first and the index second. A stop between the two leaves
  // the new help file beside the old index, whose places no longer fit it; the waiting .onf is
  // what the open has to put in place.
  Pair old_pair = make_pair({"a", "superseded", "b"});
  Pair new_pair = make_pair({"a", "b"});
  put(sc.path("logedit.hlp"), new_pair.hlp);  // renamed already
  put(sc.path("logedit.ndx"), old_pair.ndx);
  put(sc.path("logedit.onf"), new_pair.ndx);
  ASSERT_EQ(help::help_open("logedit", 1), 1);
  help::help_close("logedit");
  EXPECT_EQ(sc.read_file("logedit.ndx"), new_pair.ndx);
  EXPECT_FALSE(sc.exists("logedit.onf"));
}

// The process ends at the n-th file call of a compaction, as a kill there
// would end it; each time the pair left behind must open and show every text.
int stop_at = 0;
// Counted in the child alone: each child sets it to 0 after the fork, and the parent's copy does
// not move.
int calls_made = 0;
void stop_here(const char*) {
  // _exit flushes no buffers and runs no destructors, so bytes not yet handed to the system are
  // lost, as in a kill. Status 3 tells the stop apart from a failed open (1) and a finished
  // compaction (0).
  if (++calls_made == stop_at) _exit(3);
}

TEST_F(HelpFile, CompactionStoppedAtEveryFileCallLeavesAWorkingPair) {
  const std::vector<std::string> texts = {"first text", "second, edited", "third text", "fourth"};
  Pair p = make_pair({"first text", "second, old", "third text", "fourth"}, 50);
  // Entry 2 was edited: its new text stands at the end, the old one is stale.
  p.ndx.replace(12, 6, index_record(static_cast<uint32_t>(p.hlp.size()), 15));
  // The new text is 14 bytes, 15 with its form feed, as the record replaced above says.
  p.hlp += kDefaultHeader + "second, edited\f";
  bool finished = false;
  std::vector<std::string> calls;
  // Each round stops one call later, until a child gets through the compaction without reaching
  // its stop. The bound of 200 ends the loop if that does not happen.
  for (stop_at = 1; !finished && stop_at < 200; ++stop_at) {
    SCOPED_TRACE("stopped at file call " + std::to_string(stop_at));
    // The last round may have left any mix of the four files, and a leftover would change what
    // this round tests.
    for (const char* ext : {".hlp", ".ndx", ".ohf", ".onf"}) std::remove(sc.path(std::string("logedit") + ext).c_str());
    write_pair(p);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      calls_made = 0;
      if (help::help_open("logedit", 1) != 1) _exit(1);
      // The hook is set after the open, so call 1 is the first one of the close and its
      // compaction.
      help::helpfile().fault_hook = stop_here;
      help::help_close("logedit");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 1);
    // Status 0 means that the compaction made fewer calls than stop_at.
    finished = WEXITSTATUS(status) == 0;

    // No message and no key: a message line would run the key script out.
    help::reset_state();
    ASSERT_EQ(help::help_open("logedit", 1), 1);
    help::HelpFileState& h = help::helpfile();
    // The script holds no keys here, so a repair that asked the user anything would fail the test
    // too.
    ASSERT_EQ(help::help_count(), 4);
    for (int n = 1; n <= 4; ++n) {
      ASSERT_EQ(help::read_index(n), 1) << n;
      ASSERT_EQ(help::read_help(h.current), 1) << n;
      // The length counts the form feed, which is taken off for the comparison. Entry 2 must show
      // the edited text whichever of the two pairs survived.
      EXPECT_EQ(std::string(h.text, static_cast<size_t>(h.current.length) - 1), texts[n - 1]) << n;
    }
    h.edit_counter = 0;  // no compaction here
    help::help_close("logedit");
    help::reset_state();
    if (finished) {
      // The exact layout is compared after a full run only; a stopped one may rightly leave the
      // old help file with its stale text.
      EXPECT_EQ(sc.read_file("logedit.hlp"), make_pair(texts).hlp);
      EXPECT_FALSE(sc.exists("logedit.onf"));
    }
  }
  EXPECT_TRUE(finished);
  // This guards the test itself: if the hook were not called at all, the first round would finish
  // and stop_at would end at 2.
  EXPECT_GT(stop_at, 20) << "every open, write, fsync, close and rename was a stop";
}

TEST_F(HelpFile, LeftoverNewIndexIsTakenOnlyWhenItFitsTheHelpFile) {
  Pair good = make_pair({"alpha", "beta"});
  struct Case {
    const char* name;
    std::string onf;
    bool taken;
  };
  // Nine bytes are one and a half records.
  std::string cut = good.ndx.substr(0, 9);
  std::string wrong = good.ndx;
  // This one has whole records that lie inside the file, so only the text shows the mistake: from
  // 3, with 40 bytes of header and 2 of text, the entry would end on the last letter of "alpha",
  // one byte before the form feed.
  wrong.replace(12, 6, index_record(3, 2));  // ends away from a form feed
  const Case cases[] = {
      {"empty: the compaction stopped right after making it", "", false},
      {"cut short", cut, false},
      {"points past the help file", good.ndx + index_record(5000, 10), false},
      {"points into the wrong place", wrong, false},
      {"complete and fitting", make_pair({"alpha", "beta"}, 7).ndx, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pair is written again each round with counter 0, while the fitting .onf carries 7, so
    // the counter read back tells which index is in use.
    write_pair(good);
    put(sc.path("logedit.onf"), c.onf);
    ASSERT_EQ(help::help_open("logedit", 1), 1);
    EXPECT_EQ(help::help_count(), 2);
    ASSERT_EQ(help::read_index(2), 1);
    ASSERT_EQ(help::read_help(help::helpfile().current), 1);
    EXPECT_EQ(std::string(help::helpfile().text, 4), "beta");
    help::read_index_hdr();
    EXPECT_EQ(help::helpfile().edit_counter, c.taken ? 7 : 0);
    help::help_close("logedit");
    help::reset_state();
    EXPECT_FALSE(sc.exists("logedit.onf"));
  }
}

TEST_F(HelpFile, IndexThatCannotBeReadIsRebuiltWithItsProgressWindow) {
  Pair p = make_pair({"alpha", "beta", "gamma"});
  // An empty index, less than one record, and two and a half records.
  for (const std::string& ndx : {std::string(), p.ndx.substr(0, 4), p.ndx.substr(0, 15)}) {
    SCOPED_TRACE(std::to_string(ndx.size()) + " bytes of index");
    put(sc.path("logedit.hlp"), p.hlp);
    put(sc.path("logedit.ndx"), ndx);
    ASSERT_EQ(help::help_open("logedit", 1), 1);
    std::string progress = sc.term.text(10, 23, 32);
    EXPECT_NE(progress.find("Building help index . . . "), std::string::npos) << progress;
    help::help_close("logedit");
    help::reset_state();
    EXPECT_EQ(sc.read_file("logedit.ndx"), p.ndx);
    // The progress window stays until a refresh, so without this the next round could find the
    // text this one left.
    screen::refresh_screen();
  }
}

TEST_F(HelpFile, IndexEntriesAndTheirLimits) {
  // 10924 records: past 64 KB, where help numbers end.
  std::string ndx = index_record(0, 0);
  // Every record points to the one entry at place 0, so the help file can stay tiny. 10924 records
  // of 6 bytes are 65,544 bytes.
  for (int i = 1; i < 10924; ++i) ndx += index_record(0, 1);
  put(sc.path("logedit.hlp"), kDefaultHeader + "\f");
  put(sc.path("logedit.ndx"), ndx);
  ASSERT_EQ(help::help_open("logedit", 1), 1);
  EXPECT_EQ(help::help_count(), 10923);
  struct Case {
    int n, found;
  };
  // Entry 10922 starts at 65,532 and is found; 10923 would start at 65,538, past 65,536, and is
  // not, although help_count includes it.
  for (Case c : {Case{1, 1}, Case{10922, 1}, Case{10923, 0}, Case{-1, 0}, Case{20000, 0}})
    EXPECT_EQ(help::read_index(c.n), c.found) << c.n;
  help::help_close("logedit");
}

TEST_F(HelpFile, HeadersAreHeldOnTheScreen) {
  struct Case {
    help::HelpSetup in, out;
  };
  // Windows are held to rows 1 to 23 and columns 1 to 80, with at least 10 columns and 4 rows.
  // Size is settled before place: width 30 at column 75 moves to 51, as 51 + 30 - 1 = 80, and
  // height 12 at row 40 moves to 12. A frame style or attribute out of range goes back to its
  // default; the last case fits and stays as it is.
  const Case cases[] = {
      {{{12, 1, 200, 12, 0, 1}, 1, 0, 4}, {{12, 1, 80, 12, 0, 1}, 1, 0, 4}},
      {{{40, 1, 80, 12, 0, 1}, 1, 0, 4}, {{12, 1, 80, 12, 0, 1}, 1, 0, 4}},
      {{{0, 0, 2, 1, 9, 16}, -3, 1, 0}, {{1, 1, 10, 4, 0, 1}, 1, 1, 0}},
      {{{20, 75, 30, 30, 6, 15}, 0, 0, 8}, {{1, 51, 30, 23, 6, 15}, 0, 0, 8}},
      {{{5, 5, 20, 6, 3, 2}, 2, 0, 4}, {{5, 5, 20, 6, 3, 2}, 2, 0, 4}},
  };
  for (const Case& c : cases) {
    help::HelpSetup s = c.in;
    help::hold_on_screen(&s);
    EXPECT_EQ(std::vector<int>({s.row, s.column, s.width, s.height, s.frame_style, s.frame_attr,
                                s.text_attr, s.spare, s.tab_width}),
              std::vector<int>({c.out.row, c.out.column, c.out.width, c.out.height, c.out.frame_style,
                                c.out.frame_attr, c.out.text_attr, c.out.spare, c.out.tab_width}));
  }
}

}  // namespace
