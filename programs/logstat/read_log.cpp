// SPDX-License-Identifier: MIT
// The log read the way logadif export reads it: the typed contact log, a
// thousand contacts per batch, contact-number order.
#include "platform/visible.h"
#include "qso/contact_log.h"
#include "qso/log_export.h"
#include "programs/logstat/logstat.h"
#include "recmgr/recmgr.h"

namespace logstat {

bool read_log(std::string& where,
              const std::function<void(const qso::ContactRecord&, const std::string& kept)>& each,
              std::FILE* err) {
  qso::ContactLog log;
  qso::Status st = log.open(qso::log_place(), qso::ContactLog::Open::Existing);
  where = log.where();
  if (st.is(recmgr::S_NO_FILE)) {
    platform::say(err, "logstat: there is no log here: %s is missing\n", where.c_str());
    return false;
  }
  if (st.ok())
    st = qso::read_batched(log, qso::Key::Number, [&](const qso::ContactRecord& rec, const std::string& kept) {
      each(rec, kept);
      return true;
    });
  if (st.ok()) return true;
  if (!st.message().empty())
    platform::say(err, "logstat: %s\n", st.describe().c_str());
  else
    platform::say(err, "logstat: reading %s: %s\n", where.c_str(), st.describe().c_str());
  return false;
}

}  // namespace logstat
