// SPDX-License-Identifier: MIT
#include "qso/worked_index.h"

#include "qso/contact_log.h"
#include "qso/log_export.h"
#include "recmgr/recmgr.h"

namespace qso {

using awards::kBandCount;
using awards::kEntitySlots;
using awards::kModeGroups;

// Keeps flat tables of contact counts per entity, per entity and band, and per entity and mode
// group, and answers from them what a contact would be new for. Reading the log feeds each record
// through add and raises last_, where the next read resumes. A verdict looks only at the tables,
// so it knows the log as of the last read.
WorkedIndex::WorkedIndex()
    : all_(kEntitySlots), bands_(size_t{kEntitySlots} * kBandCount), groups_(size_t{kEntitySlots} * kModeGroups) {}
// Defined here, where ContactLog is a complete type, as unique_ptr needs in order to delete it.
WorkedIndex::~WorkedIndex() = default;
WorkedIndex::WorkedIndex(WorkedIndex&&) noexcept = default;
WorkedIndex& WorkedIndex::operator=(WorkedIndex&&) noexcept = default;

void WorkedIndex::add(int slot, int band, int group) {
  ++contacts_;
  // A contact without a usable entity slot still raises contacts_ but enters no table.
  if (slot <= 0 || slot >= kEntitySlots) return;
  ++all_[slot];
  if (band >= 0) ++bands_[size_t(slot) * kBandCount + band];
  if (group >= 0) ++groups_[size_t(slot) * kModeGroups + group];
}

bool WorkedIndex::catch_up(const cty::CountryFile& file, std::string& error) {
  return count_step(file, -1, error) != Step::Failed;
}

WorkedIndex::Step WorkedIndex::count_step(const cty::CountryFile& file, long contacts, std::string& error) {
  if (!log_) {
    auto log = std::make_unique<ContactLog>();
    Status st = log->open(log_place(), ContactLog::Open::Existing);
    if (st.is(recmgr::S_NO_FILE)) return Step::Done;  // nothing worked yet; looked for again next time
    if (!st.ok()) {
      error = st.describe();
      return Step::Failed;
    }
    log_ = std::move(log);
  }
  ContactLog& log = *log_;
  cty::Location at;
  auto count = [&](const ContactRecord& rec) {
    // The extra zero byte ends a callsign that fills its whole field.
    char call[sizeof rec.callsign + 1] = {};
    for (size_t i = 0; i < sizeof rec.callsign && rec.callsign[i]; ++i) call[i] = rec.callsign[i];
    int slot = file.locate(call, at) ? awards::entity_slot(at) : 0;
    add(slot, awards::band_index(rec.frequency), awards::mode_group(rec.emission, sizeof rec.emission));
    if (rec.contactno > last_) last_ = rec.contactno;
  };
  Status st;
  long read = 0;
  if (contacts < 0 && last_ == 0) {
    st = read_batched(log, Key::Number, [&](const ContactRecord& rec) {
      count(rec);
      return true;
    });
  } else {
    // The contacts numbered above the last one counted, sought again each
    // step: one another station deleted meanwhile is no place to go on from.
    ContactLog::Batch batch(log);
    ContactRecord probe{}, rec;
    probe.contactno = last_;
    st = log.at_most(Key::Number, probe, rec);
    // at_most can land on last_ itself, so the read moves on by one; S_END means no number that
    // low is left, so it starts at the first.
    if (st.is(recmgr::S_END)) st = log.first(Key::Number, rec);
    else if (st.ok()) st = log.next(rec);
    for (; st.ok(); st = log.next(rec)) {
      if (rec.contactno <= last_) continue;
      count(rec);
      // Breaking here leaves st ok, which returns More even after the final contact; the next step
      // then finds nothing and returns Done.
      if (contacts >= 0 && ++read >= contacts) break;
    }
    if (batch.active()) batch.commit().ignore();
    if (st.ok()) return Step::More;
    if (st.is(recmgr::S_END)) st = Status();
  }
  if (st.ok()) return Step::Done;
  error = st.describe();
  // A log that failed is opened afresh next time (a server that came back).
  log_.reset();
  return Step::Failed;
}

WorkedIndex::Verdict WorkedIndex::verdict(int slot, int band, int group, bool in_log) const {
  Verdict v;
  if (slot <= 0 || slot >= kEntitySlots) return v;
  uint32_t self = in_log ? 1 : 0;
  // With in_log a count of 1 is the contact itself and still new; 2 is not.
  v.new_one = all_[slot] <= self;
  v.new_band = band >= 0 && bands_[size_t(slot) * kBandCount + band] <= self;
  v.new_mode = group >= 0 && groups_[size_t(slot) * kModeGroups + group] <= self;
  return v;
}

}  // namespace qso
