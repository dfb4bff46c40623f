// SPDX-License-Identifier: MIT
// Text that leaves the program (standard output and error, report files,
// print jobs) never carries a control character that came from data: a
// terminal would obey it (clear the screen, set the clipboard, retitle the
// window). Every such text goes through show_visible, here or through the
// helpers below it.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

struct Visible {
  // The text's code: UTF-8 (what the command-line programs say, with bytes
  // that are no UTF-8 taken one by one), or the log's own code page 437,
  // where 80h..FFh are letters and only C0 and DEL are controls.
  enum Code { utf8, cp437 } code = utf8;
  // How a control is shown: escaped ("\x1b", "\u009b", "\t", "\n", "\r"),
  // or as one '?' per character or stray byte, which keeps columns.
  enum Style { escaped, question } style = escaped;
};

// Appends text to out with every control character (C0, DEL, C1) and, in
// UTF-8, every byte that is no part of a valid character shown visibly.
void show_visible(std::string& out, std::string_view text, Visible how = {});

// show_visible into a new string.
std::string visible(std::string_view text, Visible how = {});

// The log's code page 437 bytes in place, one for one: controls become '?'.
void visible_cp437(char* text, size_t n);

// fprintf whose %s and %c arguments (the data) are shown visibly; the
// format's own text, line breaks included, is written as it is. Returns the
// bytes written, or -1 on a write error.
int say(FILE* to, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vsay(FILE* to, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

}  // namespace platform
