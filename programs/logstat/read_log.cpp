// The log read the way logadif export reads it: the typed contact log, a
// thousand contacts per batch, contact-number order.
#include "platform/visible.h"
#include "programs/logbook/contact_log.h"
#include "programs/logbook/log_export.h"
#include "programs/logstat/logstat.h"
#include "recmgr/recmgr.h"

namespace logstat {

bool read_log(std::string& where, const std::function<void(const logbook::ContactRecord&)>& each,
              std::FILE* err) {
  logbook::ContactLog log;
  logbook::Status st = log.open(logbook::log_place(), logbook::ContactLog::Open::Existing);
  where = log.where();
  if (st.is(recmgr::S_NO_FILE)) {
    platform::say(err, "logstat: there is no log here: %s is missing\n", where.c_str());
    return false;
  }
  if (st.ok())
    st = logbook::read_batched(log, logbook::Key::Number, [&](const logbook::ContactRecord& rec) {
      each(rec);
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
