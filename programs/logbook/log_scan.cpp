#include "programs/logbook/log_scan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "framework/data/btrv.h"
#include "framework/data/datafile.h"
#include "recmgr/recmgr.h"

namespace logbook {

namespace {

constexpr long kReadBatch = 1000;

std::string status_reason(const char* doing, int st) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %s: %s (status %d)", doing, log_where(), recmgr::status_text(st), st);
  return buf;
}

}  // namespace

const char* log_where() {
  const char* s = std::getenv("QLOG_SERVER");
  return s && *s ? "the server log QLOG.DAT" : "QLOG.DAT";
}

ScanStatus scan_log(int32_t after, const std::function<bool(const ContactRecord&)>& each,
                    std::string& error) {
  if (after == INT32_MAX) return ScanStatus::Done;  // no number is above it
  uint8_t pos[data::kPosBlockSize] = {};
  uint8_t key[256] = {};
  uint8_t spec[data::kSpecSize];
  char name[16];
  std::snprintf(name, sizeof name, "%s", "QLOG.DAT");
  uint16_t len = data::kSpecSize;
  int st = data::df_make_spec(kRecordLength, kLogKeys, spec);
  if (st == 0) st = data::BTRV(data::B_OPEN, pos, spec, &len, name, 0);
  if (st != 0) {
    if (st == recmgr::S_NO_FILE) {
      error = std::string("there is no log here: ") + log_where() + " is missing";
      return ScanStatus::NoLog;
    }
    error = status_reason("cannot open", st);
    return ScanStatus::Failed;
  }
  auto close = [&] {
    uint16_t n = 0;
    data::BTRV(data::B_CLOSE, pos, nullptr, &n, nullptr, 0);
  };
  uint8_t stat[data::kSpecSize] = {};
  len = sizeof stat;
  st = data::BTRV(data::B_STAT, pos, stat, &len, key, 0);
  int reclen = stat[0] | stat[1] << 8;
  if (st != 0 || reclen != kRecordLength) {
    if (st != 0) {
      error = status_reason("cannot read the layout of", st);
    } else {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s is not a contact log (records of %d bytes, not %d)", log_where(),
                    reclen, kRecordLength);
      error = buf;
    }
    close();
    return ScanStatus::Failed;
  }

  ContactRecord rec;
  auto get = [&](int op) {
    uint16_t n = kRecordLength;
    return data::BTRV(op, pos, &rec, &n, key, 0);
  };
  auto batch = [&](int op) {
    uint16_t n = 0;
    return data::BTRV(op, pos, nullptr, &n, nullptr, 0);
  };
  bool batched = batch(data::B_BEGIN_TRANS) == 0;
  long in_batch = 0;
  int32_t from = after + 1;
  for (int i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(static_cast<uint32_t>(from) >> (8 * i));
  bool stopped = false;
  for (st = after > 0 ? get(data::B_GET_GE) : get(data::B_GET_FIRST); st == 0; st = get(data::B_GET_NEXT)) {
    if (batched && ++in_batch == kReadBatch) {
      in_batch = 0;
      batch(data::B_END_TRANS);
      batched = batch(data::B_BEGIN_TRANS) == 0;
    }
    if (!each(rec)) {
      stopped = true;
      break;
    }
  }
  if (batched) batch(data::B_END_TRANS);
  close();
  if (!stopped && st != recmgr::S_END) {
    error = status_reason("reading", st);
    return ScanStatus::Failed;
  }
  return ScanStatus::Done;
}

}  // namespace logbook
