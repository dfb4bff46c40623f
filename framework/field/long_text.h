// SPDX-License-Identifier: MIT
// A line editor for a text longer than its place on the line: the cells
// show the part around the cursor and scroll as it moves.
#pragma once
#include <cstddef>
#include <string>

namespace field {

// Edits value in width cells at row, col (window coordinates) in attr, up
// to max_length bytes. The keys are the field editor's: characters typed in
// insert or overwrite mode (Ins switches, for every field), Left, Right,
// Home, End, Backspace, Del, Up restores the text, Down clears it, F1 shows
// help_number. Enter takes the text and returns true; Esc leaves value as
// it was and returns false. No control character is ever typed in.
bool edit_long_text(int row, int col, int attr, int width, int help_number, std::string& value,
                    size_t max_length);

}  // namespace field
