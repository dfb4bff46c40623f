// SPDX-License-Identifier: MIT
#include "programs/logedit/contact_screen.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/data/datafile.h"
#include "framework/data/keysel.h"
#include "framework/field/date.h"
#include "framework/field/editor.h"
#include "framework/field/picture.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/state_reset.h"
#include "programs/logedit/dxcc_line.h"
#include "qso/adif_kept.h"
#include "qso/kept.h"
#include "qso/shown_frequency.h"

namespace logedit {

using screen::key::Esc;
using screen::key::Tab;

EditState& state() {
  static EditState s = (platform::hook_reset(reset_state), EditState{});
  return s;
}

void reset_state() { state() = EditState{}; }

namespace {

constexpr int kBoxSlot = 10;
constexpr int kDouble = 3 * 11;   // double-line style in the box-character table

// Box parts: 1 top-right, 2 top-left, 3 bottom-left, 4 bottom-right,
// 7 horizontal, 8 vertical.
void double_box(int top, int left, int bottom, int right) {
  int a = kBoxSlot + screen::BOX;
  screen::put_char(top, left, a, kDouble + 2);
  screen::put_char(top, right, a, kDouble + 1);
  screen::put_char(bottom, left, a, kDouble + 3);
  screen::put_char(bottom, right, a, kDouble + 4);
  screen::put_run(top, left + 1, a, right - left - 1, kDouble + 7);
  screen::put_run(bottom, left + 1, a, right - left - 1, kDouble + 7);
  screen::put_column_run(top + 1, left, a, bottom - top - 1, kDouble + 8);
  screen::put_column_run(top + 1, right, a, bottom - top - 1, kDouble + 8);
}

void paint_inside(int top, int left, int bottom, int right) {
  for (int r = top + 1; r < bottom; ++r) screen::put_run(r, left + 1, kBoxSlot, right - left - 1, ' ');
}

using qso::ContactField;
using qso::FieldId;
using qso::Store;
using qso::contact_field;

// edit_field upper-cases the type code in place, so it gets a copy; a value
// the station filled in is replaced by the first key typed.
int edit(const ContactField& f, char* text) {
  char type[8];
  snprintf(type, sizeof type, "%s%s%s", station_filled(qso::walk_number(f.id)) ? "*" : "",
           state().esc_writes ? "!" : "", f.type);
  // A text may be longer than its cells (the call): it scrolls in them.
  const int width = f.store == Store::Text ? f.width : f.at.width;
  return field::edit_field_in(f.at.row, f.at.col, f.at.slot, f.at.width, width, f.help, type, text, {Esc, Tab});
}

void put(const ContactField& f, const char* text) {
  field::show_in_cells(f.at.row, f.at.col, f.at.slot, f.at.width, text, f.at.slot);
}

int edit_text(const ContactField& f) {
  char* record_field = qso::field_bytes(state().record, f);
  char text[64];
  field::load_fixed(text, record_field, f.width);
  int k = edit(f, text);
  field::store_fixed(record_field, text, f.width);
  put(f, text);
  return k;
}

// A real field without a range: whatever ended it, the text is the value.
double edit_real(const ContactField& f, double value, int* key) {
  char text[64];
  field::double_to_text(text, value, f.at.width);
  *key = edit(f, text);
  return field::text_to_double(text);
}

// Esc ends the field with nothing taken, unless CHANGE writes what was typed.
bool esc_takes(int key, const char* text, const char* before) {
  return key == Esc && state().esc_writes && strcmp(text, before) != 0;
}

int edit_range(const ContactField& f, double* value) {
  for (;;) {
    char text[64], before[64];
    field::double_to_text(text, *value, f.at.width);
    memcpy(before, text, sizeof before);
    int k = edit(f, text);
    if (k == Tab || (k == Esc && !esc_takes(k, text, before))) return k;
    *value = field::text_to_double(text);
    put(f, field::format_double(*value, f.picture));
    if (*value >= 0 && *value <= f.upper) return k;
    char upper[16];
    snprintf(upper, sizeof upper, "%.0f", f.upper);
    data::show_message("Valid Responses are %s thru %s", "0", upper);
  }
}

// The record is packed: its reals are copied out and back, never pointed at.
int edit_number(const ContactField& f) {
  auto& r = state().record;
  double v = qso::field_number(r, f);
  int k;
  if (f.upper > 0) {
    k = edit_range(f, &v);
    qso::set_field_number(r, f, v);
    return k;
  }
  qso::set_field_number(r, f, edit_real(f, v, &k));
  show_field(qso::walk_number(f.id));
  return k;
}

void show_date() {
  put(contact_field(FieldId::xdate), field::format_date(state().record.xdate, "MM/DD/YY"));
}

}  // namespace

void draw_contact_screen() {
  double_box(2, 3, 10, 76);
  double_box(12, 3, 18, 77);
  paint_inside(2, 3, 10, 76);
  paint_inside(12, 3, 18, 77);
  screen::put_run(3, 20, 8, 5, ' ');
  screen::put_run(5, 61, 8, 14, ' ');
  screen::put_run(7, 4, 8, 2, ' ');
  for (const auto& f : qso::kContactFields)
    screen::put_text(f.label.row, f.label.col, f.label.slot, 80, f.label.text);
}

void clear_fields() {
  for (const auto& f : qso::kContactFields) screen::put_run(f.at.row, f.at.col, f.at.slot, f.at.width, '_');
  clear_dxcc_line();
}

void show_contact_number() {
  const ContactField& f = contact_field(FieldId::contactno);
  // A number that could not be read is not shown as 0: it is not the one stored.
  put(f, state().number_unread ? "" : field::format_long(state().record.contactno, f.picture));
}

void show_field(int number) {
  if (number < 1 || number > qso::kFieldCount) return;
  const ContactField& f = qso::kContactFields[number - 1];
  const auto& r = state().record;
  if (f.id == FieldId::contactno) return show_contact_number();
  switch (f.store) {
    case Store::Date: return show_date();
    case Store::Text: {
      char text[64];
      field::load_fixed(text, qso::field_bytes(r, f), f.width);
      return put(f, text);
    }
    default:
      if (f.id == FieldId::frequency) return put(f, qso::shown_frequency(r, state().kept, f.picture).c_str());
      return put(f, field::format_double(qso::field_number(r, f), f.picture));
  }
}

void contact_read(int r) {
  auto& s = state();
  s.kept = r == 0 ? data::df_variable(s.file) : std::string();
  s.band_only = r == 0 && s.record.frequency == 0 && adif::contact_band(s.record, s.kept) != nullptr;
}

std::string kept_to_write() {
  auto& s = state();
  if (!s.band_only || s.record.frequency == 0) return s.kept;
  return qso::with_kept(s.kept, "BAND", "");
}

void show_contact() {
  for (int n = 1; n <= qso::kFieldCount; ++n) show_field(n);
}

int edit_contactno() {
  const ContactField& f = contact_field(FieldId::contactno);
  auto& r = state().record;
  char text[16];
  snprintf(text, sizeof text, "%ld", static_cast<long>(r.contactno));
  int k = edit(f, text);
  r.contactno = field::text_to_long(text);
  put(f, field::format_long(r.contactno, f.picture));
  return k;
}

int edit_xdate() {
  const ContactField& f = contact_field(FieldId::xdate);
  auto& r = state().record;
  for (;;) {
    char text[16] = {}, before[16];
    if (r.xdate[0] != 0) snprintf(text, sizeof text, "%s", field::format_date(r.xdate, "MM/DD/YY"));
    memcpy(before, text, sizeof before);
    int k = edit(f, text);
    if (k == Tab || (k == Esc && !esc_takes(k, text, before))) return k;
    bool empty = text[0] == 0;   // an empty date is today
    const char* stored = empty && utc_clock() ? utc_today() : field::parse_date(text, 1);
    field::store_fixed(r.xdate, stored, 6);
    show_date();
    if (empty || field::valid_date(stored)) return k;
    data::show_message("Please enter the date in Month-Day-Year format");
  }
}

int edit_walk_field(int number) {
  if (number < 1 || number > qso::kFieldCount) return Esc;
  const ContactField& f = qso::kContactFields[number - 1];
  if (f.id == FieldId::contactno) return edit_contactno();
  switch (f.store) {
    case Store::Date: return edit_xdate();
    case Store::Text: return edit_text(f);
    default: return edit_number(f);
  }
}

int next_field(int key, int number) {
  if (key == Tab) return number - 1;
  if (key == Esc) return -1;
  return number + 1;
}

int walk_fields(int mode) {
  auto& s = state();
  if (mode == 1) {
    if (s.keep_fields)
      show_contact();
    else
      clear_fields();
    s.keep_fields = false;
  }
  for (;;) {
    int& pos = s.walk_position;
    if (pos == -1) {
      pos = 0;
      if (mode == 1) contact_done();
      return screen::last_key();
    }
    if (pos == 0) {
      pos = 1;
      screen::last_key() = 1;
    } else if (pos == 1) {
      pos = next_field(screen::last_key(), 1);
      if (mode == 1) s.record.contactno = next_contact_number(1);
      show_contact_number();
      if (mode == 1) form_opened();
    } else if (pos <= qso::kFieldCount) {
      if (mode == 1 && !s.station.started) {
        // The contact starts with the operator's first key, not when the
        // form opens: that key goes on to the field, after the values.
        // Meanwhile the index of prefixed calls is built, a step at a time.
        const ContactField& f = qso::kContactFields[pos - 1];
        screen::goto_cell(f.at.row, f.at.col);
        int saved = screen::set_cursor_mode(1);
        screen::refresh_screen();
        int key = 0;
        while ((key = screen::poll_key()) == 0 && index_step()) {
        }
        screen::unget_key(key ? key : screen::get_key());
        screen::set_cursor_mode(saved);
        contact_starts();
      }
      const qso::ContactRecord before = s.record;
      int k = edit_walk_field(pos);
      if (mode == 1) left_field(pos, k, memcmp(&before, &s.record, sizeof before) != 0);
      pos = next_field(k, pos);
    } else {
      return screen::last_key();
    }
  }
}

int edit_key_field(int n) {
  if (n < 1 || n > qso::kKeyCount) return Esc;
  return edit_walk_field(qso::walk_number(qso::key_field(n).id));
}

int32_t next_contact_number(int32_t default_number) {
  int file = state().file;
  qso::ContactRecord last{};
  data::df_setkey(file, 1);
  // Without the lock: the number is all that is needed, and another
  // station changing its latest contact must not make this one wait and
  // end with number 0. Two stations taking one number meet at the unique
  // key when the contact is stored.
  int r = data::df_last_unlocked(file, &last);
  data::df_unlock(file);
  state().number_unread = true;
  if (r != 0 && r != data::DF_END) {
    data::screen_status(r);
    return 0;
  }
  if (r == 0 && last.contactno == INT32_MAX) {
    data::show_message("No Contact Number Left: the Log Ends at 2,147,483,647");
    return 0;
  }
  state().number_unread = false;
  return r == data::DF_END ? default_number : last.contactno + 1;
}

}  // namespace logedit
