// SPDX-License-Identifier: MIT
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/chain/chain.h"
#include "framework/data/datafile.h"
#include "framework/data/keysel.h"
#include "framework/field/editor.h"
#include "framework/help/helpwin.h"
#include "framework/screen/menu.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/os.h"
#include "platform/visible.h"
#include "programs/logedit/contact_screen.h"
#include "programs/logedit/dxcc_line.h"
#include "programs/logedit/exchange.h"
#include "programs/logedit/kept_window.h"
#include "programs/logedit/logedit.h"
#include "programs/logedit/station.h"

namespace logedit {

namespace {

// The framework's colours with the message line (slot 6) and slot 8 blinking.
constexpr std::array<uint8_t, 16> kColourAttrs = [] {
  std::array<uint8_t, 16> t{};
  for (size_t i = 0; i < t.size(); ++i) t[i] = screen::kColourTable[i];
  t[6] = 0xEE;
  t[8] = 0x9F;
  return t;
}();

}  // namespace

const control::ScreenProgram kProgram = {
    "logedit",
    "The logbook entry program: adds, changes, deletes and looks up the contacts\n"
    "of QLOG.DAT in the current folder. With --contest NAME (or QLOG_CONTEST) ADD\n"
    "logs that contest of contests.tab: its exchange, serials and dupes.",
    "logedit.hlp",
    kColourAttrs.data(),
    screen::kMonoTable,
};

namespace {

using screen::key::Enter;
using screen::key::Esc;
using screen::key::Tab;

const screen::MenuItem kModeMenu[] = {
    {1, 23, "Add"}, {1, 28, "Change"}, {1, 36, "Delete"}, {1, 44, "Inquire"}, {1, 53, "eXit"},
    {3, 5, nullptr},
};
constexpr int kMenuHelp = 25;
constexpr int kWriteHelp = 5;
constexpr int kDeleteHelp = 4;

const char* const kAddLegend = "^F1^ Help  ^F2^ Fields  ^Tab^ Back  ^Enter^ Accept  ^Esc^ Exit> ADD ";
// ADD in a contest names it; F2 brings back its exchange.
const char* const kContestAddLegend = "^F1^ Help  ^F2^ Exchange  ^Tab^ Back  ^Enter^ Accept  ^Esc^ Exit> ADD %.16s ";
const char* const kSearchLegend = "^F1^ Help  ^Enter^ Select  ^Esc^ Exit> SEARCH ";
const char* const kChangeLegend = "^F1^ Help  ^F2^ Fields  ^Enter^ Next  ^Tab^ Prev  ^Esc^ Write> CHANGE ";
const char* const kDeleteLegend = "^F1^ Help  ^Enter^ Select  ^Esc^ Exit> DELETE ";
const char* const kInquireLegend = "^F1^ Help  ^Enter^ Select  ^Esc^ Exit> INQUIRE ";
const char* const kBrowseLegend = "^F1^ Help  ^F2^ Fields  ^Enter^ Next  ^Tab^ Prev  ^Esc^ Exit > INQUIRE ";

// The record and its kept fields: a new contact, or one given up, has none.
void clear_record() {
  memset(&state().record, 0, sizeof state().record);
  contact_read(-1);
}

void open_kept_window() {
  auto& s = state();
  if (s.kept_mode == KeptWindowMode::Edit && exchange_again()) return;
  kept_window(s.kept, s.kept_offers, s.kept_mode);
}

// While the operator walks the form, the window key opens the kept fields
// from any field, which goes on as typed.
struct KeptKey {
  explicit KeptKey(KeptWindowMode mode) {
    state().kept_mode = mode;
    field::editor().side_key = kKeptWindowKey;
    field::editor().side_action = open_kept_window;
  }
  ~KeptKey() {
    field::editor().side_key = 0;
    field::editor().side_action = nullptr;
  }
  KeptKey(const KeptKey&) = delete;
  KeptKey& operator=(const KeptKey&) = delete;
};

// The Key Selection dialog over the log's seven keys. Returns the key (1..7)
// or -1; *exact is 1 for an exact match.
int choose_key(int* exact) {
  auto& labels = state().key_labels;
  data::KeyEntry keys[qso::kKeyCount];
  for (int i = 0; i < qso::kKeyCount; ++i) {
    snprintf(labels[i], sizeof labels[i], "%s", qso::kKeyLabels[i]);
    keys[i] = {labels[i], 1};
  }
  int n = -1, match = 0;
  data::select_key(keys, qso::kKeyCount, &n, &match);
  *exact = match;
  return n;
}

// A keyed read with what the operator typed into the key field.
int read_typed(int exact) {
  int file = state().file;
  return exact ? data::df_exact(file, &state().record) : data::df_part(file, &state().record);
}

// A contact the log refused, in words.
void say_not_written(int r) {
  if (r == data::DF_DISK_FULL)
    data::show_message("Disk Full - Contact Not Written");
  else
    data::screen_status(r);
}

// Writes the contact; a number another station (or the listener) took
// meanwhile makes it the next free one, said without stopping the operator.
int write_contact() {
  auto& s = state();
  contact_writing();
  // The entity, zones and continent go with the contact unless given.
  fill_contact_place(s.kept);
  const int32_t wanted = s.record.contactno;
  int r = data::df_addrec(s.file, &s.record, s.kept);
  for (int tries = 0; r == data::DF_DUPLICATE && tries < 100; ++tries) {
    int32_t next = next_contact_number(1);
    if (s.number_unread) return data::DF_SHOWN;
    s.record.contactno = next;
    show_contact_number();
    r = data::df_addrec(s.file, &s.record, s.kept);
  }
  if (r == 0 && s.record.contactno != wanted)
    say_note("Contact %ld was taken: written as %ld", static_cast<long>(wanted),
             static_cast<long>(int32_t{s.record.contactno}));
  return r;
}

void add_mode() {
  auto& s = state();
  s.walk_position = 1;
  clear_record();
  if (const contest::Contest* c = current_contest()) {
    char legend[96];
    snprintf(legend, sizeof legend, kContestAddLegend, c->name.c_str());
    screen::show_legend(legend);
  } else {
    screen::show_legend(kAddLegend);
  }
  KeptKey kept_key(KeptWindowMode::Edit);
  int mode = 1;
  for (;;) {
    if (walk_fields(mode) == Esc) {
      s.number_unread = false;
      contact_done();
      clear_record();
      clear_fields();
      return;
    }
    if (s.number_unread) {
      // The walk could not read the number: it is read again now, and while
      // it cannot be, the operator stays on the last field with everything
      // typed, to write again (Enter) or give up (Esc). Never number 0.
      s.record.contactno = next_contact_number(1);
      show_contact_number();
      if (s.number_unread) {
        mode = 2;
        s.walk_position = 14;
        continue;
      }
    }
    mode = 1;
    s.walk_position = 1;
    int r = write_contact();
    if (r == 0) {
      s.changed = true;
      contact_written();
      clear_record();
      contact_done();
      continue;
    }
    // Nothing typed is lost: the contact stays on the screen, to be written
    // again or given up.
    if (r != data::DF_SHOWN) say_not_written(r);
    s.keep_fields = true;
  }
}

void change_mode() {
  auto& s = state();
  int exact = 0;
  int n = choose_key(&exact);
  if (n < 1) return;
  data::df_setkey(s.file, n);
  for (;;) {
    screen::show_legend(kSearchLegend);
    int r;
    for (;;) {
      clear_record();
      clear_fields();
      int k = edit_key_field(n);
      if (k == Esc) {
        clear_fields();
        return;
      }
      r = k == Tab ? data::df_prev(s.file, &s.record) : read_typed(exact);
      contact_read(r);
      show_contact();
      if (r == 0) show_dxcc_line(true);
      if (r == 0) break;
      data::screen_status(r);
    }
    screen::show_legend(kChangeLegend);
    for (;;) {
      s.esc_writes = true;   // Esc is "Write": the field's value goes with it
      {
        KeptKey kept_key(KeptWindowMode::Edit);
        while (walk_fields(2) != Esc) s.walk_position = 1;
      }
      s.esc_writes = false;
      if (!field::ask_yes_no(kWriteHelp, "Write Changes back to File ? ")) {
        data::df_unlock(s.file);
        break;
      }
      r = data::df_updrec(s.file, &s.record, kept_to_write());
      if (r == 0) {
        s.changed = true;
        break;
      }
      // Not written (the layer has shown DF_SHOWN itself): said in words, and
      // the changes stay on the screen to be written again or given up.
      if (r != data::DF_SHOWN) say_not_written(r);
    }
    clear_fields();
  }
}

void delete_mode() {
  auto& s = state();
  int exact = 0;
  int n = choose_key(&exact);
  if (n < 1) return;
  data::df_setkey(s.file, n);
  screen::show_legend(kDeleteLegend);
  clear_record();
  for (;;) {
    clear_fields();
    int k = edit_key_field(n);
    if (k == Esc) {
      clear_fields();
      return;
    }
    int r = k == Tab ? data::df_prev(s.file, &s.record) : read_typed(exact);
    contact_read(r);
    show_contact();
    if (r != 0) {
      data::screen_status(r);
      continue;
    }
    if (!field::ask_yes_no(kDeleteHelp, "Really Delete This Record ? ")) {
      data::df_unlock(s.file);
      continue;
    }
    r = data::df_del(s.file);
    if (r == 0) s.changed = true;
    if (r != 0) {
      // Still in the log: said in words, and not left locked meanwhile.
      if (r != data::DF_SHOWN) data::screen_status(r);
      data::df_unlock(s.file);
    }
  }
}

void inquire_mode() {
  auto& s = state();
  int exact = 0;
  int n = choose_key(&exact);
  if (n < 1) return;
  data::df_setkey(s.file, n);
  clear_record();
  screen::show_legend(kInquireLegend);
  for (;;) {
    int k = edit_key_field(n);
    bool browsing = false;
    for (;;) {
      if (k == Esc) {
        clear_fields();
        return;
      }
      int r;
      if (k == Tab)
        r = data::df_prev(s.file, &s.record);
      else if (browsing)
        r = data::df_next(s.file, &s.record);
      else
        r = read_typed(exact);
      data::df_unlock(s.file);   // browsing never holds a record
      contact_read(r);
      show_contact();
      if (r == 0) show_dxcc_line(true);
      if (r != 0) {
        data::screen_status(r);
        clear_fields();
        break;
      }
      screen::show_legend(kBrowseLegend);
      for (;;) {
        k = screen::get_key();
        if (k == Enter || k == Tab || k == Esc) break;
        if (k == kKeptWindowKey) kept_window(s.kept, {}, KeptWindowMode::View);
      }
      browsing = true;
    }
  }
}

}  // namespace

void run() {
  reset_state();
  auto& s = state();
  // A contest it does not know is refused before the screen opens.
  std::string why;
  if (!choose_contest(why)) {
    platform::say(stderr, "logedit: %s\n", why.c_str());
    platform::os().exit(2);
  }
  control::start_screen(kProgram);
  draw_contact_screen();
  clear_fields();

  screen::open_window(22, 1, 3, 80);
  screen::frame_window(0, 1);
  screen::put_text(2, 25, 1, 80, "Opening Files ... Please Wait");
  screen::refresh_screen();
  s.file = data::df_open(qso::kLogName, qso::kRecordLength, data::kCreateMissing,
                          qso::kLogKeys);
  if (s.file < 0) control::chain_program("", "logmenu");
  // Gets take the kept fields too: a contact with only a band shows it.
  data::df_with_variable(s.file);
  // Where the log is, for the look-ups beside the form and the backup.
  s.station.place = qso::log_place();
  screen::close_window();
  start_dxcc_counting();

  for (;;) {
    int choice = screen::run_menu(kModeMenu, s.mode_choice, kMenuHelp);
    if (choice == 4 || choice == -1) break;
    if (choice < 0 || choice > 3) continue;
    s.mode_choice = choice;
    switch (choice) {
      case 0: add_mode(); break;
      case 1: change_mode(); break;
      case 2: delete_mode(); break;
      case 3: inquire_mode(); break;
    }
  }
  data::df_close(s.file);
  s.station.log.reset();
  if (s.changed) backup_on_exit(s.station.place);
  control::chain_program("", "logmenu");
}

}  // namespace logedit
