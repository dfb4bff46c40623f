// SPDX-License-Identifier: MIT
// The field line editor: one field edited in place with insert/overwrite,
// restore and clear keys and F1 help; checked by type code on Enter.
#pragma once
#include <initializer_list>

namespace field {

struct EditorState {
  int insert_mode = 1;           // 1 insert, 0 overwrite; shared by all fields
  char field_fill_char = '_';
  int field_fill_attr = 1;
  // A key that, in any field that does not end on it, runs side_action (a
  // window over the form) and goes on with the field as it was typed.
  int side_key = 0;
  void (*side_action)() = nullptr;
};
EditorState& editor();
inline int& insert_mode() { return editor().insert_mode; }

// Edits value (a terminated text, or with the R prefix a fixed field of width
// bytes). With the * prefix the value is one the program filled in: the
// first character typed replaces it whole, while an editing key first
// (cursor, delete, restore) keeps it to be edited. With the ! prefix, Esc
// after a change keeps the text, checked as on Enter (a refused one goes
// back into the field), and returns Esc. Returns 0 after Enter with a text that passed its check, else the
// exit key that ended the field; screen::last_key holds the same.
int edit_field(int row, int col, int attr, int width, int help_number, const char* type_code,
               char* value, std::initializer_list<int> exit_keys = {});
// The same in cells screen cells, fewer than width: the text scrolls in
// them to keep the cursor in sight.
int edit_field_in(int row, int col, int attr, int cells, int width, int help_number, const char* type_code,
                  char* value, std::initializer_list<int> exit_keys = {});
// A text shown in cells screen cells, blanks of blank_attr after it; one
// longer than the cells shows what fits before '>' in the last cell.
void show_in_cells(int row, int col, int attr, int cells, const char* text, int blank_attr);
// Returns 1 YES, 0 NO; screen::last_key holds the ending key.
int edit_yes_no(int row, int col, int attr, int help_number, int initial,
                std::initializer_list<int> exit_keys = {});
// The bottom-line question on screen line 24, YES preset.
int ask_yes_no(int help_number, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Fixed-width record fields padded with zero bytes.
void load_fixed(char* text, const char* field, int n);
void store_fixed(char* field, const char* text, int n);

}  // namespace field
