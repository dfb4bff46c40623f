// SPDX-License-Identifier: MIT
// Code page 437, the stored texts' character set, and UTF-8, the terminal's
// and the files': the byte tables both ways and the text conversions the
// terminal and the ADIF codec share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Unicode character of a code page 437 byte (0 shows as a space).
uint32_t cp437_unicode(uint8_t b);
// The code page 437 byte of a typed character at or above 128, or -1.
int cp437_from_unicode(uint32_t u);
// An ASCII stand-in for a locale without UTF-8 (line parts excluded).
char cp437_ascii(uint8_t b);
// A plain stand-in for a character code page 437 lacks (a letter without its
// accent, a typographic quote or dash as ASCII), or 0 when there is none.
char cp437_plain(uint32_t u);

// Decodes one UTF-8 character at p (n bytes left, n > 0); 0 when the bytes
// there are no well-formed character.
size_t utf8_char(const unsigned char* p, size_t n, uint32_t& u);
bool valid_utf8(const std::string& s);
// Bytes of the first chars characters at p (bad bytes count one each), or
// SIZE_MAX when fewer than that many characters lie in n bytes.
size_t utf8_span(const unsigned char* p, size_t n, size_t chars);
// Appends u (below U+10000) as UTF-8.
void put_utf8(std::string& out, uint32_t u);

// A stored text (code page 437, up to width bytes, ended early by a zero
// byte) as UTF-8.
void cp437_to_utf8(const char* text, size_t width, std::string& out);

struct Cp437Text {
  bool cut = false;       // the text did not fit the width
  bool replaced = false;  // characters outside code page 437 were replaced
};
// A text (UTF-8, or Latin-1 when it is no UTF-8) into a stored text of width
// bytes, which the caller has zeroed. A character code page 437 lacks
// becomes its plain stand-in or '?'; line ends and other control characters
// one space each.
Cp437Text utf8_to_cp437(const std::string& v, char* dst, size_t width);

}  // namespace platform
