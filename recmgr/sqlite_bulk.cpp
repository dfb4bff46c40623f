// SPDX-License-Identifier: MIT
// A new local log filled by a copy (docs/recmgr.md, "Copying a log"): the
// file is built in a private folder beside its target with neither journal
// nor syncs, since a failure throws it away whole; the rows go in by one
// prepared insert in id order, the keys' indexes are sorted once at the end,
// and only then is the file put in WAL mode, synced and linked to its name.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "recmgr/sqlite_storage.h"
#include "recmgr/storage.h"

namespace recmgr {

namespace {

// The page cache of the build: the indexes' sorts spill past it to
// temporary files, so memory stays flat however long the log.
constexpr int kBulkCacheKiB = 131072;
// Worker threads SQLite may use for the sorts of the index builds.
constexpr int kSortThreads = 4;

class SqliteBuilder final : public LogBuilder {
 public:
  ~SqliteBuilder() override {
    sqlite3_finalize(insert_);
    sqlite3_close_v2(db_);
  }

  Res start(const std::string& path, const std::vector<uint8_t>& spec, const Layout& layout) {
    path_ = path;
    layout_ = layout;
    if (Res r = network_check(path); r != Res::Ok) return r;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return Res::Exists;
    if (!made_.make(path, platform::default_file_mode())) {
      errno_ = errno;
      return errno == ENOENT ? Res::NoSuchFile : Res::Error;
    }
    int rc = open_log_connection(made_.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db_);
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(db_, 1);
    const std::string setup = "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -" +
                              std::to_string(kBulkCacheKiB) + "; PRAGMA threads = " + std::to_string(kSortThreads) +
                              "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kFormatVersion) + "; BEGIN; " +
                              log_tables_sql(layout);
    if ((rc = sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
    sqlite3_stmt* meta = nullptr;
    rc = sqlite3_prepare_v2(db_, "INSERT INTO meta VALUES (1, ?1, 1)", -1, &meta, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_blob(meta, 1, spec.data(), int(spec.size()), SQLITE_STATIC);
      rc = sqlite3_step(meta) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
    }
    sqlite3_finalize(meta);
    if (rc != SQLITE_OK) return fail(rc);
    std::string cols = "id, rec", vals = "?1, ?2";
    for (int k = 0; k < layout.key_count; k++) {
      cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
      vals += ", ?" + std::to_string(3 + 2 * k) + ", ?" + std::to_string(4 + 2 * k);
    }
    cols += ", var";
    vals += ", ?" + std::to_string(3 + 2 * layout.key_count);
    rc = sqlite3_prepare_v3(db_, ("INSERT INTO records (" + cols + ") VALUES (" + vals + ")").c_str(), -1,
                            SQLITE_PREPARE_PERSISTENT, &insert_, nullptr);
    return rc == SQLITE_OK ? Res::Ok : fail(rc);
  }

  Res add(int64_t id, const Row& row) override {
    sqlite3_stmt* s = insert_;
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_blob(s, 2, row.record, layout_.record_length, SQLITE_STATIC);
    for (int k = 0; k < layout_.key_count; k++) {
      const KeyValue& v = row.keys[k];
      if (v.kind == KeyKind::Int) sqlite3_bind_int64(s, 3 + 2 * k, v.i);
      else sqlite3_bind_blob(s, 3 + 2 * k, v.bytes, v.len, SQLITE_STATIC);
      sqlite3_bind_int64(s, 4 + 2 * k, row.seq[k]);
    }
    // An empty part is an empty blob, as an insert stores it.
    const int at = 3 + 2 * layout_.key_count;
    if (row.variable_length == 0) sqlite3_bind_zeroblob(s, at, 0);
    else sqlite3_bind_blob64(s, at, row.variable, row.variable_length, SQLITE_STATIC);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? Res::Ok : fail(rc);
  }

  Res finish(int64_t next_seq) override {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    const std::string end = "UPDATE meta SET next_seq = " + std::to_string(next_seq) + " WHERE id = 1; " +
                            log_indexes_sql(layout_) + "COMMIT; PRAGMA journal_mode = WAL";
    if (int rc = sqlite3_exec(db_, end.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) return fail(rc);
    if (int rc = sqlite3_close_v2(db_); rc != SQLITE_OK) return fail(rc);
    db_ = nullptr;
    // As a create does: under the write lock of the name, and no journal
    // left by an earlier file of that name applied to this one.
    int fd = ::open((path_ + ".lck").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      errno_ = errno;
      return Res::Error;
    }
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    Res r = fcntl(fd, F_OFD_SETLKW, &fl) == 0 ? Res::Ok : Res::Busy;
    struct stat st;
    if (r == Res::Ok && lstat(path_.c_str(), &st) == 0) r = Res::Exists;
    if (r == Res::Ok) {
      for (const char* ext : {"-wal", "-shm", "-journal"}) unlink((path_ + ext).c_str());
      r = made_.place();
      if (r == Res::Error) errno_ = errno;
    }
    close(fd);
    return r;
  }

  std::string cause() const override {
    if (errno_ != 0) return os_cause(errno_, path_);
    return why_;
  }

 private:
  Res fail(int rc) {
    if (db_) {
      int sys = sqlite3_system_errno(db_);
      why_ = sys != 0 ? os_cause(sys, path_) : "";
      if (why_.empty()) why_ = sqlite3_errmsg(db_);
    }
    Res r = sqlite_result(rc);
    return r == Res::NotLog || r == Res::Ok ? Res::Error : r;
  }

  std::string path_;
  Layout layout_;
  NewLogFile made_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  int errno_ = 0;
  std::string why_;
};

}  // namespace

Res build_sqlite_log(const std::string& path, const std::vector<uint8_t>& spec, const Layout& layout,
                     std::unique_ptr<LogBuilder>& out) {
  if (spec.size() != size_t(kSpecBytes)) return Res::Error;
  auto b = std::make_unique<SqliteBuilder>();
  Res r = b->start(path, spec, layout);
  if (r == Res::Ok) out = std::move(b);
  else note_cause(r, b->cause());
  return r;
}

}  // namespace recmgr
