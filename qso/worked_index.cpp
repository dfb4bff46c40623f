// SPDX-License-Identifier: MIT
#include "qso/worked_index.h"

#include "qso/contact_log.h"
#include "qso/log_export.h"
#include "recmgr/recmgr.h"

namespace qso {

using awards::kBandCount;
using awards::kEntitySlots;
using awards::kModeGroups;

WorkedIndex::WorkedIndex()
    : all_(kEntitySlots), bands_(size_t{kEntitySlots} * kBandCount), groups_(size_t{kEntitySlots} * kModeGroups) {}

void WorkedIndex::add(int slot, int band, int group) {
  ++contacts_;
  if (slot <= 0 || slot >= kEntitySlots) return;
  ++all_[slot];
  if (band >= 0) ++bands_[size_t(slot) * kBandCount + band];
  if (group >= 0) ++groups_[size_t(slot) * kModeGroups + group];
}

bool WorkedIndex::catch_up(const cty::CountryFile& file, std::string& error) {
  ContactLog log;
  Status st = log.open(log_place(), ContactLog::Open::Existing);
  if (st.is(recmgr::S_NO_FILE)) return true;  // nothing worked yet
  cty::Location at;
  auto count = [&](const ContactRecord& rec) {
    char call[sizeof rec.callsign + 1] = {};
    for (size_t i = 0; i < sizeof rec.callsign && rec.callsign[i]; ++i) call[i] = rec.callsign[i];
    int slot = file.locate(call, at) ? awards::entity_slot(at) : 0;
    add(slot, awards::band_index(rec.frequency), awards::mode_group(rec.emission, sizeof rec.emission));
    if (rec.contactno > last_) last_ = rec.contactno;
    return true;
  };
  if (st.ok() && last_ == 0) {
    st = read_batched(log, Key::Number, count);
  } else if (st.ok()) {
    // Only the contacts numbered above the last one counted: those added since.
    ContactRecord probe{}, rec;
    probe.contactno = last_;
    st = log.at_most(Key::Number, probe, rec);
    if (st.is(recmgr::S_END)) st = log.first(Key::Number, rec);
    else if (st.ok()) st = log.next(rec);
    for (; st.ok(); st = log.next(rec))
      if (rec.contactno > last_) count(rec);
    if (st.is(recmgr::S_END)) st = Status();
  }
  if (st.ok()) return true;
  error = st.describe();
  return false;
}

WorkedIndex::Verdict WorkedIndex::verdict(int slot, int band, int group, bool in_log) const {
  Verdict v;
  if (slot <= 0 || slot >= kEntitySlots) return v;
  uint32_t self = in_log ? 1 : 0;
  v.new_one = all_[slot] <= self;
  v.new_band = band >= 0 && bands_[size_t(slot) * kBandCount + band] <= self;
  v.new_mode = group >= 0 && groups_[size_t(slot) * kModeGroups + group] <= self;
  return v;
}

}  // namespace qso
