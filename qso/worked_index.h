// SPDX-License-Identifier: MIT
// What the log has worked of each DXCC entity, on each award band and in
// each mode group, for "new one" alerts: counts, so that a contact already
// in the log can be left out of its own verdict. Kept up by reading only
// the contacts numbered above the highest one read so far; a count of the
// whole log can be made a step at a time (count_step), so that a screen
// program reads a large log while the operator is idle and never waits.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qso/awards.h"
#include "qso/contact.h"
#include "qso/cty.h"

namespace qso {

class ContactLog;

class WorkedIndex {
 public:
  WorkedIndex();
  ~WorkedIndex();
  WorkedIndex(WorkedIndex&&) noexcept;
  WorkedIndex& operator=(WorkedIndex&&) noexcept;

  // Counts one contact (entity slot from awards::entity_slot; band and group
  // -1 when none).
  void add(int slot, int band, int group);
  // Reads the log's contacts numbered above the last one counted; false
  // with the reason when the log cannot be read (what was counted stays).
  bool catch_up(const cty::CountryFile& file, std::string& error);

  // At most `contacts` more of them: More while some are left, Done when
  // the log is counted up to its highest number (or there is no log yet).
  // The log stays open between steps; each step is one read batch, so a
  // station adding a contact waits for one step at most.
  enum class Step { More, Done, Failed };
  Step count_step(const cty::CountryFile& file, long contacts, std::string& error);

  struct Verdict {
    bool new_one = false, new_band = false, new_mode = false;
    bool any() const { return new_one || new_band || new_mode; }
  };
  // For a contact with that entity, band and group; in_log: the contact is
  // one of those counted (INQUIRE, CHANGE) and does not count for itself.
  Verdict verdict(int slot, int band, int group, bool in_log) const;

  int32_t last_number() const { return last_; }
  long contacts() const { return contacts_; }

 private:
  std::vector<uint32_t> all_, bands_, groups_;
  int32_t last_ = 0;
  long contacts_ = 0;
  std::unique_ptr<ContactLog> log_;  // open from the first read
};

}  // namespace qso
