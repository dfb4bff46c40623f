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

struct Label {
  int row, col, slot;
  const char* text;
};

const Label kLabels[] = {
    {3, 4, 10, "Contact #:"},          {3, 26, 10, "Date (MM/DD/YY):"},
    {3, 53, 10, "Begin Time (GMT):"},  {5, 4, 10, "Call Sign:"},
    {5, 26, 10, "Frequency (MHZ):"},   {7, 6, 15, "his RST:"},
    {7, 35, 10, "my RST:"},            {7, 56, 10, "Emission Type:"},
    {9, 4, 10, "Ending Time (GMT):"},  {9, 54, 10, "Power (watts):"},
    {13, 13, 10, "Sent QSL (Y/N)?"},   {13, 40, 10, "Received QSL (Y/N)?"},
    {15, 4, 10, "Comment 1:"},         {17, 4, 10, "Comment 2:"},
};

struct FieldPlace {
  int row, col, slot, width, help;
  const char* type;
  const char* picture;   // real and whole-number fields
  double upper;          // range fields: 0 thru upper; 0 when none
};

// In walk order: index 0 is field 1.
const FieldPlace kFields[14] = {
    {3, 15, 15, 10, 26, "L", "zz,zzz,zz9", 0},
    {3, 43, 2, 8, 27, "AA", nullptr, 0},
    {3, 71, 13, 4, 29, "F", "9999", 2459},
    {5, 15, 15, 9, 28, "AC", nullptr, 0},
    {5, 43, 15, 18, 30, "F", "zz,zzz,zzz,zz9.999", 0},
    {7, 15, 15, 3, 33, "F", "999", 599},
    {7, 43, 15, 3, 34, "F", "999", 599},
    {7, 71, 15, 4, 35, "AN", nullptr, 0},
    {9, 23, 15, 4, 36, "F", "9999", 2459},
    {9, 69, 15, 6, 37, "F+", "zz,ZZ9", 0},
    {13, 29, 15, 1, 31, "Y", nullptr, 0},
    {13, 60, 15, 1, 32, "Y", nullptr, 0},
    {15, 16, 15, 60, 38, "AA", nullptr, 0},
    {17, 16, 15, 60, 39, "AA", nullptr, 0},
};

enum { F_CONTACTNO, F_XDATE, F_BEGTIME, F_CALLSIGN, F_FREQUENCY, F_HISRST, F_MYRST,
       F_EMISSION, F_ENDTIME, F_POWER, F_SENTQSL, F_GOTQSL, F_COMMENT1, F_COMMENT2 };

// edit_field upper-cases the type code in place, so it gets a copy; a value
// the station filled in is replaced by the first key typed.
int edit(const FieldPlace& f, char* text) {
  char type[8];
  snprintf(type, sizeof type, "%s%s%s", station_filled(static_cast<int>(&f - kFields) + 1) ? "*" : "",
           state().esc_writes ? "!" : "", f.type);
  return field::edit_field(f.row, f.col, f.slot, f.width, f.help, type, text, {Esc, Tab});
}

void put(const FieldPlace& f, const char* text) { screen::put_field(f.row, f.col, f.slot, f.width, text); }

int edit_text(const FieldPlace& f, char* record_field) {
  char text[64];
  field::load_fixed(text, record_field, f.width);
  int k = edit(f, text);
  field::store_fixed(record_field, text, f.width);
  put(f, text);
  return k;
}

// A real field without a range: whatever ended it, the text is the value.
double edit_real(const FieldPlace& f, double value, int* key) {
  char text[64];
  field::double_to_text(text, value, f.width);
  *key = edit(f, text);
  return field::text_to_double(text);
}

// Esc ends the field with nothing taken, unless CHANGE writes what was typed.
bool esc_takes(int key, const char* text, const char* before) {
  return key == Esc && state().esc_writes && strcmp(text, before) != 0;
}

int edit_range(const FieldPlace& f, double* value) {
  for (;;) {
    char text[64], before[64];
    field::double_to_text(text, *value, f.width);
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

void show_date() {
  put(kFields[F_XDATE], field::format_date(state().record.xdate, "MM/DD/YY"));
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
  for (const auto& l : kLabels) screen::put_text(l.row, l.col, l.slot, 80, l.text);
}

void clear_fields() {
  for (const auto& f : kFields) screen::put_run(f.row, f.col, f.slot, f.width, '_');
}

void show_contact_number() {
  const FieldPlace& f = kFields[F_CONTACTNO];
  // A number that could not be read is not shown as 0: it is not the one stored.
  put(f, state().number_unread ? "" : field::format_long(state().record.contactno, f.picture));
}

void show_field(int number) {
  auto& r = state().record;
  char text[64];
  const FieldPlace& f = kFields[number - 1];
  switch (number - 1) {
    case F_CONTACTNO: show_contact_number(); return;
    case F_XDATE: show_date(); return;
    case F_BEGTIME: put(f, field::format_double(r.begtime, f.picture)); return;
    case F_CALLSIGN: field::load_fixed(text, r.callsign, 9); break;
    case F_FREQUENCY: put(f, field::format_double(r.frequency, f.picture)); return;
    case F_HISRST: put(f, field::format_double(r.hisrst, f.picture)); return;
    case F_MYRST: put(f, field::format_double(r.myrst, f.picture)); return;
    case F_EMISSION: field::load_fixed(text, r.emission, 4); break;
    case F_ENDTIME: put(f, field::format_double(r.endtime, f.picture)); return;
    case F_POWER: put(f, field::format_double(r.power, f.picture)); return;
    case F_SENTQSL: field::load_fixed(text, &r.sentqsl, 1); break;
    case F_GOTQSL: field::load_fixed(text, &r.gotqsl, 1); break;
    case F_COMMENT1: field::load_fixed(text, r.comment1, 60); break;
    case F_COMMENT2: field::load_fixed(text, r.comment2, 60); break;
    default: return;
  }
  put(f, text);
}

void show_contact() {
  for (int n = 1; n <= 14; ++n) show_field(n);
}

int edit_contactno() {
  const FieldPlace& f = kFields[F_CONTACTNO];
  auto& r = state().record;
  char text[16];
  snprintf(text, sizeof text, "%ld", static_cast<long>(r.contactno));
  int k = edit(f, text);
  r.contactno = field::text_to_long(text);
  put(f, field::format_long(r.contactno, f.picture));
  return k;
}

int edit_xdate() {
  const FieldPlace& f = kFields[F_XDATE];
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

// The record is packed: its reals are copied out and back, never pointed at.
#define RANGE_FIELD(name, index)                \
  int edit_##name() {                           \
    double v = state().record.name;             \
    int k = edit_range(kFields[index], &v);     \
    state().record.name = v;                    \
    return k;                                   \
  }
RANGE_FIELD(begtime, F_BEGTIME)
RANGE_FIELD(hisrst, F_HISRST)
RANGE_FIELD(myrst, F_MYRST)
RANGE_FIELD(endtime, F_ENDTIME)
#undef RANGE_FIELD

int edit_frequency() {
  const FieldPlace& f = kFields[F_FREQUENCY];
  auto& r = state().record;
  int k;
  r.frequency = static_cast<float>(edit_real(f, r.frequency, &k));
  put(f, field::format_double(r.frequency, f.picture));
  return k;
}

int edit_power() {
  const FieldPlace& f = kFields[F_POWER];
  auto& r = state().record;
  int k;
  r.power = edit_real(f, r.power, &k);
  put(f, field::format_double(r.power, f.picture));
  return k;
}

int edit_callsign() { return edit_text(kFields[F_CALLSIGN], state().record.callsign); }
int edit_emission() { return edit_text(kFields[F_EMISSION], state().record.emission); }
int edit_sentqsl() { return edit_text(kFields[F_SENTQSL], &state().record.sentqsl); }
int edit_gotqsl() { return edit_text(kFields[F_GOTQSL], &state().record.gotqsl); }
int edit_comment1() { return edit_text(kFields[F_COMMENT1], state().record.comment1); }
int edit_comment2() { return edit_text(kFields[F_COMMENT2], state().record.comment2); }

int next_field(int key, int number) {
  if (key == Tab) return number - 1;
  if (key == Esc) return -1;
  return number + 1;
}

int walk_fields(int mode) {
  using EditOp = int (*)();
  static const EditOp kOps[15] = {nullptr,        nullptr,        edit_xdate,     edit_begtime,
                                  edit_callsign,  edit_frequency, edit_hisrst,    edit_myrst,
                                  edit_emission,  edit_endtime,   edit_power,     edit_sentqsl,
                                  edit_gotqsl,    edit_comment1,  edit_comment2};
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
    } else if (pos <= 14) {
      if (mode == 1 && !s.station.started) {
        // The contact starts with the operator's first key, not when the
        // form opens: that key goes on to the field, after the values.
        // Meanwhile the index of prefixed calls is built, a step at a time.
        const FieldPlace& f = kFields[pos - 1];
        screen::goto_cell(f.row, f.col);
        int saved = screen::set_cursor_mode(1);
        screen::refresh_screen();
        int key = 0;
        while ((key = screen::poll_key()) == 0 && index_step()) {
        }
        screen::unget_key(key ? key : screen::get_key());
        screen::set_cursor_mode(saved);
        contact_starts();
      }
      const logbook::ContactRecord before = s.record;
      int k = kOps[pos]();
      if (mode == 1) left_field(pos, k, memcmp(&before, &s.record, sizeof before) != 0);
      pos = next_field(k, pos);
    } else {
      return screen::last_key();
    }
  }
}

int edit_key_field(int n) {
  switch (n) {
    case 1: return edit_contactno();
    case 2: return edit_xdate();
    case 3: return edit_callsign();
    case 4: return edit_begtime();
    case 5: return edit_frequency();
    case 6: return edit_sentqsl();
    case 7: return edit_gotqsl();
  }
  return Esc;
}

int32_t next_contact_number(int32_t default_number) {
  int file = state().file;
  logbook::ContactRecord last{};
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
