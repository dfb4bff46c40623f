// SPDX-License-Identifier: MIT
// Field types and validation: check_field by class letter and modifier, and
// the text routines it uses.
#pragma once

namespace field {

// type_code: class letter and modifier (prefix letters already skipped, upper
// case). "AC" is a call sign: letters, digits and "/", spaces around it
// trimmed. May rewrite text in place; shows its own message and returns 0 when
// the text is refused, else 1. text needs room for one more character.
int check_field(char* text, const char* type_code);

char* trim_text(char* text, int mode);   // 1 left, 2 right, 4 upper case
char* trim_left(char* text);
char* trim_right(char* text);
char* upper_text(char* text);
char* lower_text(char* text);

}  // namespace field
