// SPDX-License-Identifier: MIT
// Adding ADIF records to the log: mapping, the duplicate rule, numbering as
// ADD numbers, and batches of the record manager, so that memory stays flat
// and a station adding contacts at the same time waits for one batch at most.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qso/adif.h"
#include "qso/contact.h"
#include "qso/contact_log.h"
#include "qso/cty.h"

namespace logadif {

class Progress;

// A file whose every record has the same warning (the decibel reports of a
// digital-mode log) shows the first ones; the summary counts them all.
constexpr long kShownWarnings = 100;
constexpr const char* kMoreWarnings = "more warnings are not shown; the summary counts them all";

struct ImportCounts {
  long read = 0;        // records handed to add()
  long added = 0;
  long duplicates = 0;  // skipped: the log (or this import) holds the contact
  long refused = 0;
  long warnings = 0;
  std::map<std::string, long> not_kept;  // field name -> records that had it
};

// When a batch ends: after this many records, or when it has been open this
// long (a slow server), whichever comes first.
// On a log that tells when another station waits to write (a local one)
// and with quiet_records set, a batch goes on up to quiet_records or
// quiet_seconds instead and ends as soon as one waits: fewer, larger
// commits, and a station waits for a few contacts at most.
struct BatchLimits {
  int records = 5000;
  double seconds = 0.25;
  int quiet_records = 0;
  double quiet_seconds = 0;
};

class Importer {
 public:
  Importer(qso::ContactLog& log, std::FILE* err, BatchLimits limits = {});
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Names the input in messages ("contacts.adi", "-"); flushes first.
  bool set_source(const std::string& name);
  // The header of the file being read: its user-defined fields' definitions
  // (USERDEFn) go with each contact that keeps such a field.
  void set_header(const std::vector<adif::Field>& header);
  // Contacts get the entity, zones and continent of their call from file
  // where they have none (qso/place_kept.h); without one they get nothing.
  void set_places(const cty::CountryFile* file) { places_ = file; }
  // Messages take the progress line away first.
  void set_progress(Progress* p) { progress_ = p; }

  // What became of each record, told once it is settled (an added one once
  // its batch is stored, with the number it got). why: the reason of a
  // refusal, with line the record's line when it has one (else 0). With an
  // observer the importer leaves the telling of refusals to it.
  enum class Outcome { Added, Duplicate, Refused };
  using Observer =
      std::function<void(Outcome, const qso::ContactRecord& rec, long line, const std::string& why)>;
  void set_observer(Observer o) { observer_ = std::move(o); }

  // One record: mapped at once (a refusal or warning goes to err as
  // "SOURCE:LINE: text"), then stored with the batch it joins: duplicate
  // rule, numbering, insert. False when the log failed; the reason is on
  // err, and nothing of that batch is kept. A program that gets records one
  // at a time (a listener) calls flush after each.
  bool add(const adif::Record& rec);
  // A record the reader refused ("FILE:LINE: reason").
  void refuse(const std::string& error);
  // Stores what is waiting in one batch (add does when a batch is full).
  bool flush();

  // A listener that tries again: a store that fails is handed to on_failure
  // (its status) instead of being said on err; the records
  // of that try are dropped, the counts go back to what they were at the
  // last mark_settled(), and the importer takes records again.
  void set_failure_handler(std::function<void(const qso::Status&)> on_failure) {
    on_failure_ = std::move(on_failure);
  }
  void mark_settled() { settled_ = counts_; }
  // Warnings shown on err at most (the rest only counted).
  void set_shown_warnings(long n) { shown_warnings_ = n; }

  const ImportCounts& counts() const { return counts_; }

 private:
  struct Pending {
    qso::ContactRecord rec;
    std::string kept;  // the fields the record cannot hold
    bool has_number;
    long line;
  };
  enum class Stored { Added, Duplicate, Refused, Failed };
  Stored store(Pending& p);
  bool is_duplicate(const qso::ContactRecord& rec, const std::string& kept, qso::Status& status);
  bool walk_is_duplicate(const qso::ContactRecord& rec, const std::string& kept, qso::Status& status);
  qso::Status number_for(Pending& p, int32_t& number);
  void message(long line, const char* text);
  void log_failed(const qso::Status& st);

  qso::ContactLog& log_;
  std::FILE* err_;
  BatchLimits limits_;
  Progress* progress_ = nullptr;
  const cty::CountryFile* places_ = nullptr;
  std::string source_;
  std::vector<Pending> pending_;
  adif::ImportResult result_;  // reused from record to record
  std::vector<qso::ContactRecord> same_ = std::vector<qso::ContactRecord>(64);  // is_duplicate's look-up
  std::vector<std::pair<std::string, adif::Field>> user_fields_;  // name, its USERDEFn
  ImportCounts counts_;
  Observer observer_;
  std::function<void(const qso::Status&)> on_failure_;
  ImportCounts settled_;
  long shown_warnings_ = kShownWarnings;
  qso::Status failed_status_;
  bool failed_ = false;
  bool quiet_ = false;  // the log tells waiting writers: long batches that yield
  // The log's highest contact number, read once per batch and kept up to
  // date by the batch's own inserts (a shared log may gain others meanwhile:
  // a number found taken makes it read again).
  bool highest_known_ = false;
  bool empty_ = false;
  int32_t highest_ = 0;
};

}  // namespace logadif
