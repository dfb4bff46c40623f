// The log read the way logadif export reads it: a thousand contacts per
// batch, so a station adding one meanwhile waits a thousand reads at most.
#include <cstdlib>
#include <cstring>

#include "framework/data/btrv.h"
#include "framework/data/datafile.h"
#include "programs/logstat/logstat.h"
#include "recmgr/recmgr.h"

namespace logstat {

namespace {

constexpr long kReadBatch = 1000;

const char* where() {
  const char* s = std::getenv("QLOG_SERVER");
  return s && *s ? "the server log QLOG.DAT" : "QLOG.DAT";
}

}  // namespace

bool read_log(const std::function<void(const logbook::ContactRecord&)>& each, std::FILE* err) {
  uint8_t pos[data::kPosBlockSize] = {};
  uint8_t key[256] = {};
  uint8_t spec[data::kSpecSize];
  char name[16];
  std::snprintf(name, sizeof name, "%s", "QLOG.DAT");
  uint16_t len = data::kSpecSize;
  int st = data::df_make_spec(logbook::kRecordLength, logbook::kLogKeys, spec);
  if (st == 0) st = data::BTRV(data::B_OPEN, pos, spec, &len, name, 0);
  if (st != 0) {
    if (st == recmgr::S_NO_FILE)
      std::fprintf(err, "logstat: there is no log here: %s is missing\n", where());
    else
      std::fprintf(err, "logstat: cannot open %s: %s (status %d)\n", where(), recmgr::status_text(st), st);
    return false;
  }
  uint8_t stat[data::kSpecSize] = {};
  len = sizeof stat;
  st = data::BTRV(data::B_STAT, pos, stat, &len, key, 0);
  int reclen = stat[0] | stat[1] << 8;
  if (st != 0 || reclen != logbook::kRecordLength) {
    if (st != 0)
      std::fprintf(err, "logstat: cannot read the layout of %s: %s (status %d)\n", where(),
                   recmgr::status_text(st), st);
    else
      std::fprintf(err, "logstat: %s is not a contact log (records of %d bytes, not %d)\n", where(),
                   reclen, logbook::kRecordLength);
    uint16_t n = 0;
    data::BTRV(data::B_CLOSE, pos, nullptr, &n, nullptr, 0);
    return false;
  }
  logbook::ContactRecord rec;
  auto get = [&](int op) {
    uint16_t n = logbook::kRecordLength;
    return data::BTRV(op, pos, &rec, &n, key, 0);
  };
  auto batch = [&](int op) {
    uint16_t n = 0;
    return data::BTRV(op, pos, nullptr, &n, nullptr, 0);
  };
  bool batched = batch(data::B_BEGIN_TRANS) == 0;
  long in_batch = 0;
  for (st = get(data::B_GET_FIRST); st == 0; st = get(data::B_GET_NEXT)) {
    if (batched && ++in_batch == kReadBatch) {
      in_batch = 0;
      batch(data::B_END_TRANS);
      batched = batch(data::B_BEGIN_TRANS) == 0;
    }
    each(rec);
  }
  if (batched) batch(data::B_END_TRANS);
  uint16_t n = 0;
  data::BTRV(data::B_CLOSE, pos, nullptr, &n, nullptr, 0);
  if (st != recmgr::S_END) {
    std::fprintf(err, "logstat: reading %s: %s (status %d)\n", where(), recmgr::status_text(st), st);
    return false;
  }
  return true;
}

}  // namespace logstat
