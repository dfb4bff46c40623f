// The log as logadif sees it: QLOG.DAT of the current folder, or the log of
// that name on the server named by QLOG_SERVER, through the record manager.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "framework/data/btrv.h"
#include "programs/logbook/contact.h"

namespace logadif {

class Log {
 public:
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log() { close(); }

  // Opens the log, creating it when it is missing and create is set (with
  // the file definition the programs create it with). On failure the
  // reason is on err and the result is false.
  bool open(bool create, std::FILE* err);
  void close();
  // Where the log is, for messages: "QLOG.DAT" or "the server log QLOG.DAT".
  const char* where() const;

  // Gets without the record lock: an import or export never waits for a
  // contact another station is editing.
  int get(int op, logbook::ContactRecord& rec, int key, void* key_buf);
  // The same with the contact's kept fields (logbook/kept.h).
  int get(int op, logbook::ContactRecord& rec, std::string& kept, int key, void* key_buf);
  int insert(const logbook::ContactRecord& rec, std::string_view kept = {});
  int begin_batch();
  int end_batch();
  void abort_batch();

 private:
  int open_existing(uint8_t* spec);
  uint8_t pos_[data::kPosBlockSize] = {};
  uint8_t key_[256] = {};
  bool open_ = false;
  std::vector<uint8_t> buffer_;  // a record and its kept fields
};

}  // namespace logadif
