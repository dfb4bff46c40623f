#include "programs/logcopy/logcopy.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/data/btrv.h"
#include "platform/settings.h"
#include "programs/logcopy/maintenance.h"
#include "recmgr/recmgr.h"
#ifdef QLOG_HAVE_PG_STORAGE
#include "recmgr/pg_storage.h"
#endif

namespace logcopy {

namespace {

const char kHelp[] =
    "Usage: logcopy --to-server [FILE]\n"
    "       logcopy --from-server [FILE]\n"
    "       logcopy --backup [FILE [COPY]]\n"
    "       logcopy --check [FILE]\n"
    "Copies a log, record for record with its keys, between this station's\n"
    "own file and the shared log server named by QLOG_SERVER (a libpq\n"
    "connection string).\n"
    "  --to-server    copy the local FILE into the server log of the same name\n"
    "  --from-server  copy the server log into the new local FILE\n"
    "FILE defaults to QLOG.DAT; on the server the log is named by FILE's last\n"
    "part (/home/op/QLOG.DAT is the server log QLOG.DAT). The target must not\n"
    "exist yet: nothing is ever overwritten, and a copy that fails part way is\n"
    "removed again.\n"
    "  --backup       write a copy of the local log FILE while stations go on\n"
    "                 working: to COPY, a new file, or into the folder COPY, or\n"
    "                 beside FILE; named QLOG-YYYYMMDD-HHMMSS.DAT (local time)\n"
    "                 unless COPY names the file. The copy is a log like any other.\n"
    "  --check        check the local log FILE: the file itself, then every\n"
    "                 record's keys against its index entries, one entry per key,\n"
    "                 unique keys (contact numbers) unique; says what it found.\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "--backup and --check work on local files only, QLOG_SERVER or not.\n"
    "Exit status: 0 copied, written or sound; 1 failed or damaged; 2 usage.\n";

// One side of the copy: a local file, or a log on the server.
struct Side {
  bool server;
  std::string path;
  const char* where() const { return server ? "server log" : "file"; }
};

// A name as the terminal may show it: control and other odd bytes escaped.
std::string shown(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The record manager's words, and for a name the server refuses, why.
std::string status_text(int st, const Side& side) {
#ifdef QLOG_HAVE_PG_STORAGE
  if (st == recmgr::S_BAD_NAME && side.server) {
    const char* why = recmgr::pg_name_refusal(side.path);
    return std::string("the server cannot take that name") + (why ? std::string(": ") + why : "") +
           "; a log name on the server is 1 to 50 printable ASCII characters";
  }
#endif
  if (st == recmgr::S_BAD_NAME && side.server) return "the server cannot take that name";
  return recmgr::status_text(st);
}

// The engine takes the back end from QLOG_SERVER when a log is opened or
// created, so the setting is switched before each of those calls.
void select(const Side& side, const std::string& server) {
  if (side.server)
    setenv("QLOG_SERVER", server.c_str(), 1);
  else
    unsetenv("QLOG_SERVER");
}

struct Log {
  uint8_t pos[data::kPosBlockSize] = {};
  bool open = false;
  int do_open(const std::string& path) {
    char name[256];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    uint16_t len = 0;
    int st = data::BTRV(data::B_OPEN, pos, nullptr, &len, name, 0);
    open = st == 0;
    return st;
  }
  void close() {
    uint16_t len = 0;
    if (open) data::BTRV(data::B_CLOSE, pos, nullptr, &len, nullptr, 0);
    open = false;
  }
  // Begin, end or abort transaction: the record manager's batch of writes.
  int transaction(int op) {
    uint16_t len = 0;
    return data::BTRV(op, pos, nullptr, &len, nullptr, 0);
  }
  ~Log() { close(); }
};

// The target is written in batches: one durable commit for many records
// instead of one for each. The first batch is small, so that a copy shows
// on the target at once; each further one twice as large, up to the last
// size. Nothing of a batch is kept when the copy fails in it (and the target
// is removed then anyway).
constexpr long kFirstBatch = 100, kLargestBatch = 6400;

// Takes back a target log the copy made but could not finish.
void remove_target(const Side& to, const std::string& server) {
  if (to.server) {
#ifdef QLOG_HAVE_PG_STORAGE
    recmgr::drop_pg_storage(server, to.path);
#else
    (void)server;
#endif
    return;
  }
  for (const char* tail : {"", ".lck", "-wal", "-shm", "-journal"}) unlink((to.path + tail).c_str());
}

int copy(const Side& from, const Side& to, const std::string& server, std::FILE* out,
         std::FILE* err) {
  Log src, dst;
  select(from, server);
  if (int st = src.do_open(from.path)) {
    std::fprintf(err, "logcopy: cannot open the %s %s: %s (status %d)\n", from.where(),
                 shown(from.path).c_str(), status_text(st, from).c_str(), st);
    return kFailed;
  }
  uint8_t spec[data::kSpecSize] = {};
  uint8_t key[256] = {};
  uint16_t len = sizeof spec;
  if (int st = data::BTRV(data::B_STAT, src.pos, spec, &len, key, 0)) {
    std::fprintf(err, "logcopy: cannot read the layout of %s: %s (status %d)\n",
                 shown(from.path).c_str(), status_text(st, from).c_str(), st);
    return kFailed;
  }
  const uint16_t reclen = static_cast<uint16_t>(spec[0] | spec[1] << 8);

  select(to, server);
  char name[256];
  std::snprintf(name, sizeof name, "%s", to.path.c_str());
  len = sizeof spec;
  if (int st = data::BTRV(data::B_CREATE, nullptr, spec, &len, name, 0)) {
    std::fprintf(err, "logcopy: cannot create the %s %s: %s (status %d)\n", to.where(),
                 shown(to.path).c_str(), status_text(st, to).c_str(), st);
    return kFailed;
  }
  int st = dst.do_open(to.path);
  long copied = 0;
  static uint8_t record[recmgr::kMaxRecordLength];
  if (st == 0) {
    // Key 0 order, without waiting for records that stations hold locked.
    len = reclen;
    st = data::BTRV(data::B_GET_FIRST, src.pos, record, &len, key, 0);
    bool batch = false;
    long size = kFirstBatch, in_batch = 0;
    while (st == 0) {
      // A new log: a duplicate can only mean a broken source, so no insert
      // need answer before its batch ends.
      if (!batch && (st = dst.transaction(data::B_BEGIN_TRANS + data::B_DEFER_INSERTS)) != 0) break;
      batch = true;
      uint8_t dkey[256] = {};
      uint16_t dlen = reclen;
      if ((st = data::BTRV(data::B_INSERT, dst.pos, record, &dlen, dkey, 0)) != 0) break;
      ++copied;
      if (++in_batch == size) {
        batch = false;
        in_batch = 0;
        if (size < kLargestBatch) size *= 2;
        if ((st = dst.transaction(data::B_END_TRANS)) != 0) break;
      }
      len = reclen;
      st = data::BTRV(data::B_GET_NEXT, src.pos, record, &len, key, 0);
    }
    if (st == recmgr::S_END) st = batch ? dst.transaction(data::B_END_TRANS) : 0;
    else if (batch) dst.transaction(data::B_ABORT_TRANS);
  }
  dst.close();
  src.close();
  if (st != 0) {
    remove_target(to, server);
    std::fprintf(err, "logcopy: copy stopped after %ld records: %s (status %d); the %s %s was removed again\n",
                 copied, status_text(st, to).c_str(), st, to.where(), shown(to.path).c_str());
    return kFailed;
  }
  std::fprintf(out, "logcopy: %ld records copied from the %s %s to the %s %s\n", copied,
               from.where(), from.path.c_str(), to.where(), to.path.c_str());
  return kCopied;
}

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, out);
    return kCopied;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(out, "logcopy %s\n", QLOG_VERSION);
    return kCopied;
  }
  bool backing_up = argc >= 2 && std::strcmp(argv[1], "--backup") == 0 && argc <= 4;
  bool checking = argc >= 2 && std::strcmp(argv[1], "--check") == 0 && argc <= 3;
  if (backing_up || checking) {
    std::string log = argc >= 3 ? argv[2] : "QLOG.DAT";
    if (log.empty()) {
      std::fprintf(err, "logcopy: FILE must name a file\n");
      return kUsage;
    }
    return backing_up ? backup(log, argc == 4 ? argv[3] : "", out, err) : check(log, out, err);
  }
  bool to_server = argc >= 2 && std::strcmp(argv[1], "--to-server") == 0;
  bool from_server = argc >= 2 && std::strcmp(argv[1], "--from-server") == 0;
  if ((!to_server && !from_server) || argc > 3) {
    std::fputs(kHelp, err);
    return kUsage;
  }
  std::string local = argc == 3 ? argv[2] : "QLOG.DAT";
  std::string remote = local.substr(local.find_last_of('/') + 1);
  if (local.empty() || remote.empty()) {
    std::fprintf(err, "logcopy: FILE must name a file\n");
    return kUsage;
  }
  // The record manager takes names of up to 255 bytes: a longer one would be cut to another file's.
  if (local.size() > 255) {
    std::fprintf(err, "logcopy: FILE is longer than 255 bytes\n");
    return kUsage;
  }
  // The connection string may hold a password: it is used, never shown.
  const char* s = platform::setting("QLOG_SERVER");
  if (!s || !*s) {
    std::fprintf(err, "logcopy: QLOG_SERVER is not set: it must name the log server\n");
    return kUsage;
  }
  std::string server = s;
  Side file{false, local}, shared{true, remote};
  int rc = to_server ? copy(file, shared, server, out, err) : copy(shared, file, server, out, err);
  setenv("QLOG_SERVER", server.c_str(), 1);
  return rc;
}

}  // namespace logcopy
