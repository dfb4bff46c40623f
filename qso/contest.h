// SPDX-License-Identifier: MIT
// The contests the logbook knows, read from their table (share/qlog/
// contests.tab, built into the programs, and the log folder's own
// contests.tab, which adds and replaces rows), and the dupe rule of each.
// The table's form is in docs/cabrillo.md.
#pragma once
#include <string>
#include <vector>

namespace contest {

// One item of an exchange: an ADIF field, its width on the QSO line.
struct Item {
  std::string field;  // ADIF field name, upper case
  int width = 0;
  bool right = false;  // right-aligned (numbers)
};

enum class Dupe {
  Once,      // each station once in the contest
  Band,      // once per band
  BandMode,  // once per band and mode group
};

struct Contest {
  std::string name;       // as the operator names it
  std::string adif_id;    // CONTEST_ID of its contacts
  std::string cabrillo;   // CONTEST: of its Cabrillo log
  int call_width = 13;    // of both calls on the QSO line
  Dupe dupe = Dupe::Band;
  std::vector<Item> sent, received;
};

// Reads table text (the table file's lines) into out, rows of a name
// already there replacing it; false with error "NAME:LINE: reason" at the
// first bad line, out then unchanged.
bool read_table(const std::string& text, const std::string& name, std::vector<Contest>& out, std::string& error);

// The shipped table, then folder/contests.tab when there is one.
bool load(const std::string& folder, std::vector<Contest>& out, std::string& error);

// The contest of that name (any case), nullptr when none.
const Contest* find(const std::vector<Contest>& contests, const std::string& name);

// The names of the contests, one space between each: what a refusal of an
// unknown name lists.
std::string names(const std::vector<Contest>& contests);

// One contest's contacts are those of its CONTEST_ID no more than this many
// days apart: the same contest next year starts afresh (its serials at 1,
// no dupes of the year before).
constexpr int kSeriesDays = 4;

// An exchange field ADD offers beside the form, with its starting value.
struct Offer {
  std::string field;
  std::string value;
};

// The exchange of c that the contact record does not hold (the reports are
// on the form): the sent items, then the received ones, each field once, in
// the exchange's order. STX starts as serial (empty when 0), STX_STRING as
// exchange; every other item empty.
std::vector<Offer> offers(const Contest& c, long serial, const std::string& exchange);

// Whether c's exchange sends a serial number (STX).
bool sends_serial(const Contest& c);

// Whether a contact of this contest worked before makes the new one a dupe
// by the contest's rule; the mode group counts only for band-mode.
constexpr bool is_dupe(Dupe rule, bool same_band, bool same_mode_group) {
  switch (rule) {
    case Dupe::Once: return true;
    case Dupe::Band: return same_band;
    case Dupe::BandMode: return same_band && same_mode_group;
  }
  return false;
}

}  // namespace contest
