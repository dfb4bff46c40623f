// SPDX-License-Identifier: MIT
#include "programs/logadif/importer.h"

#include <cstring>
#include <limits>

#include "programs/logadif/progress.h"
#include "qso/adif_kept.h"
#include "qso/kept.h"
#include "qso/place_kept.h"
#include "qso/bandplan.h"
#include "recmgr/recmgr.h"
#include "recmgr/storage.h"
#include "platform/visible.h"

namespace logadif {

namespace {

using qso::ContactRecord;
using qso::Key;
using qso::Status;

// Turns ADIF records into contacts of the log in two stages. add maps a record, gathers the fields
// the contact cannot hold and queues it in pending_; flush takes the queue through store, which
// looks for a duplicate, picks a number and inserts, inside one or more batches of the log. Counts
// and observer news from store wait until the batch is committed. number_for and store share
// highest_ and empty_, which flush marks stale when a batch starts, and failed_, once set, makes
// add and flush return false.
constexpr int kNoNumberLeft = -1;
constexpr const char* kNoNumberText = "the log has no contact number left after 2147483647";

// Two contacts without a band count as the same band; one with a band and one without do not.
bool same_band(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

Importer::Importer(qso::ContactLog& log, std::FILE* err, BatchLimits limits)
    : log_(log), err_(err), limits_(limits) {
  // The limit is cast to size_t below and in add, where a negative number would become a huge one.
  if (limits_.records < 1) limits_.records = 1;
  // Long batches need a quiet_records above the ordinary limit and a log whose writers_waiting()
  // is not negative. With 5000 records and the default 0, the ordinary limits stay.
  quiet_ = limits_.quiet_records > limits_.records && log_.writers_waiting() >= 0;
  if (quiet_) {
    limits_.records = limits_.quiet_records;
    limits_.seconds = limits_.quiet_seconds;
  }
  pending_.reserve(static_cast<size_t>(limits_.records));
}

bool Importer::set_source(const std::string& name) {
  // Must come before the name changes: messages about records still queued are labelled with
  // source_.
  bool ok = flush();
  source_ = name;
  return ok;
}

void Importer::message(long line, const char* text) {
  if (progress_) progress_->clear();
  platform::say(err_, "%s:%ld: %s\n", source_.c_str(), line, text);
}

void Importer::refuse(const std::string& error) {
  if (progress_) progress_->clear();
  if (observer_)
    observer_(Outcome::Refused, ContactRecord{}, 0, error);
  else
    platform::say(err_, "%s\n", error.c_str());
  // A record refused here does not pass through add, so it is counted as read here too.
  counts_.read++;
  counts_.refused++;
}

void Importer::set_header(const std::vector<adif::Field>& header) {
  // Definitions belong to one file. Records already queued are not affected, since add has copied
  // theirs into kept.
  user_fields_.clear();
  for (const adif::Field& f : header) {
    if (f.name.compare(0, 7, "USERDEF") != 0 || f.name.size() == 7) continue;
    // The name ends at the first comma, or is the whole value when there is none: "Rig,{A,B}" is
    // stored as RIG after the upper-casing below.
    std::string name = f.value.substr(0, f.value.find(','));
    for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (!name.empty()) user_fields_.push_back({name, f});
  }
}

bool Importer::add(const adif::Record& rec) {
  if (failed_) return false;
  counts_.read++;
  Pending p;
  // is_duplicate compares callsign and xdate over their full size, so bytes that the mapping
  // leaves alone must be zero and not leftovers.
  std::memset(&p.rec, 0, sizeof p.rec);
  adif::ImportResult& r = result_;
  adif::to_contact(rec, p.rec, r);
  if (!r.ok) {
    if (observer_)
      observer_(Outcome::Refused, p.rec, rec.line, r.reason);
    else
      message(rec.line, r.reason.c_str());
    counts_.refused++;
    // True although the record was refused: false tells the caller to stop because the log failed.
    return true;
  }
  for (const std::string& w : r.warnings) {
    // With a limit of 100, warnings 1 to 100 are printed, the 101st prints the notice once and
    // later ones are only counted. With 0 not even the notice appears.
    if (counts_.warnings < shown_warnings_) message(rec.line, w.c_str());
    else if (counts_.warnings == shown_warnings_ && shown_warnings_ > 0)
      platform::say(err_, "logadif: %s\n", kMoreWarnings);
    counts_.warnings++;
  }
  adif::kept_of(rec, p.rec, r, p.kept);
  if (places_)
    qso::fill_place(p.kept, {p.rec.callsign, strnlen(p.rec.callsign, sizeof p.rec.callsign)}, *places_);
  // A kept user-defined field takes its definition along, for the export's header.
  for (const auto& [name, def] : user_fields_) {
    std::string v;
    if (qso::kept_field(p.kept, name, v) && p.kept.size() + def.value.size() + 24 <= qso::kMaxKept)
      qso::append_kept(p.kept, "USERDEF", def.value, def.type);
  }
  // Left out now only when kept fields would not fit or a name comes twice.
  for (const std::string& name : r.not_kept) {
    std::string v;
    if (!qso::kept_field(p.kept, name, v)) counts_.not_kept[name]++;
  }
  p.has_number = r.has_number;
  // number_for reads the wanted number from here, and only when has_number is set.
  if (r.has_number) p.rec.contactno = r.number;
  p.line = rec.line;
  pending_.push_back(std::move(p));
  if (pending_.size() >= static_cast<size_t>(limits_.records)) return flush();
  return true;
}

// The same call sign, date, begin time and band as a contact of the log,
// one added earlier in this import included (the batch sees its own): one
// look-up of the contacts with that call sign, date and begin time.
bool Importer::is_duplicate(const ContactRecord& rec, const std::string& kept, Status& status) {
  // A contact with a band and no frequency has the band it keeps.
  const char* band = adif::contact_band(rec, kept);
  int n = 0;
  status = Status();
  Status st = log_.same({Key::Call, Key::Date, Key::BeginTime}, rec, same_.data(), int(same_.size()), n);
  if (!st.ok()) {
    // Not found is the normal answer for a new contact. Other errors travel in status, since false
    // alone would read as "no duplicate".
    if (!st.is(recmgr::S_NOT_FOUND)) status = st;
    return false;
  }
  for (int i = 0; i < n; ++i) {
    const ContactRecord& found = same_[size_t(i)];
    if (std::memcmp(found.callsign, rec.callsign, sizeof rec.callsign) != 0 ||
        std::memcmp(found.xdate, rec.xdate, sizeof rec.xdate) != 0 || double{found.begtime} != double{rec.begtime})
      continue;
    const char* other = bandplan::band_of(found.frequency);
    if (!other) {
      // No frequency: its band is among its kept fields.
      ContactRecord whole;
      std::string whole_kept;
      // If this read fails, other stays null and matches only a new contact that has no band
      // either.
      if (log_.equal(Key::Number, found, whole, whole_kept).ok()) other = adif::contact_band(whole, whole_kept);
    }
    if (same_band(band, other)) return true;
  }
  // More of them than the buffer holds: every one of the call sign, in turn.
  return n == int(same_.size()) && walk_is_duplicate(rec, kept, status);
}

bool Importer::walk_is_duplicate(const ContactRecord& rec, const std::string& kept, Status& status) {
  const char* band = adif::contact_band(rec, kept);
  ContactRecord found;
  std::string found_kept;
  status = Status();
  Status st = log_.equal(Key::Call, rec, found, found_kept);
  for (; st.ok(); st = log_.next(found, found_kept)) {
    // The walk follows the call sign key, so the first different call sign ends it, with st still
    // good.
    if (std::memcmp(found.callsign, rec.callsign, sizeof rec.callsign) != 0) break;
    if (std::memcmp(found.xdate, rec.xdate, sizeof rec.xdate) == 0 &&
        double{found.begtime} == double{rec.begtime} &&
        same_band(band, adif::contact_band(found, found_kept)))
      return true;
  }
  if (!st.ok() && !st.is(recmgr::S_NOT_FOUND) && !st.is(recmgr::S_END)) status = st;
  return false;
}

// The record's own number when the log does not hold it yet, else the next
// after the highest, as ADD gives it.
Status Importer::number_for(Pending& p, int32_t& number) {
  ContactRecord found;
  if (!highest_known_) {
    Status st = log_.last(Key::Number, found);
    if (!st.ok() && !st.is(recmgr::S_END)) return st;
    // S_END from last means a log without contacts, so numbering starts at 1.
    empty_ = st.is(recmgr::S_END);
    highest_ = empty_ ? 0 : int32_t{found.contactno};
    highest_known_ = true;
  }
  if (p.has_number) {
    int32_t want = p.rec.contactno;
    // Above the highest: free without a look.
    if (empty_ || want > highest_) {
      number = want;
      return Status();
    }
    // At or below the highest, the number may still be a gap. With 41 as highest, a wanted 50 is
    // taken at once, 7 is taken if free, and otherwise the contact gets 42.
    Status st = log_.equal(Key::Number, p.rec, found);
    if (st.is(recmgr::S_NOT_FOUND)) {
      number = want;
      return Status();
    }
    if (!st.ok()) return st;
  }
  if (empty_) {
    number = 1;
    return Status();
  }
  // Adding 1 here would overflow. store turns this status into a refusal of the one record, so the
  // batch goes on.
  if (highest_ == std::numeric_limits<int32_t>::max()) return Status(kNoNumberLeft);
  number = highest_ + 1;
  return Status();
}

// Said on err, unless a failure handler takes it.
void Importer::log_failed(const Status& st) {
  failed_status_ = st;
  if (on_failure_) return;
  if (progress_) progress_->clear();
  platform::say(err_, "logadif: %s: %s\n", log_.where().c_str(), st.describe().c_str());
}

Importer::Stored Importer::store(Pending& p) {
  Status st;
  if (is_duplicate(p.rec, p.kept, st)) return Stored::Duplicate;
  // A number another station takes meanwhile (a shared log) makes it the next one.
  for (int tries = 0; st.ok() && tries < 5; ++tries) {
    int32_t number = 0;
    st = number_for(p, number);
    if (st.is(kNoNumberLeft)) {
      message(p.line, kNoNumberText);
      return Stored::Refused;
    }
    if (!st.ok()) break;
    p.rec.contactno = number;
    st = log_.insert(p.rec, p.kept);
    if (st.ok()) {
      // Filling a gap leaves highest_ alone: after 50, inserting 7 keeps 50 and the next contact
      // without a number gets 51.
      if (empty_ || number > highest_) highest_ = number;
      empty_ = false;
      return Stored::Added;
    }
    // On the fifth try st keeps the error, so the loop ends and the failure is reported.
    if (st.is(recmgr::S_DUPLICATE) && tries + 1 < 5) {
      p.has_number = false;
      highest_known_ = false;  // another station's contact: look again
      st = Status();
    }
  }
  log_failed(st);
  return Stored::Failed;
}

bool Importer::flush() {
  if (failed_) return false;
  size_t i = 0;
  // An empty queue opens no batch and returns true. Otherwise each round continues at i, where the
  // previous batch stopped.
  while (i < pending_.size()) {
    const size_t first = i;
    qso::ContactLog::Batch batch(log_);
    Status st = batch.begun();
    highest_known_ = false;  // other stations may have added since the last batch
    long added = 0, duplicates = 0, refused = 0;
    bool store_failed = false;  // and said so
    std::vector<Stored> outcomes;
    if (st.ok()) {
      const double start = recmgr::now_seconds();
      while (i < pending_.size() && !store_failed) {
        Stored o = store(pending_[i++]);
        // One entry per stored record, in order, so outcomes[k] belongs to pending_[first + k].
        if (observer_) outcomes.push_back(o);
        switch (o) {
          case Stored::Added: added++; break;
          case Stored::Duplicate: duplicates++; break;
          case Stored::Refused: refused++; break;
          case Stored::Failed: store_failed = true; break;
        }
        // Tested after a store, so even a limit of 0 seconds moves on by one record per batch.
        if (recmgr::now_seconds() - start >= limits_.seconds) break;
        // Asked after 16, 32, 48 records of this batch, not after each one.
        if (quiet_ && (i - first) % 16 == 0 && log_.writers_waiting() == 1) break;
      }
      if (!store_failed) {
        st = batch.commit();
        if (!st.ok()) log_failed(st);
      }
    } else {
      log_failed(st);
    }
    if ((store_failed || !st.ok()) && on_failure_) {
      pending_.clear();
      // Also takes back what add counted for the dropped records, such as reads and warnings.
      // failed_ stays false, so later records are accepted.
      counts_ = settled_;
      on_failure_(failed_status_);
      return false;
    }
    if (store_failed || !st.ok()) {
      platform::say(err_,
                   "logadif: the contacts from %s:%ld on were not added; those before are in "
                   "the log, and importing again adds the rest\n",
                   source_.c_str(), pending_[first].line);
      failed_ = true;
      pending_.clear();
      return false;
    }
    // Added only after the commit, so a batch that failed leaves these totals untouched.
    counts_.added += added;
    counts_.duplicates += duplicates;
    counts_.refused += refused;
    for (size_t k = 0; k < outcomes.size(); ++k) {
      const Pending& p = pending_[first + k];
      // store has written the final number into p.rec by now.
      if (outcomes[k] == Stored::Added) observer_(Outcome::Added, p.rec, p.line, "");
      if (outcomes[k] == Stored::Duplicate) observer_(Outcome::Duplicate, p.rec, p.line, "");
      if (outcomes[k] == Stored::Refused) observer_(Outcome::Refused, p.rec, p.line, kNoNumberText);
    }
  }
  pending_.clear();
  return true;
}

}  // namespace logadif
