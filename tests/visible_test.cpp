// SPDX-License-Identifier: MIT
// Controls from data never leave the program raw: the shown forms of C0,
// DEL, C1 and stray bytes, in both codes and styles, and say's formatting.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/visible.h"

namespace {

using platform::Visible;

TEST(Visible, ControlsAndStrayBytesAreShownAndCharactersKept) {
  struct Case {
    std::string in, escaped, question;
  };
  // A valid C1 character takes two bytes but gives one mark, while bytes that form no character
  // are marked one by one, so the surrogate gives three. Literals are split, as in "\x9b" "0m",
  // because a hex escape would swallow the 0; the length 5 keeps the embedded NUL.
  const Case cases[] = {
      {"W1AW /P", "W1AW /P", "W1AW /P"},
      {"Jos\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb", "Jos\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb",
       "Jos\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb"},
      {"\x1b[2J", "\\x1b[2J", "?[2J"},
      {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07", "?]52;c;aGk=?"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd", "a?b?c?d"},
      {std::string("nul\0x", 5), "nul\\x00x", "nul?x"},
      {"del\x7f", "del\\x7f", "del?"},
      {"c1 \xc2\x9b" "0m", "c1 \\u009b0m", "c1 ?0m"},           // U+009B, CSI
      {"raw \x9b" "0m", "raw \\x9b0m", "raw ?0m"},              // the byte alone
      {"over \xc0\xaf", "over \\xc0\\xaf", "over ??"},          // overlong '/'
      {"sur \xed\xa0\x80", "sur \\xed\\xa0\\x80", "sur ???"},   // a surrogate
      {"cut \xe2\x82", "cut \\xe2\\x82", "cut ??"},              // ends inside
      {"big \xf4\x90\x80\x80", "big \\xf4\\x90\\x80\\x80", "big ????"},
      {"latin1 caf\xe9", "latin1 caf\\xe9", "latin1 caf?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(platform::visible(c.in), c.escaped);
    EXPECT_EQ(platform::visible(c.in, {Visible::utf8, Visible::question}), c.question);
  }
}

TEST(Visible, CodePage437KeepsItsLettersOneForOne) {
  // 82h is e acute and 9Bh a cent sign there: letters, not controls.
  std::string rec = "Jos\x82 \x9b \x1b[2J\x7f";
  EXPECT_EQ(platform::visible(rec, {Visible::cp437, Visible::escaped}), "Jos\x82 \x9b \\x1b[2J\\x7f");
  // Works in place, so each control becomes exactly one byte and the record keeps its 12 bytes.
  platform::visible_cp437(rec.data(), rec.size());
  EXPECT_EQ(rec, "Jos\x82 \x9b ?[2J?");
}

std::string said(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string said(const char* fmt, ...) {
  char* buf = nullptr;
  size_t size = 0;
  // The stream sets buf and size when it is flushed or closed, so the string is built after
  // fclose; the buffer is then the caller's to free.
  FILE* f = open_memstream(&buf, &size);
  va_list ap;
  va_start(ap, fmt);
  int n = platform::vsay(f, fmt, ap);
  va_end(ap);
  std::fclose(f);
  std::string out(buf, size);
  std::free(buf);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

TEST(Say, ArgumentsAreShownTheFormatIsKept) {
  const char* evil = "K1\x1b]0;owned\x07";
  EXPECT_EQ(said("refused %s\n", evil), "refused K1\\x1b]0;owned\\x07\n");
  // Width counts the shown form: a and ESC become the five characters a\x1b, so three spaces fill
  // the field of 8.
  EXPECT_EQ(said("[%-8s][%8s]", "a\x1b", "b"), "[a\\x1b   ][       b]");
  // A negative width passed for * means left-justified, as in printf, so -3 gives y and two
  // spaces.
  EXPECT_EQ(said("[%*s][%-*s]", 3, "x", -3, "y"), "[  x][y  ]");
  // Precision counts bytes of the argument before escaping: 2 takes two ESC bytes, which come out
  // as eight characters.
  EXPECT_EQ(said("%.3s|%.*s", "abcdef", 2, "\x1b\x1b\x1b"), "abc|\\x1b\\x1b");
  EXPECT_EQ(said("%c%c", 'A', '\x1b'), "A\\x1b");
  EXPECT_EQ(said("%5ld|%04.0f|%zu|%x|%lld|%3d%%|%hhu|%g", 42L, 1430.0, size_t{7}, 255u, -1LL, 9,
                 static_cast<unsigned char>(200), 0.5),
            "   42|1430|7|ff|-1|  9%|200|0.5");
  // The program's own controls (the progress line's) pass.
  EXPECT_EQ(said("\rlogadif: %s\033[K", "x\r"), "\rlogadif: x\\r\033[K");
}

TEST(Say, AWriteErrorIsMinusOne) {
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // Without a buffer the write fails inside say; with one, the error could stay hidden until
  // fclose.
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(platform::say(full, "%s\n", "lost"), -1);
  std::fclose(full);
}

}  // namespace
