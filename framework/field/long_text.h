// SPDX-License-Identifier: MIT
// A line editor for a text longer than its place on the line: the cells
// show the part around the cursor and scroll as it moves.
#pragma once
#include <cstddef>
#include <initializer_list>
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

// The same editor for a value the program filled in and the operator goes
// through in turn: the first character typed replaces it whole, an editing
// key first keeps it to be edited. Enter, Esc and each of exit_keys end the
// edit with what was typed in value; returns the key that ended it.
int edit_filled_text(int row, int col, int attr, int width, int help_number, std::string& value,
                     size_t max_length, std::initializer_list<int> exit_keys);

}  // namespace field
