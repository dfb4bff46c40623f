// SPDX-License-Identifier: MIT
#include "tests/support/logcheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/data/btrv.h"
#include "recmgr/keys.h"
#include "recmgr/sqlite_maintenance.h"
#include "recmgr/recmgr.h"

namespace qlogtest {

namespace {

// The file itself: SQLite's integrity check and the storage's own (as
// logcopy --check runs them).
std::string sqlite_check(const std::string& path) {
  recmgr::CheckResult c;
  std::string why;
  if (recmgr::check_sqlite_log(path, c, &why) != recmgr::Res::Ok) return "the check could not run: " + why;
  std::string problem;
  // Joins all faults into one text, each ended by "; "; without faults it stays empty, which
  // LogCheck::ok() reads as sound.
  for (const auto& f : c.faults) problem += f + "; ";
  return problem;
}

// Compares the whole record in memory, padding included, so a difference in any byte counts even
// if the fields look equal.
bool same_bytes(const qso::ContactRecord& a, const qso::ContactRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

LogCheck check_log(const std::string& path) {
  LogCheck out;
  const char* server = std::getenv("QLOG_SERVER");
  // An empty QLOG_SERVER counts as unset. A local file that fails its own check is not opened for
  // the key walk.
  if (!(server && *server)) {
    out.problem = sqlite_check(path);
    if (!out.ok()) return out;
  }
  uint8_t pb[data::kPosBlockSize] = {};
  uint16_t len = 0;
  std::string p = path;
  int st = data::BTRV(data::B_OPEN, pb, nullptr, &len, p.data(), 0);
  if (st != 0) {
    // The problem text is set in this case too, so ok() is false; a caller that accepts a missing
    // log has to look at never_created.
    out.never_created = st == recmgr::S_NO_FILE;
    out.problem = "open gives status " + std::to_string(st);
    return out;
  }
  char msg[160];
  // The keys as the log's own file definition describes them, for their order.
  std::vector<uint8_t> spec(data::kSpecSize);
  recmgr::FileDef def;
  uint8_t stat_key[256];
  len = data::kSpecSize;
  if ((st = data::BTRV(data::B_STAT, pb, spec.data(), &len, stat_key, 0)) != 0 ||
      recmgr::parse_spec(spec.data(), data::kSpecSize, def) != 0) {
    // Also reached when the status call succeeds but its answer does not parse; the text then
    // shows status 0.
    out.problem = "no usable file definition (status " + std::to_string(st) + ")";
    len = 0;
    data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
    return out;
  }
  std::vector<qso::ContactRecord> by_number;
  for (int k = 0; k < def.layout.key_count && out.ok(); ++k) {
    std::vector<qso::ContactRecord> got;
    qso::ContactRecord r{};
    uint8_t key[256] = {}, raw[256];
    recmgr::KeyValue last, value;
    // BTRV takes the buffer size in len and may change it, so it is set again before each further
    // read.
    len = sizeof r;
    for (st = data::BTRV(data::B_GET_FIRST, pb, &r, &len, key, k); st == 0;
         st = data::BTRV(data::B_GET_NEXT, pb, &r, &len, key, k)) {
      // Derives the key afresh from the record just read. raw is compared with the key buffer the
      // call returned, while the encoded value serves for the order check.
      recmgr::copy_key(def, k, reinterpret_cast<const uint8_t*>(&r), raw);
      recmgr::encode_key(def, k, raw, value);
      if (std::memcmp(key, raw, def.keys[k].length) != 0) {
        std::snprintf(msg, sizeof msg, "key %d of contact %d: key buffer differs from the record", k + 1,
                      int(r.contactno));
        out.problem = msg;
        break;
      }
      // Equal neighbours pass, since a key may hold duplicates; only a step down in value is a
      // fault.
      if (!got.empty() && recmgr::compare_keys(last, value) > 0) {
        std::snprintf(msg, sizeof msg, "key %d: contact %d comes after one with a higher value", k + 1,
                      int(r.contactno));
        out.problem = msg;
        break;
      }
      got.push_back(r);
      last = value;
      len = sizeof r;
    }
    // Any nonzero status stops the walk, but only 9, the end of the records, is a regular finish.
    if (out.ok() && st != 9) {
      std::snprintf(msg, sizeof msg, "walk of key %d ends with status %d", k + 1, st);
      out.problem = msg;
    }
    if (!out.ok()) break;
    // Each key yields its own order; sorting by contact number makes the lists comparable one by
    // one.
    std::stable_sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.contactno < b.contactno; });
    if (k == 0) {
      // The first key's records are the reference for the other keys. If its walk fails, the loop
      // ends before this line and the returned records stay empty.
      by_number = got;
      // Duplicates are adjacent after the sort. With several of them, the message names the last
      // one found, and the problem ends the loop over the keys.
      for (size_t i = 1; i < got.size(); ++i)
        if (got[i].contactno == got[i - 1].contactno) {
          std::snprintf(msg, sizeof msg, "contact number %d twice", int(got[i].contactno));
          out.problem = msg;
        }
    } else if (got.size() != by_number.size() ||
               !std::equal(got.begin(), got.end(), by_number.begin(), same_bytes)) {
      std::snprintf(msg, sizeof msg, "key %d gives other records than key 1 (%zu against %zu)", k + 1,
                    got.size(), by_number.size());
      out.problem = msg;
    }
  }
  // Problems found in the walk arrive here as well, so the log is closed and the reference records
  // are returned along with the problem.
  len = 0;
  data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
  out.records = std::move(by_number);
  return out;
}

}  // namespace qlogtest
