// SPDX-License-Identifier: MIT
#include "programs/logedit/kept_window.h"

#include <cstdio>
#include <cstring>

#include "framework/data/datafile.h"
#include "framework/field/long_text.h"
#include "framework/screen/window.h"
#include "platform/charset.h"
#include "platform/visible.h"
#include "qso/adif_mapping.h"
#include "qso/contact.h"
#include "qso/kept.h"

namespace logedit {

namespace {

using screen::key::Del;
using screen::key::End;
using screen::key::Enter;
using screen::key::Esc;
using screen::key::F1;
using screen::key::F2;
using screen::key::Home;
using screen::key::Ins;
using screen::key::Left;
using screen::key::PgDn;
using screen::key::PgUp;
using screen::key::Right;
using screen::key::Tab;

// The window over the form (screen rows 4 to 17), and its columns.
constexpr int kTop = 4, kLeft = 3, kRows = 10, kWidth = 76;
constexpr int kHeight = kRows + 4;  // frame, title, divider, the list, frame
constexpr int kListRow = 4;
constexpr int kNameCol = 3, kNameWidth = 22;
constexpr int kValueCol = kNameCol + kNameWidth + 1;
constexpr int kValueWidth = kWidth - kValueCol - 1;
constexpr size_t kMaxName = 64;
constexpr int kTextSlot = 5, kMarkSlot = 2;

const char* const kEditLegend =
    "^F1^ Help  ^Enter^ Change  ^Ins^ Add  ^Del^ Remove  ^Esc^ Done> FIELDS ";
const char* const kExchangeLegend =
    "^F1^ Help  ^Enter^ Next  ^Tab^ Back  ^F2^ All Fields  ^Esc^ Done> %.20s ";
const char* const kViewLegend = "^F1^ Help  ^Arrows^ Scroll  ^Esc^ Back> FIELDS ";

// The fields the record writes from its own values without holding them
// under their name, and the form's field they come from.
struct Derived {
  std::string_view name;
  qso::FieldId from;
};
constexpr Derived kDerived[] = {
    {"BAND", qso::FieldId::frequency},
    {"QSO_DATE_OFF", qso::FieldId::endtime},
};

// A form field's label without its closing ':' or '?'.
void label_of(const qso::ContactField& f, char* out, size_t size) {
  snprintf(out, size, "%s", f.label.text);
  size_t n = std::strlen(out);
  while (n > 0 && (out[n - 1] == ':' || out[n - 1] == '?' || out[n - 1] == ' ')) out[--n] = 0;
}

const qso::ContactField* record_field_of(std::string_view name) {
  for (const qso::ContactField& f : qso::kContactFields)
    if (f.adif != nullptr && name == f.adif) return &f;
  for (const adif::FieldMap& m : adif::field_map())
    if (m.name == name && m.field != nullptr && m.maps == adif::Maps::Value) return m.field;
  for (const Derived& d : kDerived)
    if (d.name == name) return &qso::contact_field(d.from);
  return nullptr;
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Values are kept as UTF-8 and shown in the screen's code page 437, where a
// line end or other control is a space.
std::string to_screen(const std::string& value) {
  std::string out(value.size() + 1, '\0');
  platform::utf8_to_cp437(value, out.data(), value.size());
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string from_screen(const std::string& text) {
  std::string out;
  platform::cp437_to_utf8(text.c_str(), text.size(), out);
  return out;
}

struct Row {
  std::string name;
  std::string value;   // as kept (UTF-8)
  std::string before;  // as the window found it; empty when not kept
  bool offered = false;
  bool removed = false;
};

class Window {
 public:
  Window(std::string& kept, const std::vector<KeptOffer>& offered, KeptWindowMode mode)
      : kept_(kept), original_(kept), edit_(mode == KeptWindowMode::Edit) {
    for (const KeptOffer& o : offered) {
      Row r;
      r.name = upper(o.name);
      if (find(r.name) >= 0) continue;
      r.offered = true;
      if (qso::kept_field(kept, r.name, r.before)) {
        r.value = r.before;
      } else if (edit_) {
        r.value = o.value;
        for (char& c : r.value)
          if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
      } else {
        continue;  // nothing to show: only an edit would keep it
      }
      rows_.push_back(r);
    }
    qso::KeptReader reader(kept);
    qso::KeptField f;
    while (reader.next(f)) {
      // A user field's definition travels with it, no value of its own.
      if (f.name == "USERDEF" || find(f.name) >= 0) continue;
      rows_.push_back({std::string(f.name), std::string(f.value), std::string(f.value)});
    }
    damaged_ = !reader.ok();
  }

  bool run() {
    open(" Kept Fields ");
    list();
    return close();
  }

  // The offered fields in turn, then the list if the operator asks for it.
  bool run_exchange(const char* contest, int help_number) {
    char title[40];
    snprintf(title, sizeof title, " Exchange %.20s ", contest);
    open(title);
    std::vector<int> offered;
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].offered) offered.push_back(static_cast<int>(i));
    if (!edit_ || offered.empty()) {
      list();
      return close();
    }
    char legend[96];
    snprintf(legend, sizeof legend, kExchangeLegend, contest);
    screen::show_legend(legend);
    size_t at = 0;
    for (;;) {
      // Offered rows come first and are never removed: row i is shown i-th.
      cur_ = offered[at];
      draw();
      const int k = edit_value(rows_[static_cast<size_t>(offered[at])], help_number, true);
      if (k == Enter && at + 1 < offered.size()) {
        ++at;
      } else if (k == Tab) {
        if (at > 0) --at;
      } else if (k == F2) {
        screen::show_legend(kEditLegend);
        list();
        break;
      } else {
        break;  // Esc, or Enter on the last
      }
    }
    return close();
  }

 private:
  void open(const char* title) {
    screen::open_window(kTop, kLeft, kHeight, kWidth);
    screen::frame_window(screen::windows().box_style, kTextSlot);
    screen::print_centered(2, 2, kMarkSlot, kWidth - 2, "%s", title);
    screen::draw_divider(3, 1, kTextSlot, kWidth);
    screen::show_legend(edit_ ? kEditLegend : kViewLegend);
    if (damaged_ && edit_) {
      edit_ = false;
      screen::show_legend(kViewLegend);
      draw();
      data::show_message("These Kept Fields are Damaged: Shown, Not Changed");
    }
  }

  void list() {
    for (;;) {
      draw();
      const int k = screen::get_key();
      if (k == Esc) break;
      if (k == F1 || k == '?') {
        screen::call_help(kKeptWindowHelp);
        screen::refresh_screen();
      } else if (!move(k) && edit_) {
        if (k == Enter) shown_.empty() ? add() : change();
        if (k == Ins) add();
        if (k == Del) remove();
      }
    }
  }

  bool close() {
    screen::close_window();
    kept_ = compose();
    return kept_ != original_;
  }

  static std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }

  int find(std::string_view name) const {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].name == name) return static_cast<int>(i);
    return -1;
  }

  // The kept fields as the rows now say, in the one place each name has.
  std::string compose() const {
    std::string out = original_;
    for (const Row& r : rows_) {
      const std::string& now = r.removed ? std::string() : r.value;
      if (now != r.before) out = qso::with_kept(out, r.name, now);
    }
    return out;
  }

  // The arrows, pages and ends; Left and Right scroll the current value.
  bool move(int k) {
    const int n = static_cast<int>(shown_.size());
    switch (k) {
      case screen::key::Up: cur_ = cur_ > 0 ? cur_ - 1 : 0; break;
      case screen::key::Down: cur_ = cur_ + 1 < n ? cur_ + 1 : cur_; break;
      case PgUp: cur_ = cur_ > kRows ? cur_ - kRows : 0; break;
      case PgDn: cur_ = cur_ + kRows < n ? cur_ + kRows : (n > 0 ? n - 1 : 0); break;
      case Home: cur_ = 0; break;
      case End: cur_ = n > 0 ? n - 1 : 0; break;
      case Left: shift_ = shift_ >= kValueWidth / 2 ? shift_ - kValueWidth / 2 : 0; return true;
      case Right: shift_ += kValueWidth / 2; return true;
      default: return false;
    }
    shift_ = 0;
    return true;
  }

  // The rows listed, the current one among them and in sight.
  void place_rows() {
    shown_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
      if (!rows_[i].removed) shown_.push_back(static_cast<int>(i));
    const int n = static_cast<int>(shown_.size());
    if (cur_ >= n) cur_ = n > 0 ? n - 1 : 0;
    if (cur_ < top_) top_ = cur_;
    if (cur_ >= top_ + kRows) top_ = cur_ - kRows + 1;
  }

  void draw() {
    place_rows();
    const int n = static_cast<int>(shown_.size());
    // A field being added counts once it has its name.
    int named = 0;
    for (int i : shown_) named += !rows_[i].name.empty();
    char count[48];
    if (n > kRows)
      snprintf(count, sizeof count, " %d-%d of %d ", top_ + 1, top_ + kRows < n ? top_ + kRows : n, named);
    else if (named == 1)
      snprintf(count, sizeof count, "%s", " 1 field ");
    else
      snprintf(count, sizeof count, " %d fields ", named);
    screen::put_run(2, kWidth - 18, kTextSlot, 16, ' ');
    screen::put_text(2, kWidth - 1 - static_cast<int>(std::strlen(count)), kTextSlot, 18, count);
    for (int line = 0; line < kRows; ++line) {
      const int row = kListRow + line;
      screen::put_run(row, 2, kTextSlot, kWidth - 2, ' ');
      const int at = top_ + line;
      if (at >= n) {
        if (n == 0 && line == 0)
          screen::put_text(row, kNameCol, kTextSlot, kWidth - 4,
                           edit_ ? "No kept fields: Ins adds one" : "No kept fields");
        continue;
      }
      draw_row(row, rows_[shown_[at]], at == cur_);
    }
  }

  void draw_row(int row, const Row& r, bool current) {
    const int slot = current ? kMarkSlot : kTextSlot;
    std::string name = platform::visible(r.name, {platform::Visible::cp437, platform::Visible::question});
    screen::put_field(row, kNameCol, slot, kNameWidth, name.c_str());
    std::string value = to_screen(r.value);
    const size_t from = current && static_cast<size_t>(shift_) < value.size() ? shift_ : 0;
    screen::put_field(row, kValueCol, slot, kValueWidth, value.c_str() + from);
  }

  int screen_row_of_current() const { return kListRow + cur_ - top_; }

  // The current value in the line editor; a text left as shown keeps the
  // value's own bytes (line ends and all). In turn (an exchange), the value
  // filled in is replaced by the first character typed and whatever ends
  // the edit keeps what was typed; returns the key that ended it.
  int edit_value(Row& r, int help_number = kKeptFieldHelp, bool in_turn = false) {
    const std::string shown = to_screen(r.value);
    std::string text = shown;
    const int row = screen_row_of_current();
    int k;
    if (in_turn)
      k = field::edit_filled_text(row, kValueCol, kMarkSlot, kValueWidth, help_number, text, qso::kMaxKept,
                                  {Tab, F2});
    else
      k = field::edit_long_text(row, kValueCol, kMarkSlot, kValueWidth, help_number, text, qso::kMaxKept)
              ? Enter
              : Esc;
    if (text == shown) return k;
    const std::string old = r.value;
    r.value = from_screen(text);
    if (compose().size() > qso::kMaxKept) {
      r.value = old;
      data::show_message("No Room: a Contact Keeps at Most %zu Bytes of Fields", qso::kMaxKept);
    }
    return k;
  }

  void change() {
    if (shown_.empty()) return;
    Row& r = rows_[shown_[cur_]];
    char why[96];
    if (kept_name_refused(r.name, why, sizeof why) != nullptr && !r.offered) {
      data::show_message("%s", why);
      return;
    }
    // An offered field taken goes on to the next one, as in the exchange.
    const bool next_offered = cur_ + 1 < static_cast<int>(shown_.size()) && rows_[shown_[cur_ + 1]].offered;
    if (edit_value(r) == Enter && r.offered && next_offered) ++cur_;
  }

  void remove() {
    if (shown_.empty()) return;
    Row& r = rows_[shown_[cur_]];
    if (r.offered)
      r.value.clear();
    else
      r.removed = true;
  }

  // A new field: its name on a line of its own at the end, then its value.
  // A name the list has goes to that field's value.
  void add() {
    rows_.push_back({});
    place_rows();
    cur_ = static_cast<int>(shown_.size()) - 1;
    draw();
    std::string name;
    for (;;) {
      if (!field::edit_long_text(screen_row_of_current(), kNameCol, kMarkSlot, kNameWidth,
                                 kKeptFieldHelp, name, kMaxName)) {
        rows_.pop_back();
        return;
      }
      // Spaces around a name are no part of it.
      const size_t from = name.find_first_not_of(' ');
      name = from == std::string::npos ? std::string() : upper(name.substr(from, name.find_last_not_of(' ') - from + 1));
      char why[96];
      if (kept_name_refused(name, why, sizeof why) == nullptr) break;
      data::show_message("%s", why);
    }
    const int have = find(name);
    if (have >= 0) {
      rows_.pop_back();
      rows_[have].removed = false;
      place_rows();
      for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i] == have) cur_ = static_cast<int>(i);
      draw();
      edit_value(rows_[have]);
      return;
    }
    rows_.back().name = name;
    draw_row(screen_row_of_current(), rows_.back(), true);
    if (edit_value(rows_.back()) != Enter || rows_.back().value.empty()) rows_.pop_back();
  }

  std::string& kept_;
  const std::string original_;
  bool edit_;
  bool damaged_ = false;
  std::vector<Row> rows_;
  std::vector<int> shown_;  // the rows listed, by index into rows_
  int cur_ = 0, top_ = 0, shift_ = 0;
};

}  // namespace

const char* kept_name_refused(std::string_view name, char* why, size_t size) {
  if (name.empty()) {
    snprintf(why, size, "%s", "Type the Field's ADIF Name: Letters, Digits and _");
    return why;
  }
  for (char c : name) {
    if (!is_name_char(c)) {
      std::string shown = platform::visible(name, {platform::Visible::cp437, platform::Visible::question});
      snprintf(why, size, "%.40s is No ADIF Name: Letters, Digits and _ Only", shown.c_str());
      return why;
    }
  }
  if (name == "USERDEF") {
    snprintf(why, size, "%s", "USERDEF Holds the Definitions of User Fields");
    return why;
  }
  if (const qso::ContactField* f = record_field_of(name)) {
    char label[40];
    label_of(*f, label, sizeof label);
    snprintf(why, size, "%.40s is the Form's %s Field", std::string(name).c_str(), label);
    return why;
  }
  return nullptr;
}

bool kept_window(std::string& kept, const std::vector<KeptOffer>& offered, KeptWindowMode mode) {
  Window w(kept, offered, mode);
  return w.run();
}

bool exchange_window(std::string& kept, const std::vector<KeptOffer>& offered, const char* contest,
                     int help_number) {
  Window w(kept, offered, KeptWindowMode::Edit);
  return w.run_exchange(contest, help_number);
}

}  // namespace logedit
