/*
 * Opens, creates, reads and extends one contact log through data::BTRV, where an operation code
 * picks the action and a status of 0 means success. A successful open leaves its state in pos_,
 * which the later record, batch and close calls pass on, so open comes first. get, insert,
 * begin_batch and end_batch hand the raw status back to the caller, while open prints its own
 * message and returns false.
 */
#include "programs/logadif/log.h"

#include <cstdlib>
#include <cstring>

#include "framework/data/datafile.h"
#include "platform/settings.h"
#include "recmgr/recmgr.h"

namespace logadif {

namespace {

constexpr const char* kPath = "QLOG.DAT";

// An unset and an empty setting both count as local. Only the wording of where() depends on this;
// open_existing passes kPath either way.
bool on_server() {
  const char* s = platform::setting("QLOG_SERVER");
  return s && *s;
}

}  // namespace

const char* Log::where() const { return on_server() ? "the server log QLOG.DAT" : kPath; }

// The open takes the file definition the programs create the log with, as
// the data-file layer's does, so that a log of an earlier build gets the
// key types this one orders by.
int Log::open_existing(uint8_t* spec) {
  char name[16];
  std::snprintf(name, sizeof name, "%s", kPath);
  uint16_t len = data::kSpecSize;
  int st = data::BTRV(data::B_OPEN, pos_, spec, &len, name, 0);
  open_ = st == 0;
  return st;
}

bool Log::open(bool create, std::FILE* err) {
  uint8_t spec[data::kSpecSize];
  int st = data::df_make_spec(logbook::kRecordLength, logbook::kLogKeys, spec);
  if (st == 0) st = open_existing(spec);
  // Creates only when the file is missing, so any other failure leaves an existing log alone.
  // B_CREATE gets no position block, hence the second open.
  if (st == recmgr::S_NO_FILE && create) {
    char name[16];
    std::snprintf(name, sizeof name, "%s", kPath);
    uint16_t len = data::kSpecSize;
    st = data::BTRV(data::B_CREATE, nullptr, spec, &len, name, 0);
    // 59: another station made it first.
    if (st == 0 || st == recmgr::S_FILE_EXISTS) st = open_existing(spec);
  }
  if (st != 0) {
    if (st == recmgr::S_NO_FILE)
      std::fprintf(err, "logadif: there is no log here: %s is missing\n", where());
    else
      std::fprintf(err, "logadif: cannot open %s: %s (status %d)\n", where(),
                   recmgr::status_text(st), st);
    return false;
  }
  uint8_t stat[data::kSpecSize] = {};
  uint16_t len = sizeof stat;
  st = data::BTRV(data::B_STAT, pos_, stat, &len, key_, 0);
  // Low byte first: bytes 44 and 1 give 44 + 256 = 300.
  int reclen = stat[0] | stat[1] << 8;
  if (st != 0 || reclen != logbook::kRecordLength) {
    if (st != 0)
      std::fprintf(err, "logadif: cannot read the layout of %s: %s (status %d)\n", where(),
                   recmgr::status_text(st), st);
    else
      std::fprintf(err, "logadif: %s is not a contact log (records of %d bytes, not %d)\n", where(),
                   reclen, logbook::kRecordLength);
    // The file is already open here, so a failed check has to close it.
    close();
    return false;
  }
  return true;
}

void Log::close() {
  uint16_t len = 0;
  if (open_) data::BTRV(data::B_CLOSE, pos_, nullptr, &len, nullptr, 0);
  open_ = false;
}

// Without key_buf the shared key_ is used, which insert passes too.
int Log::get(int op, logbook::ContactRecord& rec, int key, void* key_buf) {
  uint16_t len = logbook::kRecordLength;
  return data::BTRV(op, pos_, &rec, &len, key_buf ? key_buf : key_, key);
}

int Log::insert(const logbook::ContactRecord& rec) {
  uint16_t len = logbook::kRecordLength;
  return data::BTRV(data::B_INSERT, pos_, const_cast<logbook::ContactRecord*>(&rec), &len, key_, 0);
}

int Log::begin_batch() {
  uint16_t len = 0;
  return data::BTRV(data::B_BEGIN_TRANS, pos_, nullptr, &len, nullptr, 0);
}

int Log::end_batch() {
  uint16_t len = 0;
  return data::BTRV(data::B_END_TRANS, pos_, nullptr, &len, nullptr, 0);
}

void Log::abort_batch() {
  uint16_t len = 0;
  data::BTRV(data::B_ABORT_TRANS, pos_, nullptr, &len, nullptr, 0);
}

}  // namespace logadif
