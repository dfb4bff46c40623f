// SPDX-License-Identifier: MIT
// Backup and check of a local log (layout: docs/recmgr.md). Both read the
// log through a connection of their own that never writes it, not even the
// checkpoint SQLite makes when the last connection closes: so, like a get,
// they need not take the log's write lock, and stations' writes never wait
// for them.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recmgr/keys.h"
#include "recmgr/sqlite_maintenance.h"
#include "recmgr/sqlite_storage.h"

namespace recmgr {

namespace {

// A read-only use of a log: its connection and its lock file.
class Reader {
 public:
  ~Reader() {
    if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  // Opens the log and starts one read transaction: everything read after
  // this is the log as it stood at that moment.
  // extra, when given, gets what the schema holds that is not the log's;
  // without it such a log is refused.
  Res open(const std::string& path, std::string* why, std::vector<std::string>* extra = nullptr) {
    if (Res r = network_check(path); r != Res::Ok) return r;
    if (Res r = check_log_header(path); r != Res::Ok) {
      if (r == Res::Error && why) *why = os_cause(errno, path);
      return r;
    }
    path_ = path;
    std::string read_only;
    if (Res r = connect_log(path, &db_, read_only); r != Res::Ok) {
      return r == Res::Error ? fail(why) : r;
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    double w = lock_wait_seconds();
    sqlite3_busy_timeout(db_, w < 0 ? INT32_MAX : w < 1 ? 1000 : int(w * 1000));
    int64_t app = 0, version = 0;
    if (!single("PRAGMA application_id", app) || !single("PRAGMA user_version", version))
      return sqlite3_system_errno(db_) != 0 ? fail(why) : Res::NotLog;  // no file, or no log
    if (app != kApplicationId || !known_format(version))
      return Res::NotLog;
    int64_t n = 0;
    bool ok = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              single("SELECT count(*) FROM meta", n);
    if (!ok) return Res::NotLog;
    // With a usable file definition the log's own tables and indexes are
    // checked against it too.
    FileDef def;
    bool have_def = false;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT spec FROM meta WHERE id = 1", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW && sqlite3_column_bytes(s, 0) == kSpecBytes)
      have_def = parse_spec(static_cast<const uint8_t*>(sqlite3_column_blob(s, 0)), kSpecBytes, def) == 0;
    sqlite3_finalize(s);
    std::vector<std::string> own;
    if (Res r = foreign_objects(db_, have_def ? &def.layout : nullptr, extra ? *extra : own); r != Res::Ok)
      return r;
    return own.empty() ? Res::Ok : Res::ForeignSchema;
  }

  bool single(const char* sql, int64_t& out) {
    sqlite3_stmt* s = nullptr;
    bool ok = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK &&
              sqlite3_step(s) == SQLITE_ROW;
    if (ok) out = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return ok;
  }

  Res fail(std::string* why) {
    if (why) *why = db_ ? sqlite_cause(db_, path_) : "out of memory";
    return Res::Error;
  }

  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace

Res backup_sqlite_log(const std::string& from, const std::string& to, long* records,
                      std::string* why) {
  Reader src;
  if (Res r = src.open(from, why); r != Res::Ok) return r;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return Res::Exists;
  int64_t n = 0;
  if (!src.single("SELECT count(*) FROM records", n)) return src.fail(why);
  // The pages are read in place rather than one read call each.
  sqlite3_exec(src.db(), "PRAGMA mmap_size = 2147418112", nullptr, nullptr, nullptr);

  // Built apart and linked, as a new log is. No one may read the copy,
  // not even while it is written, who may not read the log.
  struct stat log_st;
  NewLogFile made;
  if (!made.make(to, stat(from.c_str(), &log_st) == 0 ? log_st.st_mode & 0777 : 0600)) {
    size_t slash = to.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    if (why) *why = folder + ": " + std::strerror(errno);
    return Res::Error;
  }
  sqlite3* dst = nullptr;
  int rc = open_log_connection(made.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &dst, bulk_vfs());
  // No one sees the copy before it is whole, and a failure throws it away:
  // it is written without a journal or syncs of its own, then synced once
  // before it gets its name.
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(dst, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src.db(), "main");
    if (!b) {
      rc = sqlite3_errcode(dst);
    } else {
      rc = sqlite3_backup_step(b, -1);  // all pages, from the snapshot taken at open
      int fin = sqlite3_backup_finish(b);
      rc = rc == SQLITE_DONE ? fin : rc;
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(dst, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK && why) *why = dst ? sqlite_cause(dst, to) : "out of memory";
  sqlite3_close_v2(dst);
  Res r = rc == SQLITE_OK ? Res::Ok : Res::Error;
  if (r == Res::Ok) {
    r = made.place();
    if (r == Res::Error && why) *why = std::strerror(errno);
  }
  if (r == Res::Ok && records) *records = long(n);
  return r;
}

namespace {

// A key value in words: numbers as numbers, texts with odd bytes escaped.
std::string show_bytes(const uint8_t* p, int n) {
  std::string out = "\"";
  for (int i = 0; i < n && out.size() < 60; i++) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
      out += char(p[i]);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
      out += hex;
    }
  }
  return out + "\"";
}

std::string show_value(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_INTEGER) return std::to_string(sqlite3_column_int64(s, col));
  if (sqlite3_column_type(s, col) != SQLITE_BLOB) return "a value of the wrong type";
  return show_bytes(static_cast<const uint8_t*>(sqlite3_column_blob(s, col)), sqlite3_column_bytes(s, col));
}

std::string show_value(const KeyValue& v) {
  return v.kind == KeyKind::Int ? std::to_string(v.i) : show_bytes(v.bytes, v.len);
}

// True when the stored column holds exactly the encoded value.
bool same_value(sqlite3_stmt* s, int col, const KeyValue& v) {
  if (v.kind == KeyKind::Int)
    return sqlite3_column_type(s, col) == SQLITE_INTEGER && sqlite3_column_int64(s, col) == v.i;
  return sqlite3_column_type(s, col) == SQLITE_BLOB && sqlite3_column_bytes(s, col) == v.len &&
         std::memcmp(sqlite3_column_blob(s, col), v.bytes, v.len) == 0;
}

class Checker {
 public:
  Checker(sqlite3* db, CheckResult& out, VariableCheck sound) : db_(db), out_(out), sound_(sound) {}

  void fault(const std::string& text) {
    if (out_.faults.size() < size_t(kMaxFaultTexts)) out_.faults.push_back(text);
    out_.fault_count++;
  }

  // A statement that failed is a fault too: a damaged file often shows so.
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      fault(std::string("cannot read the log: ") + sqlite3_errmsg(db_));
      sqlite3_finalize(s);
      return nullptr;
    }
    return s;
  }
  bool done(sqlite3_stmt* s, int rc) {
    if (rc != SQLITE_DONE) fault(std::string("cannot read the log: ") + sqlite3_errmsg(db_));
    sqlite3_finalize(s);
    return rc == SQLITE_DONE;
  }

  // True when SQLite finds the file sound: then every index holds exactly
  // the entries of the rows' columns, and what the index checks below would
  // look for again is known already.
  bool storage() {
    sqlite3_stmt* s = prepare("PRAGMA integrity_check(" + std::to_string(kMaxFaultTexts) + ")");
    if (!s) return false;
    int rc;
    bool sound = true;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      if (t && std::strcmp(t, "ok") != 0) {
        fault(std::string("storage: ") + t);
        sound = false;
      }
    }
    return done(s, rc) && sound;
  }

  // Whether the key's index is unique on exactly its own columns: then a
  // sound file cannot hold a value (or a value and sequence) twice.
  bool unique_index(int key, bool unique_key) {
    std::string K = "k" + std::to_string(key), name = "records_" + K;
    sqlite3_stmt* s = prepare("SELECT (SELECT \"unique\" FROM pragma_index_list('records') WHERE name = '" + name +
                              "'), (SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info('" +
                              name + "') ORDER BY seqno))");
    if (!s) return false;
    bool ok = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 1 &&
              sqlite3_column_type(s, 1) == SQLITE_TEXT &&
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) ==
                  (unique_key ? K : K + ",s" + std::to_string(key));
    sqlite3_finalize(s);
    return ok;
  }

  bool spec(FileDef& def) {
    sqlite3_stmt* s = prepare("SELECT spec FROM meta WHERE id = 1");
    if (!s) return false;
    bool ok = false;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_bytes(s, 0) == kSpecBytes) {
      int st = parse_spec(static_cast<const uint8_t*>(sqlite3_column_blob(s, 0)), kSpecBytes, def);
      if (st != 0) fault("the file definition is unusable (status " + std::to_string(st) + ")");
      ok = st == 0;
    } else {
      fault("the file definition is missing");
    }
    sqlite3_finalize(s);
    return ok;
  }

  // Every record by itself (no index): its key columns against its bytes,
  // and its index entries found by those columns.
  void records(const FileDef& def, bool sound) {
    const int n = def.layout.key_count;
    std::string cols = "id, rec";
    for (int k = 0; k < n; k++) cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
    const int var_col = 2 + 2 * n;
    bool with_variable = false;
    if (sqlite3_stmt* v = prepare("SELECT count(*) FROM pragma_table_info('records') WHERE name = 'var'")) {
      with_variable = sqlite3_step(v) == SQLITE_ROW && sqlite3_column_int(v, 0) == 1;
      sqlite3_finalize(v);
    }
    cols += with_variable ? ", var" : ", x''";
    sqlite3_stmt* all = prepare("SELECT " + cols + " FROM records NOT INDEXED ORDER BY id");
    if (!all) return;
    std::vector<sqlite3_stmt*> entry(n, nullptr);
    for (int k = 0; k < n && !sound; k++) {
      std::string K = "k" + std::to_string(k), S = "s" + std::to_string(k);
      std::string where = def.layout.keys[k].unique ? K + " = ?1" : K + " = ?1 AND " + S + " = ?2";
      entry[k] = prepare("SELECT count(*) FROM records INDEXED BY records_" + K + " WHERE " + where +
                         " AND id = ?3");
    }
    int rc;
    uint8_t raw[kMaxKeyBytes];
    KeyValue want;
    while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
      out_.records++;
      const int64_t id = sqlite3_column_int64(all, 0);
      const std::string which = "record " + std::to_string(id);
      if (sqlite3_column_type(all, 1) != SQLITE_BLOB ||
          sqlite3_column_bytes(all, 1) != def.layout.record_length) {
        fault(which + ": not " + std::to_string(def.layout.record_length) + " bytes long");
        continue;
      }
      // Record and variable part must fit one data buffer.
      if (sqlite3_column_type(all, var_col) != SQLITE_BLOB)
        fault(which + ": its variable part is not a byte string");
      else if (sqlite3_column_bytes(all, var_col) > 65535 - def.layout.record_length)
        fault(which + ": its variable part is " + std::to_string(sqlite3_column_bytes(all, var_col)) +
              " bytes long, more than a data buffer holds");
      else if (sound_ && !sound_(static_cast<const uint8_t*>(sqlite3_column_blob(all, var_col)),
                                 size_t(sqlite3_column_bytes(all, var_col))))
        fault(which + ": its variable part is damaged");
      const auto* rec = static_cast<const uint8_t*>(sqlite3_column_blob(all, 1));
      for (int k = 0; k < n; k++) {
        const int kc = 2 + 2 * k, sc = 3 + 2 * k;
        copy_key(def, k, rec, raw);
        encode_key(def, k, raw, want);
        if (!same_value(all, kc, want))
          fault(which + ", key " + std::to_string(k) + ": the key column holds " + show_value(all, kc) +
                ", the record " + show_value(want));
        sqlite3_stmt* e = entry[k];
        if (!e) continue;
        sqlite3_bind_value(e, 1, sqlite3_column_value(all, kc));
        sqlite3_bind_value(e, 2, sqlite3_column_value(all, sc));
        sqlite3_bind_int64(e, 3, id);
        int64_t found = sqlite3_step(e) == SQLITE_ROW ? sqlite3_column_int64(e, 0) : -1;
        sqlite3_reset(e);
        if (found != 1)
          fault(which + ", key " + std::to_string(k) + ": " +
                (found == 0 ? std::string("no entry in the key's index")
                            : found < 0 ? std::string("its index cannot be read: ") + sqlite3_errmsg(db_)
                                        : std::to_string(found) + " entries in the key's index"));
      }
    }
    done(all, rc);
    for (sqlite3_stmt* e : entry) sqlite3_finalize(e);
  }

  // Per key: as many index entries as records, and no value (unique keys)
  // or value and sequence (the others) twice.
  void keys(const FileDef& def, bool sound) {
    for (int k = 0; k < def.layout.key_count; k++) {
      std::string K = "k" + std::to_string(k), S = "s" + std::to_string(k);
      bool unique = def.layout.keys[k].unique;
      if (sound && unique_index(k, unique)) continue;
      int64_t entries = -1;
      // Counting a column the index holds makes SQLite walk the index itself.
      if (sqlite3_stmt* s = prepare("SELECT count(" + K + ") FROM records INDEXED BY records_" + K)) {
        if (sqlite3_step(s) == SQLITE_ROW) entries = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
      }
      if (entries >= 0 && entries != out_.records)
        fault("key " + std::to_string(k) + ": its index has " + std::to_string(entries) +
              " entries for " + std::to_string(out_.records) + " records");
      std::string group = unique ? K : K + ", " + S;
      sqlite3_stmt* s = prepare("SELECT " + K + ", count(*) FROM records NOT INDEXED GROUP BY " + group +
                                " HAVING count(*) > 1");
      if (!s) continue;
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        fault("key " + std::to_string(k) + (unique ? " (unique)" : "") + ": " +
              std::to_string(sqlite3_column_int64(s, 1)) + " records hold " +
              (unique ? "the value " : "the same sequence number with the value ") + show_value(s, 0));
      done(s, rc);
    }
  }

  // New rows and sequence numbers come from next_seq: it must be above all in use.
  void counter(const FileDef& def) {
    std::string highest = "SELECT max(max(id";
    for (int k = 0; k < def.layout.key_count; k++) highest += ", s" + std::to_string(k);
    highest += ")), (SELECT next_seq FROM meta WHERE id = 1) FROM records NOT INDEXED";
    sqlite3_stmt* s = prepare(highest);
    if (!s) return;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER &&
        sqlite3_column_int64(s, 0) >= sqlite3_column_int64(s, 1))
      fault("the next row number " + std::to_string(sqlite3_column_int64(s, 1)) +
            " is not above the highest in use, " + std::to_string(sqlite3_column_int64(s, 0)));
    sqlite3_finalize(s);
  }

 private:
  sqlite3* db_;
  CheckResult& out_;
  VariableCheck sound_;
};

}  // namespace

Res check_sqlite_log(const std::string& path, CheckResult& out, std::string* why, VariableCheck variable_sound) {
  out = CheckResult{};
  Reader log;
  std::vector<std::string> extra;
  if (Res r = log.open(path, why, &extra); r != Res::Ok) return r;
  Checker c(log.db(), out, variable_sound);
  for (const std::string& e : extra) c.fault("schema: " + e);
  const bool sound = c.storage();
  FileDef def;
  if (!c.spec(def)) return Res::Ok;
  out.keys = def.layout.key_count;
  c.records(def, sound);
  c.keys(def, sound);
  c.counter(def);
  return Res::Ok;
}

}  // namespace recmgr
