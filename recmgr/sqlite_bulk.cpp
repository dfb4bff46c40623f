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

// The bulk file layer: SQLite writes a page per call; a new file written
// in one go takes them in runs of up to kRunBytes, one call each (the
// default layer writes at most 128 KiB a call). Anything that may look at
// the file (a read, its size, a sync, a lock, a close) sends the run first.
constexpr size_t kRunBytes = size_t(1) << 16;

struct BulkFile {
  sqlite3_file base;
  sqlite3_file* real;  // the default layer's file, right behind this struct
  bool buffered;       // the main file: its writes are gathered
  char* run;
  sqlite3_int64 run_at;
  size_t run_len;
};

sqlite3_vfs* real_vfs() { return sqlite3_vfs_find(nullptr); }

int flush(BulkFile* f) {
  if (f->run_len == 0) return SQLITE_OK;
  int rc = f->real->pMethods->xWrite(f->real, f->run, int(f->run_len), f->run_at);
  f->run_len = 0;
  return rc;
}

BulkFile* bulk(sqlite3_file* p) { return reinterpret_cast<BulkFile*>(p); }

int b_close(sqlite3_file* p) {
  BulkFile* f = bulk(p);
  int rc = flush(f);
  int closed = f->real->pMethods->xClose(f->real);
  sqlite3_free(f->run);
  f->run = nullptr;
  return rc != SQLITE_OK ? rc : closed;
}
int b_write(sqlite3_file* p, const void* data, int n, sqlite3_int64 at) {
  BulkFile* f = bulk(p);
  if (!f->buffered || size_t(n) > kRunBytes) {
    if (int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xWrite(f->real, data, n, at);
  }
  if (f->run_len > 0 && (at != f->run_at + sqlite3_int64(f->run_len) || f->run_len + size_t(n) > kRunBytes))
    if (int rc = flush(f); rc != SQLITE_OK) return rc;
  if (f->run_len == 0) f->run_at = at;
  std::memcpy(f->run + f->run_len, data, size_t(n));
  f->run_len += size_t(n);
  return SQLITE_OK;
}
// The other calls go to the default layer's file as they are; those that
// may look at the file send the run first.
template <auto Method, typename... A>
int flushed(sqlite3_file* p, A... a) {
  BulkFile* f = bulk(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return (f->real->pMethods->*Method)(f->real, a...);
}
template <auto Method, typename... A>
int passed(sqlite3_file* p, A... a) {
  return (bulk(p)->real->pMethods->*Method)(bulk(p)->real, a...);
}
void b_shm_barrier(sqlite3_file* p) { bulk(p)->real->pMethods->xShmBarrier(bulk(p)->real); }

using M = sqlite3_io_methods;
const sqlite3_io_methods kBulkMethods = {
    .iVersion = 3,
    .xClose = b_close,
    .xRead = flushed<&M::xRead>,
    .xWrite = b_write,
    .xTruncate = flushed<&M::xTruncate>,
    .xSync = flushed<&M::xSync>,
    .xFileSize = flushed<&M::xFileSize>,
    .xLock = flushed<&M::xLock>,
    .xUnlock = flushed<&M::xUnlock>,
    .xCheckReservedLock = passed<&M::xCheckReservedLock>,
    .xFileControl = flushed<&M::xFileControl>,
    .xSectorSize = passed<&M::xSectorSize>,
    .xDeviceCharacteristics = passed<&M::xDeviceCharacteristics>,
    .xShmMap = passed<&M::xShmMap>,
    .xShmLock = passed<&M::xShmLock>,
    .xShmBarrier = b_shm_barrier,
    .xShmUnmap = passed<&M::xShmUnmap>,
    .xFetch = flushed<&M::xFetch>,
    .xUnfetch = passed<&M::xUnfetch>,
};

int b_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  BulkFile* f = bulk(file);
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->buffered = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  f->run = nullptr;
  f->run_at = 0;
  f->run_len = 0;
  f->base.pMethods = nullptr;
  int rc = real->xOpen(real, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK || !f->real->pMethods) return rc;
  // Every layer this build meets has the shared-memory and fetch calls.
  if (f->real->pMethods->iVersion < 3) {
    f->real->pMethods->xClose(f->real);
    return SQLITE_CANTOPEN;
  }
  if (f->buffered && !(f->run = static_cast<char*>(sqlite3_malloc64(kRunBytes)))) {
    f->real->pMethods->xClose(f->real);
    return SQLITE_NOMEM;
  }
  f->base.pMethods = &kBulkMethods;
  return SQLITE_OK;
}

}  // namespace

const char* bulk_vfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs* real = real_vfs();
    sqlite3_vfs v = *real;
    v.zName = "qlog-bulk";
    v.pNext = nullptr;
    v.pAppData = real;
    v.szOsFile = int(sizeof(BulkFile)) + real->szOsFile;
    v.xOpen = b_open;
    // The rest is the default layer's, called with its own object.
    v.xDelete = [](sqlite3_vfs* b, const char* name, int sync) {
      auto* r = static_cast<sqlite3_vfs*>(b->pAppData);
      return r->xDelete(r, name, sync);
    };
    v.xAccess = [](sqlite3_vfs* b, const char* name, int flags, int* out) {
      auto* r = static_cast<sqlite3_vfs*>(b->pAppData);
      return r->xAccess(r, name, flags, out);
    };
    v.xFullPathname = [](sqlite3_vfs* b, const char* name, int n, char* out) {
      auto* r = static_cast<sqlite3_vfs*>(b->pAppData);
      return r->xFullPathname(r, name, n, out);
    };
    return v;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  // Over whichever layer is the default now (a test's faulting one too).
  sqlite3_vfs* real = real_vfs();
  vfs.pAppData = real;
  vfs.szOsFile = int(sizeof(BulkFile)) + real->szOsFile;
  return registered ? vfs.zName : nullptr;
}

namespace {

// The page cache while the rows go in. An index build sorts in runs of
// the cache's size: small runs fit the processor's caches and are sorted by
// worker threads side by side, then merged; they spill to temporary files,
// so memory stays flat however long the log.
constexpr int kFillCacheKiB = 131072;
constexpr int kSortRunKiB = 4096;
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
    int rc = open_log_connection(made_.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db_, bulk_vfs());
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(db_, 1);
    const std::string setup = "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -" +
                              std::to_string(kFillCacheKiB) + "; PRAGMA mmap_size = 2147418112; PRAGMA threads = " + std::to_string(kSortThreads) +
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
      bind_key(s, 3 + 2 * k, row.keys[k]);
      sqlite3_bind_int64(s, 4 + 2 * k, row.seq[k]);
    }
    bind_variable_part(s, 3 + 2 * layout_.key_count, row);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? Res::Ok : fail(rc);
  }

  Res finish(int64_t next_seq) override {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    const std::string end = "UPDATE meta SET next_seq = " + std::to_string(next_seq) + " WHERE id = 1; " +
                            "PRAGMA cache_size = -" + std::to_string(kSortRunKiB) + "; " + log_indexes_sql(layout_) +
                            "COMMIT; PRAGMA journal_mode = WAL";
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
    if (db_) why_ = sqlite_cause(db_, path_);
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
