// SPDX-License-Identifier: MIT
// logadif recompute: the contacts' entity, zones and continent again from
// the country file in use, where they still are the ones we filled; in
// batches, so that another station waits for one batch at most and a
// stopped run keeps what it did.
#include <cstring>
#include <memory>

#include "platform/visible.h"
#include "programs/logadif/logadif.h"
#include "programs/logadif/progress.h"
#include "qso/place_kept.h"
#include "recmgr/recmgr.h"

namespace logadif {

namespace {

constexpr long kBatch = 1000;  // contacts read per batch

}  // namespace

int recompute_command(const recmgr::Place& where, const std::vector<std::string>& args, std::FILE*,
                      std::FILE* out, std::FILE* err) {
  if (!args.empty()) {
    platform::say(err, "logadif: recompute takes no argument: %s\n", args[0].c_str());
    return kFailed;
  }
  cty::CountryFile file;
  std::string used, error;
  if (!cty::load_default(file, used, error)) {
    platform::say(err, "logadif: %s\n", error.c_str());
    return kFailed;
  }
  qso::ContactLog log;
  if (!open_log(log, where, qso::ContactLog::Open::Existing, err)) return kFailed;

  Progress progress(err, "recomputed");
  long read = 0, changed = 0, in_batch = 0, batch_changed = 0;
  auto batch = std::make_unique<qso::ContactLog::Batch>(log);
  // A batch that does not begin leaves each update on its own.
  auto settle = [&]() -> qso::Status {
    qso::Status st = batch->active() ? batch->commit() : qso::Status();
    if (st.ok()) changed += batch_changed;
    batch_changed = 0;
    in_batch = 0;
    return st;
  };
  qso::ContactRecord rec;
  std::string kept;
  qso::Status st = log.first(qso::Key::Number, rec, kept);
  for (; st.ok(); st = log.next(rec, kept)) {
    ++read;
    if (qso::fill_place(kept, {rec.callsign, strnlen(rec.callsign, sizeof rec.callsign)}, file)) {
      st = log.update(rec, kept);
      if (!st.ok()) break;
      ++batch_changed;
    }
    if (++in_batch == kBatch) {
      st = settle();
      if (!st.ok()) break;
      batch = std::make_unique<qso::ContactLog::Batch>(log);
    }
    progress.update(read, -1);
  }
  if (st.is(recmgr::S_END)) st = settle();
  progress.clear();
  if (!st.ok()) {
    if (!batch->active()) changed += batch_changed;
    batch.reset();
    platform::say(err, "logadif: %s: %s; %ld contacts changed before are kept, and recompute again does "
                       "the rest\n",
                 log.where().c_str(), st.describe().c_str(), changed);
    return kFailed;
  }
  platform::say(out, "logadif: %ld contacts read, %ld changed (country file %s)\n", read, changed,
               used.c_str());
  return kDone;
}

}  // namespace logadif
