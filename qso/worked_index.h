// SPDX-License-Identifier: MIT
// What the log has worked of each DXCC entity, on each award band and in
// each mode group, for "new one" alerts: counts, so that a contact already
// in the log can be left out of its own verdict. Kept up by reading only
// the contacts numbered above the highest one read so far.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qso/awards.h"
#include "qso/contact.h"
#include "qso/cty.h"

namespace qso {

class WorkedIndex {
 public:
  WorkedIndex();
  // Counts one contact (entity slot from awards::entity_slot; band and group
  // -1 when none).
  void add(int slot, int band, int group);
  // Reads the log's contacts numbered above the last one counted; false
  // with the reason when the log cannot be read (what was counted stays).
  bool catch_up(const cty::CountryFile& file, std::string& error);

  struct Verdict {
    bool new_one = false, new_band = false, new_mode = false;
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
};

}  // namespace qso
