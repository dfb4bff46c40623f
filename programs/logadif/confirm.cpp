// SPDX-License-Identifier: MIT
// logadif confirm FILE...: each record of a confirmation report is matched
// to the one contact of the log it confirms, by an indexed look-up of the
// call sign, and that contact gets the confirmation and the fields it lacks.
// Nothing is ever added to the log, and nothing the contact holds is
// overwritten.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "framework/field/date.h"
#include "platform/visible.h"
#include "programs/logadif/inputs.h"
#include "programs/logadif/logadif.h"
#include "programs/logadif/progress.h"
#include "qso/adif_kept.h"
#include "qso/adif_values.h"
#include "qso/bandplan.h"
#include "qso/kept.h"
#include "qso/place_kept.h"
#include "qso/qsl_report.h"
#include "recmgr/recmgr.h"

namespace logadif {

namespace {

using qso::ContactRecord;
using qso::Key;
using qso::Status;

// A report's record confirms a contact begun this many minutes before or after it.
constexpr long kWindowMinutes = 30;
// Records matched and written per batch.
constexpr size_t kBatchRecords = 1000;

// The other station's fields a report fills in when the contact lacks them.
struct Filled {
  const char* name;
  bool number;  // compared as numbers (zones "05" and "5" are one)
};
constexpr Filled kFilled[] = {
    {"GRIDSQUARE", false}, {"CQZ", true}, {"ITUZ", true}, {"STATE", false}, {"DXCC", true},
};

struct Counts {
  long read = 0;
  long confirmed = 0;    // a confirmation new to the contact
  long already = 0;      // the contact had every one the record holds
  long missing = 0;      // no contact matches
  long several = 0;      // more than one does
  long unconfirmed = 0;  // the record confirms nothing (LoTW's QSL_RCVD N)
  long refused = 0;      // unreadable
  long differences = 0;  // a field the contact holds with another value
};

std::string trimmed(const std::string& v) {
  const size_t b = v.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return v.substr(b, v.find_last_not_of(" \t\r\n") - b + 1);
}

bool same_value(const Filled& f, const std::string& a, const std::string& b) {
  if (f.number) {
    char* ea = nullptr;
    char* eb = nullptr;
    long x = std::strtol(a.c_str(), &ea, 10), y = std::strtol(b.c_str(), &eb, 10);
    if (ea && !*ea && eb && !*eb && !a.empty() && !b.empty()) return x == y;
  }
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (adif::upper(a[i]) != adif::upper(b[i])) return false;
  return true;
}

// Minutes since 1970 of a contact's begin, -1 when its date is no date.
long begin_minute(const ContactRecord& r) {
  const long day = field::day_number(r.xdate);
  if (day < 0) return -1;
  const long hhmm = static_cast<long>(double{r.begtime});
  return day * 1440 + hhmm / 100 * 60 + hhmm % 100;
}

bool date_text(const std::string& d) {
  if (d.size() != 8) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  return true;
}

class Confirmer {
 public:
  Confirmer(qso::ContactLog& log, std::FILE* out, std::FILE* err) : log_(log), out_(out), err_(err) {}

  // An input to read: its records confirm as its kind of report says; the
  // confirmations of the one before are written first.
  Begin begin(Input& in) {
    bool ok = flush();
    source_ = in.name;
    report_ = in.report;
    return ok ? Begin::Read : Begin::Failed;
  }
  void set_header(const std::vector<adif::Field>&) {}
  void set_progress(Progress* p) { progress_ = p; }

  bool add(const adif::Record& in);
  void refuse(const std::string& error) {
    if (progress_) progress_->clear();
    platform::say(err_, "%s\n", error.c_str());
    counts_.read++;
    counts_.refused++;
  }
  bool flush();
  const Counts& counts() const { return counts_; }

 private:
  struct Pending {
    ContactRecord rec;  // the record as a contact: call, date, time, band, emission
    std::string kept;   // its band when it has no frequency
    std::vector<qsl::Confirmation> got;
    std::vector<std::string> fields;  // kFilled's values in the report, "" for none
    long line = 0;
  };
  enum class Outcome { Confirmed, Already, Missing, Several, Failed };
  Outcome settle(const Pending& p, Counts& c, std::string& said);
  std::string shown(const Pending& p) const;

  qso::ContactLog& log_;
  std::FILE* out_;
  std::FILE* err_;
  Progress* progress_ = nullptr;
  std::string source_;
  qsl::Report report_ = qsl::Report::None;
  std::vector<Pending> pending_;
  adif::ImportResult result_;
  Counts counts_;
  Status failed_status_;
  bool failed_ = false;
};

bool Confirmer::add(const adif::Record& in) {
  if (failed_) return false;
  counts_.read++;
  Pending p;
  p.line = in.line;
  qsl::confirmations_of(in, report_, p.got);
  adif::to_contact(in, p.rec, result_);
  if (!result_.ok) {
    if (progress_) progress_->clear();
    platform::say(err_, "%s:%ld: %s\n", source_.c_str(), in.line, result_.reason.c_str());
    counts_.refused++;
    return true;
  }
  if (p.got.empty()) {
    counts_.unconfirmed++;
    return true;
  }
  adif::kept_of(in, p.rec, result_, p.kept);
  for (const Filled& f : kFilled) {
    const adif::Field* v = in.find(f.name);
    p.fields.push_back(v ? trimmed(v->value) : "");
  }
  pending_.push_back(std::move(p));
  if (pending_.size() >= kBatchRecords) return flush();
  return true;
}

// "FILE:LINE: CALL YYYY-MM-DD HHMM BAND"
std::string Confirmer::shown(const Pending& p) const {
  char call[sizeof p.rec.callsign + 1] = {};
  std::memcpy(call, p.rec.callsign, sizeof p.rec.callsign);
  const char* band = adif::contact_band(p.rec, p.kept);
  const int yy = (p.rec.xdate[0] - '0') * 10 + (p.rec.xdate[1] - '0');
  char text[160];
  std::snprintf(text, sizeof text, "%s:%ld: %s %04d-%.2s-%.2s %04ld %s", source_.c_str(), p.line, call,
                field::full_year(yy), p.rec.xdate + 2, p.rec.xdate + 4, static_cast<long>(double{p.rec.begtime}),
                band ? band : "(no band)");
  return platform::visible(text);
}

// The contacts of the record's call sign, walked by the call key; the one
// of the same band and mode group begun within the window gets what the
// record holds.
Confirmer::Outcome Confirmer::settle(const Pending& p, Counts& c, std::string& said) {
  const char* band = adif::contact_band(p.rec, p.kept);
  const long when = begin_minute(p.rec);
  ContactRecord found, match;
  std::string found_kept;
  int matches = 0;
  Status st = log_.equal(Key::Call, p.rec, found, found_kept);
  for (; st.ok(); st = log_.next(found, found_kept)) {
    if (std::memcmp(found.callsign, p.rec.callsign, sizeof found.callsign) != 0) break;
    const char* other = adif::contact_band(found, found_kept);
    const long at = begin_minute(found);
    if (!band || !other || std::strcmp(band, other) != 0 || at < 0) continue;
    if ((at > when ? at - when : when - at) > kWindowMinutes) continue;
    if (!bandplan::same_mode_group(found.emission, sizeof found.emission, p.rec.emission,
                                   sizeof p.rec.emission))
      continue;
    if (++matches == 1) match = found;
  }
  if (!st.ok() && !st.is(recmgr::S_NOT_FOUND) && !st.is(recmgr::S_END)) {
    failed_status_ = st;
    return Outcome::Failed;
  }
  if (matches == 0) {
    c.missing++;
    said += shown(p) + ": not in the log\n";
    return Outcome::Missing;
  }
  if (matches > 1) {
    c.several++;
    char n[64];
    std::snprintf(n, sizeof n, ": %d contacts match, none was marked\n", matches);
    said += shown(p) + n;
    return Outcome::Several;
  }
  // Read again by its number: the walk has moved on, and this is the record written.
  ContactRecord rec;
  std::string kept;
  st = log_.equal(Key::Number, match, rec, kept);
  if (!st.ok()) {
    failed_status_ = st;
    return Outcome::Failed;
  }
  const ContactRecord before = rec;
  const std::string kept_before = kept;
  int fresh = 0;
  std::string v;
  for (const qsl::Confirmation& got : p.got) {
    const qsl::Fields& f = qsl::fields_of(got.kind);
    const bool had = f.received ? qso::kept_field(kept, f.received, v) && qsl::received(v)
                                : rec.gotqsl == 'Y' || rec.gotqsl == 'y';
    if (!had) {
      fresh++;
      if (f.received)
        kept = qso::with_kept(kept, f.received, "Y");
      else
        rec.gotqsl = 'Y';
    }
    if (date_text(got.date) && !(qso::kept_field(kept, f.date, v) && !trimmed(v).empty()))
      kept = qso::with_kept(kept, f.date, got.date);
  }
  // A place we filled from the country file gives way to the report's,
  // which then counts as given.
  std::string note;
  qso::kept_field(kept, qso::kPlaceNote, note);
  for (size_t i = 0; i < std::size(kFilled); ++i) {
    const Filled& f = kFilled[i];
    const std::string& theirs = p.fields[i];
    if (theirs.empty()) continue;
    if (qso::kept_field(kept, f.name, v) && !trimmed(v).empty() && !qso::place_noted(note, f.name, v)) {
      if (same_value(f, trimmed(v), theirs)) continue;
      c.differences++;
      said += shown(p) + ": " + f.name + " is " + platform::visible(trimmed(v)) + " in the log, " +
              platform::visible(theirs) + " in the report: the log's is kept\n";
      continue;
    }
    kept = qso::with_kept(kept, f.name, theirs);
  }
  if (kept.size() > qso::kMaxKept) {
    // Never lose a field it has to make room: only the flags, if they fit.
    kept = kept_before;
    for (const qsl::Confirmation& got : p.got)
      if (const char* r = qsl::fields_of(got.kind).received)
        if (!(qso::kept_field(kept, r, v) && qsl::received(v))) kept = qso::with_kept(kept, r, "Y");
    if (kept.size() > qso::kMaxKept) {
      c.refused++;
      said += shown(p) + ": the contact's kept fields are full: not marked\n";
      return Outcome::Missing;
    }
    said += shown(p) + ": the contact's kept fields are full: only the confirmation is marked\n";
  }
  if (std::memcmp(&rec, &before, sizeof rec) != 0 || kept != kept_before) {
    st = log_.update(rec, kept);
    if (!st.ok()) {
      failed_status_ = st;
      return Outcome::Failed;
    }
  }
  if (fresh > 0) {
    c.confirmed++;
    return Outcome::Confirmed;
  }
  c.already++;
  return Outcome::Already;
}

bool Confirmer::flush() {
  if (failed_) return false;
  if (pending_.empty()) return true;
  Counts c = counts_;
  std::string said;
  qso::ContactLog::Batch batch(log_);
  Status st = batch.begun();
  size_t i = 0;
  if (st.ok()) {
    for (; i < pending_.size(); ++i)
      if (settle(pending_[i], c, said) == Outcome::Failed) break;
    st = i < pending_.size() ? failed_status_ : batch.commit();
  }
  if (progress_) progress_->clear();
  if (!st.ok()) {
    batch.abort();
    platform::say(err_, "logadif: %s: %s\n", log_.where().c_str(), st.describe().c_str());
    platform::say(err_,
                  "logadif: the confirmations from %s:%ld on were not written; those before are in "
                  "the log, and running confirm again completes them\n",
                  source_.c_str(), pending_.front().line);
    failed_ = true;
    pending_.clear();
    return false;
  }
  std::fputs(said.c_str(), out_);
  counts_ = c;
  pending_.clear();
  return true;
}

void summary(const Counts& c, std::FILE* out) {
  platform::say(out,
                "logadif: %ld records read: %ld confirmed, %ld already confirmed, %ld not in the log, "
                "%ld more than one match, %ld without a confirmation, %ld refused\n",
                c.read, c.confirmed, c.already, c.missing, c.several, c.unconfirmed, c.refused);
  if (c.differences)
    platform::say(out, "logadif: %ld values differ from the log's (listed above): the log's are kept\n",
                  c.differences);
}

}  // namespace

int confirm_command(const recmgr::Place& where, const std::vector<std::string>& args, std::FILE* in,
                    std::FILE* out, std::FILE* err) {
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-') {
      platform::say(err, "logadif: confirm takes no option %s\n", a.c_str());
      return kFailed;
    }
  if (args.empty()) {
    std::fputs("logadif: confirm needs at least one FILE (- for standard input)\n", err);
    return kFailed;
  }
  std::vector<Input> inputs;
  if (!open_inputs(args, in, err, inputs)) return kFailed;
  for (const Input& i : inputs)
    if (i.cabrillo && i.form == adif::Form::Neither) {
      platform::say(err, "logadif: %s is a Cabrillo log: it confirms nothing\n", i.name.c_str());
      close_all(inputs);
      return kFailed;
    }
  qso::ContactLog log;
  if (!open_log(log, where, qso::ContactLog::Open::Existing, err)) {
    close_all(inputs);
    return kFailed;
  }
  Confirmer confirmer(log, out, err);
  Progress progress(err, "read");
  confirmer.set_progress(&progress);
  const ReadEnd end = read_inputs(inputs, confirmer, progress, err, "confirmations");
  log.close();
  close_all(inputs);
  summary(confirmer.counts(), out);
  if (end.failed || end.unreadable) return kFailed;
  return confirmer.counts().refused ? kRefused : kDone;
}

}  // namespace logadif
