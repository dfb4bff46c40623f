// SPDX-License-Identifier: MIT
// SQLite storage: QLOG.DAT is an SQLite database in WAL mode; record locks
// and the write lock are OFD byte-range locks on QLOG.DAT.lck beside it.
// Layout: docs/recmgr.md.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/files.h"
#include "recmgr/sqlite_storage.h"
#include "recmgr/storage.h"

namespace recmgr {

namespace {

constexpr off_t kWriteLockByte = 0;
constexpr off_t kWaitingByte = 1;
constexpr off_t kRecordLockBase = off_t(1) << 32;
// WAL pages after which a commit checkpoints: SQLite's default for single
// writes, more for batches. The page cache is sized for bulk work; SQLite
// takes its pages only as they are used.
constexpr int kWalPages = 1000;
constexpr int kBulkWalPages = 16384;
constexpr int kCacheKiB = 65536;

// The write lock and SQLite's own locks are held for milliseconds; wait for
// them as long as for a record, but never less than a second.
double file_wait() {
  double w = lock_wait_seconds();
  return w < 0 ? -1 : w < 1 ? 1 : w;
}

void nap(long usec) {
  timespec ts{0, usec * 1000};
  nanosleep(&ts, nullptr);
}

// One byte-range lock through the open file description: true when taken.
bool try_lock(int fd, off_t at, bool take, bool shared = false) {
  struct flock fl = {};
  fl.l_type = !take ? F_UNLCK : shared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Polls rather than blocking so that the wait can be bounded.
bool wait_lock(int fd, off_t at, double wait_seconds) {
  if (try_lock(fd, at, true)) return true;
  if (wait_seconds == 0) return false;
  double deadline = now_seconds() + wait_seconds;
  long step = 1000;
  for (;;) {
    if (wait_seconds > 0 && now_seconds() >= deadline) return false;
    nap(step);
    if (step < 20000) step *= 2;
    if (try_lock(fd, at, true)) return true;
  }
}

// A writer that has to wait for the write lock says so with a shared lock
// on the waiting byte while it waits, so that a batch about to begin lets it
// go first: a station waits for at most the batch under way.
bool wait_write_lock(int fd, double wait_seconds) {
  if (try_lock(fd, kWriteLockByte, true)) return true;
  if (wait_seconds == 0) return false;
  bool announced = try_lock(fd, kWaitingByte, true, true);
  bool got = wait_lock(fd, kWriteLockByte, wait_seconds);
  if (announced) try_lock(fd, kWaitingByte, false);
  return got;
}

// A batch first waits (as long as a write would) until no writer is waiting.
bool batch_write_lock(int fd, double wait_seconds) {
  bool yielded = wait_lock(fd, kWaitingByte, wait_seconds);
  bool got = wait_lock(fd, kWriteLockByte, wait_seconds);
  if (yielded) try_lock(fd, kWaitingByte, false);
  return got;
}

// "k" + std::to_string(k), appended instead: GCC 12 warns falsely
// (-Wrestrict) on the concatenation once it is inlined.
std::string numbered(const char* name, int n) {
  std::string s = name;
  s += std::to_string(n);
  return s;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Res map_sqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return Res::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Res::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR: return Res::NotLog;
    case SQLITE_CONSTRAINT: return Res::Duplicate;
    case SQLITE_FULL: return Res::DiskFull;
    default: return Res::Error;
  }
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Looks at the file before SQLite does: SQLite would take an empty file for
// a new database and write to it, and a cut-off file only fails later.
Res denied(const std::string& file) {
  set_status_detail(file + ": " + std::strerror(errno));
  return Res::Denied;
}

Res check_header(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? Res::NoSuchFile : errno == EACCES ? denied(path) : Res::Error;
  if (!S_ISREG(st.st_mode)) return Res::NotLog;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? denied(path) : Res::Error;
  uint8_t h[100];
  ssize_t n = read(fd, h, sizeof h);
  close(fd);
  if (n != ssize_t(sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0) return Res::NotLog;
  uint32_t page = uint32_t(h[16]) << 8 | h[17];
  if (page == 1) page = 65536;
  uint32_t pages = be32(h + 28);
  bool size_valid = be32(h + 92) == be32(h + 24);
  struct stat wal;
  bool wal_pending = stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
  if (size_valid && !wal_pending && uint64_t(st.st_size) < uint64_t(pages) * page) return Res::NotLog;
  return Res::Ok;
}

// The SQL a create writes for the log's own tables and indexes. A key's
// column keeps the type it was made with (a converted date stays a BLOB).
const char* const kVariableColumn = "var BLOB NOT NULL DEFAULT x''";

const char* const kMetaSql =
    "CREATE TABLE meta (id INTEGER PRIMARY KEY CHECK (id = 1), spec BLOB NOT NULL,"
    " next_seq INTEGER NOT NULL) STRICT";

// The named counters (contest serials), one row each.
const char* const kCountersSql =
    "CREATE TABLE counters (name TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL,"
    " taken INTEGER NOT NULL) STRICT, WITHOUT ROWID";

bool records_sql_fits(const std::string& sql, int keys) {
  std::string rest = "CREATE TABLE records (id INTEGER PRIMARY KEY, rec BLOB NOT NULL";
  if (sql.compare(0, rest.size(), rest) != 0) return false;
  size_t at = rest.size();
  for (int k = 0; k < keys; k++) {
    bool fits = false;
    for (const char* type : {" INTEGER", " BLOB"}) {
      std::string col = ", " + numbered("k", k) + type + " NOT NULL, " + numbered("s", k) + " INTEGER NOT NULL";
      if (sql.compare(at, col.size(), col) == 0) {
        at += col.size();
        fits = true;
        break;
      }
    }
    if (!fits) return false;
  }
  // The variable part's column, as made or as the conversion adds it; an
  // earlier build's table has none.
  return sql.compare(at, std::string::npos, std::string(", ") + kVariableColumn + ") STRICT") == 0 ||
         sql.compare(at, std::string::npos, ") STRICT") == 0;
}

std::string index_sql(int k, bool unique) {
  std::string K = numbered("k", k);
  return "CREATE UNIQUE INDEX records_" + K + " ON records (" + (unique ? K : K + ", " + numbered("s", k)) + ")";
}

}  // namespace

std::string log_tables_sql(const Layout& layout) {
  std::string table = "CREATE TABLE records (id INTEGER PRIMARY KEY, rec BLOB NOT NULL";
  for (int k = 0; k < layout.key_count; k++)
    table += ", " + numbered("k", k) + (layout.keys[k].kind == KeyKind::Int ? " INTEGER" : " BLOB") +
             " NOT NULL, " + numbered("s", k) + " INTEGER NOT NULL";
  return std::string(kMetaSql) + "; " + kCountersSql + "; " + table + ", " + kVariableColumn + ") STRICT;";
}

std::string log_indexes_sql(const Layout& layout) {
  std::string indexes;
  for (int k = 0; k < layout.key_count; k++) indexes += index_sql(k, layout.keys[k].unique) + ";";
  return indexes;
}

Res sqlite_result(int rc) { return map_sqlite(rc); }

std::string sqlite_cause(sqlite3* db, const std::string& path) {
  std::string why = os_cause(sqlite3_system_errno(db), path);
  return why.empty() ? sqlite3_errmsg(db) : why;
}

void bind_key(sqlite3_stmt* s, int at, const KeyValue& v) {
  if (v.kind == KeyKind::Int) sqlite3_bind_int64(s, at, v.i);
  else sqlite3_bind_blob(s, at, v.bytes, v.len, SQLITE_STATIC);
}

void bind_variable_part(sqlite3_stmt* s, int at, const Row& row) {
  if (row.variable_length == 0) sqlite3_bind_zeroblob(s, at, 0);
  else sqlite3_bind_blob64(s, at, row.variable, row.variable_length, SQLITE_STATIC);
}

namespace {

// The index of get equal by several keys, and how it is made.
std::string equal_index_name(const std::vector<int>& keys) {
  std::string name = "records";
  for (int k : keys) name += numbered("_k", k);
  return name;
}

std::string equal_index_sql(const std::vector<int>& keys) {
  std::string cols;
  for (size_t i = 0; i < keys.size(); ++i) cols += (i ? ", " : "") + numbered("k", keys[i]);
  return "CREATE INDEX " + equal_index_name(keys) + " ON records (" + cols + ")";
}

// The keys of an index name records_kA_kB... of two to four keys, or none.
std::vector<int> equal_index_keys(const std::string& name) {
  std::vector<int> keys;
  if (name.compare(0, 8, "records_") != 0) return {};
  size_t at = 7;
  while (at < name.size()) {
    if (name.compare(at, 2, "_k") != 0 || keys.size() == 4) return {};
    at += 2;
    size_t end = at;
    while (end < name.size() && end - at < 2 && name[end] >= '0' && name[end] <= '9') end++;
    if (end == at || (end < name.size() && name[end] != '_') || (name[at] == '0' && end - at > 1)) return {};
    keys.push_back(std::stoi(name.substr(at, end - at)));
    at = end;
  }
  if (keys.size() < 2) return {};
  return keys;
}

// The key number of an index name records_kN, or -1.
int index_key(const std::string& name) {
  if (name.compare(0, 9, "records_k") != 0 || name.size() == 9 || name.size() > 12) return -1;
  int k = 0;
  for (size_t i = 9; i < name.size(); i++) {
    if (name[i] < '0' || name[i] > '9' || (i == 9 && name[i] == '0' && name.size() > 10)) return -1;
    k = k * 10 + (name[i] - '0');
  }
  return k < kMaxKeys ? k : -1;
}

// Why this user cannot write the log here, in words ("" when it can): the
// log itself, a file beside it that is there, or the folder where one must
// be made (a read-only folder or medium, another user's files).
std::string write_denied(const std::string& path) {
  auto why = [](const std::string& file) { return file + ": " + std::strerror(errno); };
  if (access(path.c_str(), W_OK) != 0) return why(path);
  bool missing = false;
  for (const char* ext : {"-wal", "-shm", ".lck"}) {
    const std::string f = path + ext;
    struct stat st;
    if (lstat(f.c_str(), &st) != 0) missing = true;
    else if (access(f.c_str(), R_OK | W_OK) != 0) return why(f);
  }
  if (missing && access(dir_of(path).c_str(), W_OK | X_OK) != 0) return why(dir_of(path));
  return "";
}

std::string uri_path(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { finalize(); }
  void finalize() {
    sqlite3_finalize(s_);
    s_ = nullptr;
  }
  int prepare(sqlite3* db, const std::string& sql) {
    finalize();
    return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
  }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Resets the statement however the caller leaves.
struct Use {
  explicit Use(sqlite3_stmt* s) : s(s) {}
  ~Use() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  sqlite3_stmt* s;
};

constexpr int kSeekOps = 6;
constexpr int kRunOps = 4;  // First, Last, After, Before

class SqliteStorage final : public Storage {
 public:
  ~SqliteStorage() override {
    if (tx_ != Tx::None) rollback();
    // Statements first: a connection with live statements closes late.
    for (auto& k : seek_)
      for (auto& st : k) st.finalize();
    for (auto& k : seek_id_)
      for (auto& st : k) st.finalize();
    for (auto& st : count_) st.finalize();
    for (auto& k : run_)
      for (auto& st : k) st.finalize();
    for (auto& st : highest_) st.finalize();
    take_.finalize();
    equal_.clear();
    for (Stmt* st : {&read_, &insert_, &update_, &remove_, &begin_, &commit_, &rollback_, &counter_,
                     &seq_read_, &seq_write_})
      st->finalize();
    if (db_) {
      // The last connection to close checkpoints: that too is a write. One
      // that ran batches checkpoints what they left in the WAL in any case.
      bool locked = read_only_.empty() && lock_fd_ >= 0 && wait_write_lock(lock_fd_, file_wait());
      if (locked && batches_) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      sqlite3_close_v2(db_);
      if (locked) try_lock(lock_fd_, kWriteLockByte, false);
    }
    if (lock_fd_ >= 0) close(lock_fd_);  // drops every record lock of this open file
  }

  Res open(const std::string& path) {
    path_ = path;
    Res r = check_header(path);
    if (r != Res::Ok) {
      if (r == Res::Error) sys_errno_ = errno;
      return r;
    }
    if ((r = connect_log(path, &db_, read_only_)) != Res::Ok) {
      if (r == Res::Error && db_) sys_errno_ = sqlite3_system_errno(db_);
      return r;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, file_wait() < 0 ? INT32_MAX : int(file_wait() * 1000));
    int64_t app = 0;
    r = single_int("PRAGMA application_id", app);
    if (r != Res::Ok) return r;
    if (app != kApplicationId) return Res::NotLog;
    int64_t version = 0;
    if ((r = single_int("PRAGMA user_version", version)) != Res::Ok) return r;
    if (!known_format(version)) return Res::NotLog;
    if ((r = refuse_foreign(nullptr)) != Res::Ok) return r;
    // Only a log gets a lock file beside it. Read only, it is only looked
    // at: a reader takes no record lock, as no write can follow.
    if (read_only_.empty()) {
      lock_fd_ = ::open((path + ".lck").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (lock_fd_ < 0) {
        if (errno == EACCES) return denied(path + ".lck");
        sys_errno_ = errno;
        path_ += ".lck";  // the file that failed
        return Res::Error;
      }
      share_like_log(path, lock_fd_);
    } else {
      lock_fd_ = ::open((path + ".lck").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if ((r = exec("PRAGMA synchronous = FULL")) != Res::Ok) return r;
    if ((r = exec(("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str())) != Res::Ok) return r;
    r = load_spec();
    spec_at_open_ = spec_;
    // SQLite has made its WAL files by now (a read-only open too, where it
    // may): the group the log is shared with must be able to use them.
    for (const char* ext : {"-wal", "-shm"}) share_like_log(path, -1, path + ext);
    return r;
  }

  const std::vector<uint8_t>& spec() const override { return spec_; }

  std::string cause(bool io_error) const override {
    int err = sys_errno_ != 0 ? sys_errno_ : db_ ? sqlite3_system_errno(db_) : 0;
    if (err != 0) return os_cause(err, path_);
    if (!io_error) return {};
    // A log the process may not write is opened for reading by SQLite:
    // only the first write fails, with no system error; nor is there one
    // for a -wal file it may not make.
    if (::access(path_.c_str(), W_OK) != 0) return os_cause(errno, path_);
    return os_cause(ENOENT, path_);
  }

  Res attach(const Layout& layout) override {
    layout_ = layout;
    int n = layout.key_count;
    if (Res r = refuse_foreign(&layout); r != Res::Ok) return r;
    // The table must have exactly the columns this layout needs.
    if (Res r = variable_column(n); r != Res::Ok) return r;
    if (Res r = counters_table(); r != Res::Ok) return r;
    const std::string var = has_variable_ ? "var" : "x''";
    std::string sel_seqs;
    for (int k = 0; k < n; k++) sel_seqs += numbered(", s", k);
    for (int k = 0; k < n; k++) {
      std::string K = numbered("k", k), S = numbered("s", k);
      std::string head = "SELECT id, " + S + ", rec, " + var + " FROM records ";
      std::string up = " ORDER BY " + K + ", " + S + " LIMIT 1";
      std::string down = " ORDER BY " + K + " DESC, " + S + " DESC LIMIT 1";
      const std::string sql[kSeekOps] = {
          head + up.substr(1),
          head + down.substr(1),
          head + "WHERE (" + K + ", " + S + ") > (?1, ?2)" + up,
          head + "WHERE (" + K + ", " + S + ") < (?1, ?2)" + down,
          head + "WHERE " + K + " = ?1" + up,
          head + "WHERE " + K + " >= ?1" + up,
      };
      // Without the record the seek reads the index alone.
      const std::string id_head = "SELECT id, " + S + " FROM records ";
      for (int op = 0; op < kSeekOps; op++) {
        if (int rc = seek_[k][op].prepare(db_, sql[op]); rc != SQLITE_OK) return map_sqlite(rc);
        std::string ids = id_head + sql[op].substr(head.size());
        if (int rc = seek_id_[k][op].prepare(db_, ids); rc != SQLITE_OK) return map_sqlite(rc);
        // A run: the same seek, ?3 rows on.
        if (op < kRunOps) {
          std::string run = sql[op].substr(0, sql[op].size() - 1) + "?3";
          if (int rc = run_[k][op].prepare(db_, run); rc != SQLITE_OK) return map_sqlite(rc);
        }
      }
    }
    std::string cols = "id, rec", vals = "?1, ?2", sets = "rec = ?2";
    for (int k = 0; k < n; k++) {
      std::string K = numbered("k", k), S = numbered("s", k);
      std::string kv = numbered("?", 3 + 2 * k), sv = numbered("?", 4 + 2 * k);
      cols += ", " + K + ", " + S;
      vals += ", " + kv + ", " + sv;
      sets += ", " + K + " = " + kv + ", " + S + " = coalesce(" + sv + ", " + S + ")";
    }
    if (has_variable_) {
      // The variable part is the last parameter; NULL on update keeps it.
      std::string vv = numbered("?", 3 + 2 * n);
      cols += ", var";
      vals += ", " + vv;
      sets += ", var = coalesce(" + vv + ", var)";
    }
    const std::pair<Stmt*, std::string> stmts[] = {
        {&read_, "SELECT rec" + sel_seqs + ", " + var + " FROM records WHERE id = ?1"},
        {&insert_, "INSERT INTO records (" + cols + ") VALUES (" + vals + ")"},
        {&update_, "UPDATE records SET " + sets + " WHERE id = ?1"},
        {&remove_, "DELETE FROM records WHERE id = ?1"},
        {&begin_, "BEGIN IMMEDIATE"},
        {&commit_, "COMMIT"},
        {&rollback_, "ROLLBACK"},
        {&counter_, "UPDATE meta SET next_seq = next_seq + 1 WHERE id = 1 RETURNING next_seq - 1"},
        {&seq_read_, "SELECT next_seq FROM meta WHERE id = 1"},
        {&seq_write_, "UPDATE meta SET next_seq = ?1 WHERE id = 1"},
    };
    for (auto& [stmt, sql] : stmts)
      if (int rc = stmt->prepare(db_, sql); rc != SQLITE_OK) return map_sqlite(rc);
    return Res::Ok;
  }

  Res convert(const std::vector<uint8_t>& spec, const Layout& layout, const std::vector<int>& keys,
              const KeyOf& value, const Widening& widen) override {
    if (spec.size() != size_t(kSpecBytes)) return Res::Error;
    if (!read_only_.empty()) return refuse_write();
    if (!wait_lock(lock_fd_, kWriteLockByte, file_wait())) return Res::Busy;
    Res r = exec("BEGIN IMMEDIATE");
    if (r == Res::Ok) {
      r = rewrite_keys(spec, layout, keys, value, widen);
      if (r == Res::Ok) r = exec("COMMIT");
      if (r != Res::Ok && !sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    }
    try_lock(lock_fd_, kWriteLockByte, false);
    if (r == Res::Ok) r = load_spec();
    return r;
  }

  Res insert(Row& row, int64_t* id) override {
    return write([&]() -> Res { return insert_row(row, id); });
  }

  // The write lock is held: the highest number read is the highest there
  // is until the insert commits.
  Res insert_next(Row& row, uint8_t* record, const NextNumber& how, int64_t* id,
                  int64_t* number) override {
    return write([&]() -> Res {
      Stmt& st = highest_[how.key];
      if (!st.get()) {
        std::string K = numbered("k", how.key);
        if (int rc = st.prepare(db_, "SELECT max(" + K + ") FROM records"); rc != SQLITE_OK)
          return map_sqlite(rc);
      }
      int64_t n = 1;
      {
        Use u(st.get());
        int rc = sqlite3_step(u.s);
        if (rc != SQLITE_ROW) return map_sqlite(rc);
        if (sqlite3_column_type(u.s, 0) != SQLITE_NULL) {
          int64_t hi = sqlite3_column_int64(u.s, 0);
          if (hi >= how.max) return Res::Duplicate;
          if (hi > 0) n = hi + 1;
        }
      }
      place_number(how, n, record, row.keys[how.key]);
      if (Res r = insert_row(row, id); r != Res::Ok) return r;
      *number = n;
      return Res::Ok;
    });
  }

  // Under the write lock, so one statement reads and moves the counter.
  Res take_counter(const std::string& name, int64_t floor, int64_t now, int64_t restart_before,
                   int64_t* value) override {
    return write([&]() -> Res {
      if (!take_.get()) {
        int rc = take_.prepare(db_,
                               "INSERT INTO counters (name, value, taken) VALUES (?1, ?2 + 1, ?3)"
                               " ON CONFLICT (name) DO UPDATE SET"
                               " value = max(CASE WHEN taken < ?4 THEN 0 ELSE value END, ?2) + 1, taken = ?3"
                               " RETURNING value");
        if (rc != SQLITE_OK) return map_sqlite(rc);
      }
      Use u(take_.get());
      sqlite3_bind_text(u.s, 1, name.data(), int(name.size()), SQLITE_STATIC);
      sqlite3_bind_int64(u.s, 2, floor);
      sqlite3_bind_int64(u.s, 3, now);
      sqlite3_bind_int64(u.s, 4, restart_before);
      int rc = sqlite3_step(u.s);
      if (rc != SQLITE_ROW) return map_sqlite(rc);
      *value = sqlite3_column_int64(u.s, 0);
      rc = sqlite3_step(u.s);
      return rc == SQLITE_DONE ? Res::Ok : map_sqlite(rc);
    });
  }

  Res update(int64_t id, Row& row) override {
    return write([&]() -> Res {
      int64_t n = 0;
      for (int k = 0; k < layout_.key_count; k++) {
        if (row.seq[k] != kNewSequence) continue;
        if (n == 0)
          if (Res r = next_number(n); r != Res::Ok) return r;
        row.seq[k] = n;
      }
      Use u(update_.get());
      sqlite3_bind_int64(u.s, 1, id);
      sqlite3_bind_blob(u.s, 2, row.record, layout_.record_length, SQLITE_STATIC);
      for (int k = 0; k < layout_.key_count; k++) {
        bind_key(u.s, 3 + 2 * k, row.keys[k]);
        if (row.seq[k] != kKeepSequence) sqlite3_bind_int64(u.s, 4 + 2 * k, row.seq[k]);
      }
      if (!row.keep_variable)
        if (Res r = bind_variable(u.s, row); r != Res::Ok) return r;
      int rc = sqlite3_step(u.s);
      if (rc != SQLITE_DONE) return map_sqlite(rc);
      return sqlite3_changes(db_) ? Res::Ok : Res::NotFound;
    });
  }

  Res remove(int64_t id) override {
    return write([&]() -> Res {
      Use u(remove_.get());
      sqlite3_bind_int64(u.s, 1, id);
      int rc = sqlite3_step(u.s);
      if (rc != SQLITE_DONE) return map_sqlite(rc);
      return sqlite3_changes(db_) ? Res::Ok : Res::NotFound;
    });
  }

  Res seek(int key, SeekOp op, const KeyValue* value, int64_t seq, Found& out) override {
    Use u(seek_[key][int(op)].get());
    return step_seek(u.s, op, value, seq, out, true);
  }

  Res seek_id(int key, SeekOp op, const KeyValue* value, int64_t seq, Found& out) override {
    Use u(seek_id_[key][int(op)].get());
    return step_seek(u.s, op, value, seq, out, false);
  }

  Res seek_locked(int key, SeekOp op, const KeyValue* value, int64_t seq, int64_t held,
                  Found& out, bool& locked) override {
    locked = false;
    if (!read_only_.empty()) {
      locked = true;
      return seek(key, op, value, seq, out);
    }
    // Every write holds the write lock: while we share it, nothing commits
    // between the seek and the record lock, so a record whose lock is free
    // is read as it stands and need not be read again. A write going on is
    // never waited for: then the get reads again after the lock. Inside a
    // batch of ours we hold the write lock already (and must keep it).
    const bool ours = tx_ != Tx::None;
    if (!ours && !try_lock(lock_fd_, kWriteLockByte, true, true)) return seek_id(key, op, value, seq, out);
    Res r = seek(key, op, value, seq, out);
    if (r == Res::Ok) locked = out.id == held || try_lock(lock_fd_, kRecordLockBase + out.id, true);
    if (!ours) try_lock(lock_fd_, kWriteLockByte, false);
    return r;
  }

  Res seek_run(int key, SeekOp op, const KeyValue* value, int64_t seq, int limit,
               Rows& out) override {
    out.clear();
    if (int(op) >= kRunOps) return Res::Error;
    // One statement: one read transaction and one descent of the index.
    Use u(run_[key][int(op)].get());
    if (op == SeekOp::After || op == SeekOp::Before) {
      bind_key(u.s, 1, *value);
      sqlite3_bind_int64(u.s, 2, seq);
    }
    sqlite3_bind_int(u.s, 3, limit);
    return take_rows(u.s, out);
  }

  Res read(int64_t id, int key, Found& out) override {
    Use u(read_.get());
    sqlite3_bind_int64(u.s, 1, id);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_DONE) return Res::NotFound;
    if (rc != SQLITE_ROW) return map_sqlite(rc);
    out.id = id;
    out.seq = sqlite3_column_int64(u.s, 1 + key);
    return take_record(u.s, 0, 1 + layout_.key_count, out);
  }

  Res find_equal(const std::vector<int>& keys, const Row& values, int limit, Rows& out) override {
    out.clear();
    for (int k : keys)
      if (k < 0 || k >= layout_.key_count) return Res::Error;
    const std::string name = equal_index_name(keys);
    auto& st = equal_[name];
    if (!st) {
      // The index on the keys together: made once, in the log for good
      // (a read-only log goes without it).
      Res r = has_index(name);
      if (r == Res::NotFound && read_only_.empty()) {
        r = write([&]() -> Res {
          Res there = has_index(name);  // another station's, meanwhile
          return there == Res::NotFound ? exec(equal_index_sql(keys).c_str()) : there;
        });
      }
      if (r != Res::Ok && r != Res::NotFound) return r;
      std::string where;
      for (size_t i = 0; i < keys.size(); ++i)
        where += (i ? " AND " : "") + numbered("k", keys[i]) + numbered(" = ?", int(i) + 1);
      st = std::make_unique<Stmt>();
      std::string sql = "SELECT id, " + numbered("s", keys[0]) + ", rec FROM records " +
                        (r == Res::Ok ? "INDEXED BY " + name + " " : std::string()) + "WHERE " + where +
                        " ORDER BY " + numbered("s", keys[0]) + numbered(" LIMIT ?", int(keys.size()) + 1);
      if (int rc = st->prepare(db_, sql); rc != SQLITE_OK) {
        st.reset();
        return map_sqlite(rc);
      }
    }
    Use u(st->get());
    for (size_t i = 0; i < keys.size(); ++i) bind_key(u.s, int(i) + 1, values.keys[keys[i]]);
    sqlite3_bind_int(u.s, int(keys.size()) + 1, limit);
    return take_rows(u.s, out);
  }

  Res count(int key, const KeyValue& value, int64_t* n) override {
    if (key < 0 || key >= layout_.key_count) return Res::Error;
    Stmt& st = count_[key];
    if (!st.get()) {
      std::string sql = "SELECT count(*) FROM records WHERE k" + std::to_string(key) + " = ?1";
      if (int rc = st.prepare(db_, sql); rc != SQLITE_OK) return map_sqlite(rc);
    }
    Use u(st.get());
    bind_key(u.s, 1, value);
    int rc = sqlite3_step(u.s);
    if (rc != SQLITE_ROW) return map_sqlite(rc);
    *n = sqlite3_column_int64(u.s, 0);
    return Res::Ok;
  }

  Res lock(int64_t id, double wait_seconds) override {
    if (!read_only_.empty()) return Res::Ok;
    return wait_lock(lock_fd_, kRecordLockBase + id, wait_seconds) ? Res::Ok : Res::Locked;
  }

  void unlock(int64_t id) override { try_lock(lock_fd_, kRecordLockBase + id, false); }

  // The write lock is held from begin to commit or rollback, so the batch
  // is serialised with every other writer and checkpoint like one write.
  Res begin() override {
    if (tx_ != Tx::None) return Res::Error;
    if (!read_only_.empty()) return refuse_write();
    if (!batch_write_lock(lock_fd_, file_wait())) return Res::Busy;
    Res r = step_once(begin_.get());
    if (r != Res::Ok) {
      try_lock(lock_fd_, kWriteLockByte, false);
      return r;
    }
    tx_ = Tx::Open;
    // The cache grows with the log for batches and stays so until close. A
    // batch's commit checkpoints only once the WAL holds as many pages as
    // that cache (kBulkWalPages at least): a copy or import of many batches
    // then writes each page back once per many batches, not once per batch.
    int64_t pages = 0, page_size = 0;
    if (single_int("PRAGMA page_count", pages) == Res::Ok && single_int("PRAGMA page_size", page_size) == Res::Ok &&
        page_size > 0) {
      const int kib = bulk_cache_kib(pages * page_size);
      if (kib > bulk_kib_ && exec(("PRAGMA cache_size = -" + std::to_string(kib)).c_str()) == Res::Ok) bulk_kib_ = kib;
    }
    const int64_t cached_pages = int64_t(bulk_kib_) * 1024 / (page_size > 0 ? page_size : 4096);
    sqlite3_wal_autocheckpoint(db_, int(cached_pages > kBulkWalPages ? cached_pages : kBulkWalPages));
    batches_ = true;
    return Res::Ok;
  }

  Res commit() override {
    if (tx_ == Tx::None) return Res::Error;
    Res r = tx_ == Tx::Open ? Res::Ok : lost_;
    if (r == Res::Ok && seq_cached_) {
      Use u(seq_write_.get());
      sqlite3_bind_int64(u.s, 1, seq_next_);
      int rc = sqlite3_step(u.s);
      r = rc == SQLITE_DONE ? Res::Ok : map_sqlite(rc);
    }
    if (r == Res::Ok) r = step_once(commit_.get());
    end_transaction();
    return r;
  }

  void rollback() override {
    if (tx_ != Tx::None) end_transaction();
  }

  // One read transaction: the rows and the counter as they stood at its start.
  Res read_all(const EachRow& each, int64_t* next_seq) override {
    if (tx_ != Tx::None) return Res::Error;
    std::string cols = "id, rec";
    for (int k = 0; k < layout_.key_count; k++) cols += numbered(", k", k) + numbered(", s", k);
    cols += has_variable_ ? ", var" : ", x''";
    Stmt all;
    int rc = all.prepare(db_, "SELECT " + cols + " FROM records ORDER BY id");
    if (rc != SQLITE_OK) return map_sqlite(rc);
    if (Res r = exec("BEGIN"); r != Res::Ok) return r;
    Res r = single_int("SELECT next_seq FROM meta WHERE id = 1", *next_seq);
    auto row = std::make_unique<Row>();
    const int var_col = 2 + 2 * layout_.key_count;
    sqlite3_stmt* s = all.get();
    while (r == Res::Ok && (rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (sqlite3_column_bytes(s, 1) != layout_.record_length) {
        r = Res::NotLog;
        break;
      }
      row->record = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
      for (int k = 0; k < layout_.key_count && r == Res::Ok; k++) {
        KeyValue& v = row->keys[k];
        v.kind = layout_.keys[k].kind;
        if (v.kind == KeyKind::Int) {
          if (sqlite3_column_type(s, 2 + 2 * k) != SQLITE_INTEGER) r = Res::NotLog;
          v.i = sqlite3_column_int64(s, 2 + 2 * k);
        } else {
          v.len = layout_.keys[k].length;
          if (sqlite3_column_bytes(s, 2 + 2 * k) != v.len) r = Res::NotLog;
          else std::memcpy(v.bytes, sqlite3_column_blob(s, 2 + 2 * k), v.len);
        }
        row->seq[k] = sqlite3_column_int64(s, 3 + 2 * k);
      }
      row->variable = static_cast<const uint8_t*>(sqlite3_column_blob(s, var_col));
      row->variable_length = size_t(sqlite3_column_bytes(s, var_col));
      if (r == Res::Ok) r = each(sqlite3_column_int64(s, 0), *row);
    }
    if (r == Res::Ok && rc != SQLITE_DONE) r = map_sqlite(rc);
    sqlite3_reset(s);
    exec("COMMIT");
    return r;
  }

  // A writer that waits holds the waiting byte shared (wait_write_lock).
  bool writers_waiting(bool& told) override {
    told = true;
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWaitingByte;
    fl.l_len = 1;
    return fcntl(lock_fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  }

 private:
  Res refuse_write() {
    set_status_detail(read_only_);
    return Res::ReadOnly;
  }

  Res refuse_foreign(const Layout* layout) {
    std::vector<std::string> extra;
    Res r = foreign_objects(db_, layout, extra);
    return r != Res::Ok ? r : extra.empty() ? Res::Ok : Res::ForeignSchema;
  }

  Res exec(const char* sql) { return map_sqlite(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

  Res load_spec() {
    Stmt s;
    int rc = s.prepare(db_, "SELECT spec FROM meta WHERE id = 1");
    if (rc != SQLITE_OK) return map_sqlite(rc);
    rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? Res::NotLog : map_sqlite(rc);
    if (sqlite3_column_type(s.get(), 0) != SQLITE_BLOB ||
        sqlite3_column_bytes(s.get(), 0) != kSpecBytes)
      return Res::NotLog;
    auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s.get(), 0));
    spec_.assign(p, p + kSpecBytes);
    return Res::Ok;
  }

  // Inside convert's transaction. The column types stay (a date is a blob
  // as the text was); only the values and the file definition change.
  Res rewrite_keys(const std::vector<uint8_t>& spec, const Layout& layout, const std::vector<int>& keys,
                   const KeyOf& value, const Widening& widen) {
    if (Res r = load_spec(); r != Res::Ok) return r;
    if (spec_ != spec_at_open_) return Res::Ok;  // converted by another open meanwhile
    Stmt rows, set;
    int rc;
    if (widen.by > 0) {
      // Every record as long as the old definition says, or it is not this log.
      const size_t old_length = size_t(layout.record_length - widen.by), at = size_t(widen.at);
      rc = rows.prepare(db_, "SELECT id, rec FROM records");
      if (rc == SQLITE_OK) rc = set.prepare(db_, "UPDATE records SET rec = ?2 WHERE id = ?1");
      if (rc != SQLITE_OK) return map_sqlite(rc);
      std::vector<uint8_t> grown;
      while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (size_t(sqlite3_column_bytes(rows.get(), 1)) != old_length) return Res::NotLog;
        auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(rows.get(), 1));
        grown.assign(p, p + at);
        grown.resize(at + size_t(widen.by), 0);
        grown.insert(grown.end(), p + at, p + old_length);
        Use u(set.get());
        sqlite3_bind_int64(u.s, 1, sqlite3_column_int64(rows.get(), 0));
        sqlite3_bind_blob(u.s, 2, grown.data(), int(grown.size()), SQLITE_STATIC);
        if ((rc = sqlite3_step(u.s)) != SQLITE_DONE) return map_sqlite(rc);
      }
      if (rc != SQLITE_DONE) return map_sqlite(rc);
      std::string mark = "PRAGMA user_version = " + std::to_string(kFormatVersion);
      if (Res r = exec(mark.c_str()); r != Res::Ok) return r;
    }
    rc = rows.prepare(db_, "SELECT id, rec FROM records");
    if (rc != SQLITE_OK) return map_sqlite(rc);
    for (int k : keys) {
      std::string sql = "UPDATE records SET k";  // appended: GCC 12 warns falsely on "k" + string
      sql += std::to_string(k);
      sql += " = ?2 WHERE id = ?1";
      rc = set.prepare(db_, sql);
      if (rc != SQLITE_OK) return map_sqlite(rc);
      sqlite3_reset(rows.get());
      KeyValue v;
      while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (sqlite3_column_bytes(rows.get(), 1) != layout.record_length) return Res::NotLog;
        value(k, static_cast<const uint8_t*>(sqlite3_column_blob(rows.get(), 1)), v);
        Use u(set.get());
        sqlite3_bind_int64(u.s, 1, sqlite3_column_int64(rows.get(), 0));
        bind_key(u.s, 2, v);
        if ((rc = sqlite3_step(u.s)) != SQLITE_DONE) return map_sqlite(rc);
      }
      if (rc != SQLITE_DONE) return map_sqlite(rc);
    }
    Stmt meta;
    rc = meta.prepare(db_, "UPDATE meta SET spec = ?1 WHERE id = 1");
    if (rc != SQLITE_OK) return map_sqlite(rc);
    sqlite3_bind_blob(meta.get(), 1, spec.data(), kSpecBytes, SQLITE_STATIC);
    rc = sqlite3_step(meta.get());
    return rc == SQLITE_DONE ? Res::Ok : map_sqlite(rc);
  }

  Res has_index(const std::string& name) {
    Stmt s;
    int rc = s.prepare(db_, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
    if (rc != SQLITE_OK) return map_sqlite(rc);
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_STATIC);
    rc = sqlite3_step(s.get());
    return rc == SQLITE_ROW ? Res::Ok : rc == SQLITE_DONE ? Res::NotFound : map_sqlite(rc);
  }

  // The rows (id, sequence, record, and the variable part when the
  // statement selects it) a statement steps through.
  Res take_rows(sqlite3_stmt* s, Rows& out) {
    const size_t len = layout_.record_length;
    const bool with_variable = sqlite3_column_count(s) > 3;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (size_t(sqlite3_column_bytes(s, 2)) != len) return Res::NotLog;
      out.id.push_back(sqlite3_column_int64(s, 0));
      out.seq.push_back(sqlite3_column_int64(s, 1));
      auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, 2));
      out.records.insert(out.records.end(), p, p + len);
      auto* v = with_variable ? static_cast<const uint8_t*>(sqlite3_column_blob(s, 3)) : nullptr;
      if (v) out.variables.insert(out.variables.end(), v, v + sqlite3_column_bytes(s, 3));
      out.variable_end.push_back(out.variables.size());
    }
    if (rc != SQLITE_DONE) return map_sqlite(rc);
    return out.size() ? Res::Ok : Res::NotFound;
  }

  Res single_int(const char* sql, int64_t& out) {
    Stmt s;
    int rc = s.prepare(db_, sql);
    if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return map_sqlite(rc);
    out = sqlite3_column_int64(s.get(), 0);
    return Res::Ok;
  }

  Res take_record(sqlite3_stmt* s, int col, int var_col, Found& out) {
    if (sqlite3_column_bytes(s, col) != layout_.record_length) return Res::NotLog;
    auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, col));
    out.record.resize(layout_.record_length);
    std::memcpy(out.record.data(), p, layout_.record_length);
    auto* v = static_cast<const uint8_t*>(sqlite3_column_blob(s, var_col));
    if (v) out.variable.assign(v, v + sqlite3_column_bytes(s, var_col));
    else out.variable.clear();
    return Res::Ok;
  }

  // The last parameter of insert and update: an empty part is an empty
  // blob, never NULL (which update reads as "keep").
  Res bind_variable(sqlite3_stmt* s, const Row& row) {
    const int at = 3 + 2 * layout_.key_count;
    if (!has_variable_) return row.variable_length ? Res::Error : Res::Ok;
    bind_variable_part(s, at, row);
    return Res::Ok;
  }

  // Whether the records table has the variable part's column; a log of an
  // earlier build gets it here, with its new format version, in one write
  // transaction. One that cannot be written here is read as it is.
  Res variable_column(int keys) {
    auto columns = [&](int64_t& cols) { return single_int("SELECT count(*) FROM pragma_table_info('records')", cols); };
    auto has_var = [&](int64_t& yes) {
      return single_int("SELECT count(*) FROM pragma_table_info('records') WHERE name = 'var'", yes);
    };
    int64_t cols = 0, yes = 0;
    if (Res r = columns(cols); r != Res::Ok) return r;
    if (Res r = has_var(yes); r != Res::Ok) return r;
    if (yes && cols == 3 + 2 * keys) {
      has_variable_ = true;
      return Res::Ok;
    }
    if (yes || cols != 2 + 2 * keys) return Res::NotLog;
    if (!read_only_.empty()) return Res::Ok;  // read as it is; a write is refused anyway
    bool written = false;
    Res r = change_schema(
        [&] {
          int64_t version = 0;
          if (has_var(yes) != Res::Ok || yes || single_int("PRAGMA user_version", version) != Res::Ok)
            return SQLITE_OK;
          // A log widened just now keeps its later version.
          return sqlite3_exec(db_,
                              (std::string("ALTER TABLE records ADD COLUMN ") + kVariableColumn +
                               "; PRAGMA user_version = " +
                               std::to_string(version > kFormatWithVariable ? version : kFormatWithVariable))
                                  .c_str(),
                              nullptr, nullptr, nullptr);
        },
        &written);
    if (written) has_variable_ = true;
    return r;
  }

  // A log of an earlier build gets its counters table, in one transaction
  // under the write lock; another open may have made it first. Read only,
  // it stays as it is (a take is refused as any write is).
  Res counters_table() {
    auto has = [&](int64_t& yes) {
      return single_int("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'counters'", yes);
    };
    int64_t yes = 0;
    if (Res r = has(yes); r != Res::Ok) return r;
    if (yes || !read_only_.empty()) return Res::Ok;
    return change_schema(
        [&] { return has(yes) == Res::Ok && !yes ? sqlite3_exec(db_, kCountersSql, nullptr, nullptr, nullptr) : SQLITE_OK; });
  }

  // A schema change for a log of an earlier build, in one transaction under
  // the write lock: change runs inside it, looks again (another open may
  // have been first) and gives SQLite's result. written, when given, tells
  // whether the transaction committed; a log that cannot be written here is left as it
  // is (Ok).
  Res change_schema(const std::function<int()>& change, bool* written = nullptr) {
    if (!wait_lock(lock_fd_, kWriteLockByte, file_wait())) return Res::Busy;
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = change();
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    try_lock(lock_fd_, kWriteLockByte, false);
    if (written) *written = rc == SQLITE_OK;
    if ((rc & 0xFF) == SQLITE_READONLY || (rc & 0xFF) == SQLITE_CANTOPEN) return Res::Ok;
    return map_sqlite(rc);
  }

  // Runs one seek statement (with the record's column or the index alone);
  // on a row, out has its id and sequence.
  Res step_seek(sqlite3_stmt* s, SeekOp op, const KeyValue* value, int64_t seq, Found& out,
                bool with_record) {
    if (op != SeekOp::First && op != SeekOp::Last) bind_key(s, 1, *value);
    if (op == SeekOp::After || op == SeekOp::Before) sqlite3_bind_int64(s, 2, seq);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return Res::NotFound;
    if (rc != SQLITE_ROW) return map_sqlite(rc);
    out.id = sqlite3_column_int64(s, 0);
    out.seq = sqlite3_column_int64(s, 1);
    return with_record ? take_record(s, 2, 3, out) : Res::Ok;
  }

  // Inside a write: the row, with a new row id and sequence number.
  Res insert_row(Row& row, int64_t* id) {
    int64_t n = 0;
    if (Res r = next_number(n); r != Res::Ok) return r;
    Use u(insert_.get());
    sqlite3_int64 rid = n;
    sqlite3_bind_int64(u.s, 1, rid);
    sqlite3_bind_blob(u.s, 2, row.record, layout_.record_length, SQLITE_STATIC);
    for (int k = 0; k < layout_.key_count; k++) {
      if (row.seq[k] < 0) row.seq[k] = n;
      bind_key(u.s, 3 + 2 * k, row.keys[k]);
      sqlite3_bind_int64(u.s, 4 + 2 * k, row.seq[k]);
    }
    if (Res r = bind_variable(u.s, row); r != Res::Ok) return r;
    int rc = sqlite3_step(u.s);
    if (rc != SQLITE_DONE) return map_sqlite(rc);
    *id = n;
    return Res::Ok;
  }

  // A batch reads the counter once, hands numbers out from memory and
  // writes it back once, just before its commit.
  Res next_number(int64_t& n) {
    if (tx_ == Tx::Open) {
      if (!seq_cached_) {
        Use u(seq_read_.get());
        int rc = sqlite3_step(u.s);
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? Res::NotLog : map_sqlite(rc);
        seq_next_ = sqlite3_column_int64(u.s, 0);
        seq_cached_ = true;
      }
      n = seq_next_++;
      return Res::Ok;
    }
    Use u(counter_.get());
    int rc = sqlite3_step(u.s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? Res::NotLog : map_sqlite(rc);
    n = sqlite3_column_int64(u.s, 0);
    return Res::Ok;
  }

  // One immediate transaction under the log's write lock, so that no two
  // connections ever write or checkpoint the WAL at once.
  template <class F>
  Res write(F body) {
    if (!read_only_.empty()) return refuse_write();
    if (tx_ == Tx::Lost) return lost_;
    if (tx_ == Tx::Open) {
      Res r = body();
      // A refused statement is undone alone; a failure that ended the
      // transaction (I/O, a full disk) takes the whole batch with it.
      if (r != Res::Ok && sqlite3_get_autocommit(db_)) {
        tx_ = Tx::Lost;
        lost_ = r == Res::Duplicate || r == Res::NotFound ? Res::Error : r;
      }
      return r;
    }
    if (!wait_write_lock(lock_fd_, file_wait())) return Res::Busy;
    Res r = step_once(begin_.get());
    if (r == Res::Ok) {
      r = body();
      if (r == Res::Ok) r = step_once(commit_.get());
      if (r != Res::Ok && !sqlite3_get_autocommit(db_)) step_once(rollback_.get());
    }
    try_lock(lock_fd_, kWriteLockByte, false);
    return r;
  }

  // Whatever is left of the transaction is undone (a failed COMMIT too).
  void end_transaction() {
    if (!sqlite3_get_autocommit(db_)) step_once(rollback_.get());
    sqlite3_wal_autocheckpoint(db_, kWalPages);
    try_lock(lock_fd_, kWriteLockByte, false);
    tx_ = Tx::None;
    seq_cached_ = false;
  }

  Res step_once(sqlite3_stmt* s) {
    Use u(s);
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? Res::Ok : map_sqlite(rc);
  }

  enum class Tx { None, Open, Lost };
  std::string path_;    // the log, or the file whose open failed
  int sys_errno_ = 0;   // a failed open's own system error
  sqlite3* db_ = nullptr;
  std::string read_only_;  // why this open can only read, or empty
  int lock_fd_ = -1;
  Tx tx_ = Tx::None;
  Res lost_ = Res::Error;  // why a lost transaction was lost
  std::vector<uint8_t> spec_, spec_at_open_;
  Layout layout_;
  bool has_variable_ = false;
  Stmt seek_[kMaxKeys][kSeekOps];
  Stmt seek_id_[kMaxKeys][kSeekOps];
  Stmt count_[kMaxKeys];   // prepared when first asked
  Stmt run_[kMaxKeys][kRunOps];
  Stmt highest_[kMaxKeys];  // prepared when first asked
  Stmt take_;               // the counters' take, prepared when first asked
  std::map<std::string, std::unique_ptr<Stmt>> equal_;  // by index name
  Stmt read_, insert_, update_, remove_, begin_, commit_, rollback_, counter_, seq_read_, seq_write_;
  bool seq_cached_ = false;  // in a batch: seq_next_ is the counter
  int64_t seq_next_ = 0;
  bool batches_ = false;     // this open file ran a batch
  int bulk_kib_ = kCacheKiB;  // the page cache, grown for batches
};

}  // namespace

bool is_network_fs(long magic) {
  static const unsigned long kNetwork[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x564C,      // NCP
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x73757245,  // CODA
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x0BD00BD0,  // Lustre
      0x47504653,  // GPFS
      0x1161970,   // GFS2
      0x7461636F,  // OCFS2
  };
  for (unsigned long m : kNetwork)
    if ((unsigned long)(magic) == m || (unsigned long)(uint32_t(magic)) == m) return true;
  return false;
}

Res network_check(const std::string& path) {
  struct statfs fs;
  if (statfs(dir_of(path).c_str(), &fs) != 0) return errno == ENOENT ? Res::NoSuchFile : Res::Error;
  return is_network_fs(long(fs.f_type)) ? Res::NetworkFs : Res::Ok;
}

Res check_log_header(const std::string& path) { return check_header(path); }

int bulk_cache_kib(int64_t log_bytes) {
  const int64_t kib = log_bytes / 1024;
  return int(kib < kCacheKiB ? kCacheKiB : kib > kBulkCacheKiB ? kBulkCacheKiB : kib);
}

void share_like_log(const std::string& log, int fd, const std::string& file) {
  struct stat lst, fst;
  if (stat(log.c_str(), &lst) != 0) return;
  if (fd >= 0 ? fstat(fd, &fst) != 0 : lstat(file.c_str(), &fst) != 0) return;
  if (!S_ISREG(fst.st_mode) || fst.st_uid != geteuid()) return;
  // A member of the log's group may give it our file; the mode of the log
  // (0664 in a shared folder) the umask may have narrowed.
  if (fst.st_gid != lst.st_gid && (fd >= 0 ? fchown(fd, -1, lst.st_gid) : chown(file.c_str(), -1, lst.st_gid)) != 0)
    return;
  mode_t want = (fst.st_mode & 07777) | (lst.st_mode & 0666);
  if (want != (fst.st_mode & 07777)) {
    if (fd >= 0) fchmod(fd, want);
    else chmod(file.c_str(), want);
  }
}

Res connect_log(const std::string& path, sqlite3** db, std::string& read_only) {
  read_only = write_denied(path);
  int flags = (read_only.empty() ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  int rc = open_log_connection(path, flags, db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(*db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK || read_only.empty()) return map_sqlite(rc);
  // Read only, where SQLite cannot make the WAL's index beside the log: a
  // read-only folder or medium, which no one writes meanwhile. A WAL left
  // there holds changes the log file lacks: reading without it is refused.
  struct stat wal;
  if (stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
    set_status_detail(path + "-wal holds changes not yet in the log, and " + read_only +
                      ": copy the folder somewhere writable to read it");
    return Res::Denied;
  }
  sqlite3_close_v2(*db);
  *db = nullptr;
  rc = open_log_connection("file:" + uri_path(path) + "?immutable=1",
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(*db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  return map_sqlite(rc);
}

int open_log_connection(const std::string& path, int flags, sqlite3** db, const char* vfs) {
  int rc = sqlite3_open_v2(path.c_str(), db, flags, vfs);
  if (*db) {
    // A log may come from someone else: nothing its schema holds may run.
    sqlite3_db_config(*db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(*db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Before the first statement: another process creating or recovering
    // the log holds SQLite's locks for a moment, and that is waited for.
    sqlite3_busy_timeout(*db, file_wait() < 0 ? INT32_MAX : int(file_wait() * 1000));
  }
  return rc;
}

namespace {

// A name from the file, fit to be shown.
std::string shown(const unsigned char* p) {
  std::string out;
  for (; p && *p && out.size() < 64; p++) out += *p >= 0x20 && *p < 0x7F ? char(*p) : '?';
  return out;
}

}  // namespace

Res foreign_objects(sqlite3* db, const Layout* layout, std::vector<std::string>& out) {
  out.clear();
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid", -1,
                              &s, nullptr);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    if ((rc = sqlite3_step(s)) != SQLITE_ROW) break;
    auto text = [&](int col) {
      const unsigned char* t = sqlite3_column_text(s, col);
      return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    const std::string type = text(0), name = text(1), table = text(2), sql = text(3);
    const bool has_sql = sqlite3_column_type(s, 3) == SQLITE_TEXT;
    const std::string what = type + " " + shown(sqlite3_column_text(s, 1));
    if (type == "table" && name == "meta") {
      if (layout && sql != kMetaSql) out.push_back("table meta is not as a log's is made");
    } else if (type == "table" && name == "records") {
      if (layout && !records_sql_fits(sql, layout->key_count)) out.push_back("table records is not as a log's is made");
    } else if (type == "table" && name == "counters") {
      if (sql != kCountersSql) out.push_back("table counters is not as a log's is made");
    } else if (type == "table" && (name == "sqlite_stat1" || name == "sqlite_stat4")) {
      // what ANALYZE leaves: statistics only
    } else if (int k = index_key(name); type == "index" && table == "records" && k >= 0 && has_sql) {
      if (layout && (k >= layout->key_count || sql != index_sql(k, layout->keys[k].unique)))
        out.push_back(what + " is not the index of key " + std::to_string(k));
    } else if (std::vector<int> keys = equal_index_keys(name); type == "index" && table == "records" &&
                                                                !keys.empty() && has_sql) {
      // An index of get equal by several keys.
      bool fits = sql == equal_index_sql(keys);
      for (int key : keys) fits = fits && key < kMaxKeys && (!layout || key < layout->key_count);
      if (!fits) out.push_back(what + " is not an index of keys looked up together");
    } else {
      out.push_back(table == name || table.empty() ? what : what + " on " + shown(sqlite3_column_text(s, 2)));
    }
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE ? Res::Ok : map_sqlite(rc);
}

Res open_sqlite_storage(const std::string& path, std::unique_ptr<Storage>& out) {
  if (Res r = network_check(path); r != Res::Ok) return r;
  auto st = std::make_unique<SqliteStorage>();
  Res r = st->open(path);
  if (r == Res::Ok) out = std::move(st);
  else if (r == Res::Error || r == Res::NotLog) note_cause(r, st->cause(r == Res::Error));
  return r;
}

static Res build_log(const std::string& path, const std::vector<uint8_t>& spec, const Layout& layout);

Res create_sqlite_storage(const std::string& path, const std::vector<uint8_t>& spec,
                          const Layout& layout) {
  if (Res r = network_check(path); r != Res::Ok) return r;
  if (spec.size() != size_t(kSpecBytes)) return Res::Error;
  // Under the write lock: no one writes the log that a second create finds.
  int fd = ::open((path + ".lck").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ENOENT) return Res::NoSuchFile;
    note_cause(Res::Error, os_cause(errno, path));
    return Res::Error;
  }
  Res r = wait_lock(fd, kWriteLockByte, file_wait()) ? build_log(path, spec, layout) : Res::Busy;
  close(fd);
  return r;
}

static Res build_log(const std::string& path, const std::vector<uint8_t>& spec, const Layout& layout) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return Res::Exists;
  // A journal left by an earlier file of this name must not be applied to
  // the new one.
  for (const char* ext : {"-wal", "-shm", "-journal"}) unlink((path + ext).c_str());

  NewLogFile made;
  if (!made.make(path, platform::default_file_mode())) return errno == ENOENT ? Res::NoSuchFile : Res::Error;
  sqlite3* db = nullptr;
  int rc = open_log_connection(made.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db);
  std::string sql =
      "PRAGMA application_id = " + std::to_string(kApplicationId) +
      "; PRAGMA user_version = " + std::to_string(kFormatVersion) +
      "; PRAGMA journal_mode = DELETE; BEGIN; " + log_tables_sql(layout) +
      " INSERT INTO meta VALUES (1, ?, 1);";
  Res r = map_sqlite(rc);
  if (r == Res::Ok) {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    std::string all = sql;
    // Run the pragmas and the meta table, binding the creation bytes to the insert.
    const char* p = all.c_str();
    while (r == Res::Ok && *p) {
      rc = sqlite3_prepare_v2(db, p, -1, &s, &tail);
      if (rc != SQLITE_OK) { r = map_sqlite(rc); break; }
      if (!s) break;
      if (sqlite3_bind_parameter_count(s) == 1)
        sqlite3_bind_blob(s, 1, spec.data(), kSpecBytes, SQLITE_STATIC);
      rc = sqlite3_step(s);
      if (rc != SQLITE_DONE && rc != SQLITE_ROW) r = map_sqlite(rc);
      sqlite3_finalize(s);
      p = tail;
    }
    if (r == Res::Ok) r = map_sqlite(sqlite3_exec(db, (log_indexes_sql(layout) + "COMMIT;").c_str(), nullptr, nullptr, nullptr));
    if (r == Res::Ok) r = map_sqlite(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr));
  }
  sqlite3_close_v2(db);
  if (r == Res::Ok) r = made.place();
  if (r == Res::NotLog) r = Res::Error;
  return r;
}

NewLogFile::~NewLogFile() {
  if (!folder_.empty()) platform::remove_private_folder(folder_);
}

bool NewLogFile::make(const std::string& target, mode_t mode) {
  target_ = target;
  if (!platform::create_private_folder(target, folder_)) {
    folder_.clear();
    return false;
  }
  file_ = folder_ + "/new.DAT";
  int fd = platform::create_exclusive(file_, mode);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Res NewLogFile::place() {
  int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced) return Res::Error;
  if (link(file_.c_str(), target_.c_str()) != 0) {
    struct stat st;
    if (errno == EEXIST || lstat(target_.c_str(), &st) == 0) return Res::Exists;
    if (rename(file_.c_str(), target_.c_str()) != 0) return Res::Error;  // no hard links here
  }
  platform::sync_folder_of(target_);
  return Res::Ok;
}

}  // namespace recmgr
