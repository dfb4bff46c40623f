// SPDX-License-Identifier: MIT
// The contact screen of logedit: two boxes, the fields of the contact table
// (qso::kContactFields) in their places, the edit rules of each kind of
// field, the walk from field to field.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qso/contact.h"
#include "programs/logedit/kept_window.h"
#include "programs/logedit/station.h"

namespace logedit {

// The program's state: the log file, the one record buffer, the walk.
struct EditState {
  int file = -1;                    // log file number from df_open
  qso::ContactRecord record{};  // shared by every mode and field
  // The contact's kept fields: read with the record, written with it in the
  // same write; the window edits them in ADD and CHANGE, shows them in INQUIRE.
  std::string kept;
  KeptWindowMode kept_mode = KeptWindowMode::View;
  std::vector<KeptOffer> kept_offers;  // offered at the top of the window
  bool band_only = false;           // it was read with a band and no frequency
  int walk_position = 1;            // next field; 0 restart, -1 after Esc
  bool number_unread = false;       // ADD: the contact number could not be read
  int mode_choice = 0;              // mode menu entry last chosen
  bool keep_fields = false;         // the next ADD walk shows the record, unwritten
  bool esc_writes = false;          // CHANGE: Esc keeps the value typed into its field
  char key_labels[qso::kKeyCount][24] = {};  // Key Selection may cut them
  StationState station;             // radio, clock and calls worked before
  bool changed = false;             // a contact was added, changed or deleted
};
EditState& state();
void reset_state();

void draw_contact_screen();
void clear_fields();
void show_contact();
// Writes field number (1..14, walk order) of the record buffer as shown.
void show_field(int number);
void show_contact_number();

// The edit operation of a field; each returns 0 (Enter), 2 (Tab) or 3 (Esc).
int edit_contactno();
int edit_xdate();
// Edits field number (1..14, walk order) by its kind.
int edit_walk_field(int number);

// mode 1 adding, 2 changing; returns last_key (0 after the last field, 3 Esc).
int walk_fields(int mode);
// Edits the field of search key n (1..7); returns the ending key.
int edit_key_field(int n);
int next_field(int key, int number);
// The highest contact number + 1 (default_number for an empty log). When it
// cannot be read, or the highest number is the last there is, the reason is
// shown, number_unread set and 0 returned.
int32_t next_contact_number(int32_t default_number);

// After a get of the log (status r): the contact's kept fields, so that a
// contact with a band and no frequency shows its band; none after a failed
// one.
void contact_read(int r);
// The kept fields CHANGE writes back with the record: the band goes once
// the contact has a frequency (then the band follows the frequency).
std::string kept_to_write();

}  // namespace logedit
