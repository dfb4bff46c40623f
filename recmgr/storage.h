// SPDX-License-Identifier: MIT
// The record manager's storage: the one narrow interface between the engine
// and where rows live (SQLite in QLOG.DAT, or a PostgreSQL server).
//
// The engine does everything that is not storage: it parses and checks the
// 1040-byte file definition, extracts keys from records and encodes them
// in an order-preserving form, decides which sequence numbers a row gets,
// keeps positions, the current record and the single-record lock per open
// file, applies lock-then-reread and turns results into statuses.
//
// A storage object is one open file of one log. Its contract:
//
// - Rows: an id (assigned by the storage, never reused while the log exists),
//   the record (exactly Layout::record_length bytes), its variable part (bytes the
//   storage never interprets, written and removed with
//   the record), and per key an encoded value and a sequence number.
// - Values are already encoded by the engine: the storage keeps a Blob as a
//   fixed-length byte string (BLOB in SQLite, bytea in PostgreSQL) and an Int
//   as a signed 64-bit integer (INTEGER, bigint); it never interprets them.
// - Order: within key k rows are ordered by (value, sequence), then nothing
//   else; (value, sequence) is unique per key. Blob values compare byte by
//   byte over their fixed length (memcmp); Int values as signed 64-bit.
//   Every seek must be a true index seek on (value, sequence).
// - Sequence numbers: when the engine passes kNewSequence for a key, the
//   storage assigns, inside the same transaction, a number greater than every
//   sequence number ever assigned in this log (one counter per log serves all
//   keys), and writes it back into the row. kKeepSequence (update only) keeps
//   the row's stored number. Other values are stored as given.
// - Unique keys (KeyColumn::unique): the storage refuses a second row with an
//   equal value with Res::Duplicate and changes nothing.
// - insert, update and remove are each one transaction, durable when the call
//   returns; on any failure nothing of it is kept. Between begin() and
//   commit() they are instead parts of one transaction of this open file:
//   its reads see them, other open files see none of them until commit()
//   returns, and then all of them, durably. A write refused as Duplicate or
//   NotFound leaves the transaction going; any other failure loses it, and
//   every later write and the commit then fail with that failure and keep
//   nothing. rollback(), destroying the object and the death of the process
//   keep nothing of it either.
// - Locks: lock() takes the single-record lock of a row id for this open file
//   (another storage object of the same log, in this process or another,
//   conflicts like another station). A held lock is released by unlock(), by
//   destroying the object, or by the death of the process. wait_seconds: 0
//   tries once, > 0 waits that long at most, < 0 waits forever. Locking an id
//   this object already holds succeeds. Locks say nothing about whether the
//   row exists; insert/update/remove never look at them (the engine does).
// - Res::Busy: the log could not be got at in time (another writer, a
//   recovery); the call changed nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recmgr {

constexpr int kMaxKeys = 64;        // the file definition holds 64 segments
constexpr int kMaxKeyBytes = 255;   // total length of one key's segments
constexpr int kMaxRecordLength = 4096;
constexpr int kSpecBytes = 1040;
constexpr int64_t kNewSequence = -1;
constexpr int64_t kKeepSequence = -2;

enum class Res {
  Ok,
  NotFound,    // no such row / seek found nothing
  Duplicate,   // a unique key value is taken
  Locked,      // the record lock is held by another open file (after the wait)
  Busy,        // the log could not be got at in time
  NoSuchFile,  // open: no log of that name
  Exists,      // create: a file of that name is already there
  NotLog,      // not a record manager file (foreign, truncated, damaged)
  NetworkFs,   // the log lies on a network file system
  DiskFull,    // no room left to write; nothing of the call was kept
  Error,       // any other failure of the storage (I/O, connection)
  NotStarted,  // the log server cannot be reached, refused the login or dropped us
  BadName,     // open or create: a log name this storage cannot take
  ForeignSchema,  // open: the log holds triggers, views or tables not its own
  ReadOnly,    // a write to a log opened to be read only (status_detail says why)
  Denied,      // open: the log or a file beside it may not be read (status_detail says which)
};

// Int: a one-segment integer or float key, as an ordered signed 64-bit value.
// Blob: strings and keys of several segments, fixed length, compared bytewise.
enum class KeyKind : uint8_t { Blob, Int };

struct KeyColumn {
  KeyKind kind;
  uint16_t length;  // Blob: the fixed length in bytes; Int: 8
  bool unique;
};

// A record grown in place: by zero bytes put in at offset at of every
// record, right after one or more string segments that end there and grow by
// that much; the segments after at move by as much.
struct Widening {
  int at = 0;
  int by = 0;  // 0: the record keeps its length
  // Keys whose only change is the growth: their value gets the zero bytes
  // at this byte of the old value. A storage may put them in where they
  // stand instead of writing the key again from each record.
  struct GrownKey {
    int key, at;
  };
  std::vector<GrownKey> grown;
};
struct Layout {
  uint16_t record_length = 0;
  int key_count = 0;
  KeyColumn keys[kMaxKeys] = {};
};

struct KeyValue {
  KeyKind kind = KeyKind::Int;
  uint16_t len = 0;  // Blob only
  int64_t i = 0;     // Int only
  uint8_t bytes[kMaxKeyBytes] = {};
};

// Sign of a - b in the storage's order (both of the same kind).
int compare_keys(const KeyValue& a, const KeyValue& b);

struct Row {
  const uint8_t* record = nullptr;  // record_length bytes
  const uint8_t* variable = nullptr;  // variable_length bytes
  size_t variable_length = 0;
  bool keep_variable = false;       // update: the stored variable part stays
  KeyValue keys[kMaxKeys];
  int64_t seq[kMaxKeys] = {};       // or kNewSequence, kKeepSequence
};

// The key an insert_next numbers: unique, one integer segment of len
// bytes (1, 2, 4, 8) at pos in the record, little-endian.
struct NextNumber {
  int key = 0;
  uint16_t pos = 0;
  uint8_t len = 4;
  int64_t max = INT32_MAX;  // the largest value the segment holds
};

// Writes n into the number key's segment of record and its key value.
void place_number(const NextNumber& how, int64_t n, uint8_t* record, KeyValue& key);

enum class SeekOp {
  First,    // lowest (value, sequence)
  Last,     // highest
  After,    // lowest strictly above (value, sequence)
  Before,   // highest strictly below (value, sequence)
  Equal,    // lowest with this value
  AtLeast,  // lowest with a value >= this value
};

// What a seek or read finds.
struct Found {
  int64_t id = 0;
  int64_t seq = 0;               // the sequence number for the key asked about
  std::vector<uint8_t> record;   // resized to record_length
  std::vector<uint8_t> variable;  // the row's variable part
};

// Rows of a run, in the order of the seek: ids, sequence numbers for the key
// asked about, the records one after another, and their variable parts one
// after another (row i's ends at variable_end[i]).
struct Rows {
  std::vector<int64_t> id, seq;
  std::vector<uint8_t> records;  // size() * record_length bytes
  std::vector<uint8_t> variables;
  std::vector<size_t> variable_end;
  size_t size() const { return id.size(); }
  void clear() {
    id.clear();
    seq.clear();
    records.clear();
    variables.clear();
    variable_end.clear();
  }
};

class Storage {
 public:
  virtual ~Storage() = default;

  // The 1040 bytes the log was created with.
  virtual const std::vector<uint8_t>& spec() const = 0;
  // Called once after open with the layout the engine read from spec();
  // NotLog when the stored log does not match it.
  virtual Res attach(const Layout& layout) = 0;
  // Before attach, for a log made by an earlier build: in one transaction,
  // widens every record as widen says (when by is not 0: zero bytes put in,
  // and a mark that an earlier build refuses the log by), stores spec and the
  // layout it gives, and writes the keys listed again from every row's
  // (widened) record with value(key, record, out). When another open
  // converted the log meanwhile, changes nothing. Either way spec() is the
  // stored file definition afterwards.
  using KeyOf = std::function<void(int key, const uint8_t* record, KeyValue& out)>;
  virtual Res convert(const std::vector<uint8_t>& spec, const Layout& layout,
                      const std::vector<int>& keys, const KeyOf& value, const Widening& widen) = 0;

  virtual Res insert(Row& row, int64_t* id) = 0;
  // The same insert with the number key's value taken at the moment of the
  // write, under the log's own short lock (SQLite: the write lock; a server:
  // a transaction-scoped lock of the log): the next after the highest value
  // of that key in the log (at least 1), written into record (which
  // row.record points at) and row.keys[how.key]. No two inserts get one
  // number and none is skipped. Duplicate when the highest is how.max
  // already: no number is left. In a transaction the lock is held to its end.
  virtual Res insert_next(Row& row, uint8_t* record, const NextNumber& how, int64_t* id,
                          int64_t* number) = 0;
  // A named counter of the log (a contest's serial numbers): under the log's
  // own short lock, the next value after the greater of its value and
  // floor, or after floor alone when it was last taken before
  // restart_before (a new series); stored with now as when it was taken.
  // No two calls get one value, in this process or on another station. In
  // a transaction it is part of it. The log's counters are made with it, or
  // on the first open of a log of an earlier build.
  virtual Res take_counter(const std::string& name, int64_t floor, int64_t now, int64_t restart_before,
                           int64_t* value) = 0;
  virtual Res update(int64_t id, Row& row) = 0;  // NotFound: no such row
  virtual Res remove(int64_t id) = 0;             // NotFound: no such row

  // value is unused for First and Last, seq only for After and Before.
  virtual Res seek(int key, SeekOp op, const KeyValue* value, int64_t seq, Found& out) = 0;
  // The same seek for a locked get, which reads the row again by id once it
  // holds the lock: only id and seq need be filled (the record may be left).
  virtual Res seek_id(int key, SeekOp op, const KeyValue* value, int64_t seq, Found& out) {
    return seek(key, op, value, seq, out);
  }
  // A locked get's seek that takes the lock too where it is free at once:
  // then locked is true and out holds the record as it stands under the
  // lock. held is the id this object holds locked already (0 for none; ids
  // are never 0), which counts as free. Otherwise out holds id and seq only,
  // and the engine waits for the lock and reads the row again.
  virtual Res seek_locked(int key, SeekOp op, const KeyValue* value, int64_t seq, int64_t /*held*/,
                          Found& out, bool& locked) {
    locked = false;
    return seek_id(key, op, value, seq, out);
  }
  virtual Res read(int64_t id, int key, Found& out) = 0;
  // Up to limit rows whose values of all the keys given equal row's, in the
  // order of the first key (one lookup: the storage keeps an index on those
  // keys together, made the first time they are asked for). NotFound when
  // there is none.
  virtual Res find_equal(const std::vector<int>& keys, const Row& values, int limit, Rows& out) = 0;
  // How many rows have this value of key: one count over the key's index.
  virtual Res count(int key, const KeyValue& value, int64_t* n) = 0;
  // Up to limit rows from one seek (First, Last, After or Before) onwards in
  // its direction, read at one moment: what a run of unlocked gets takes at
  // once. NotFound when there is none.
  virtual Res seek_run(int key, SeekOp op, const KeyValue* value, int64_t seq, int limit,
                       Rows& out) = 0;

  virtual Res lock(int64_t id, double wait_seconds) = 0;  // Ok or Locked (or Error)
  virtual void unlock(int64_t id) = 0;

  // One transaction of this open file's writes (the engine never nests
  // them). begin: Busy when the log could not be got at in time. commit:
  // Ok when all of it is durable; otherwise nothing of it is kept.
  virtual Res begin() = 0;
  virtual Res commit() = 0;
  virtual void rollback() = 0;
  // Right after begin(): the caller needs no insert's result before commit.
  // A storage may then hold inserts back and send them together; such an
  // insert gives Ok and no id or sequence numbers, and commit() (or any
  // other call of the transaction, which sends them first) reports the first
  // refusal or failure among them, after which nothing of the transaction is
  // kept. A storage whose inserts are cheap ignores it.
  virtual void defer_inserts() {}
  // Whether another open file of the log waits to write now; false as well
  // when the storage cannot tell (told is then false).
  virtual bool writers_waiting(bool& told) {
    told = false;
    return false;
  }
  // After a failed call (io_error: a read or write error rather than a log
  // it cannot read): words that name the cause when the storage can tell it
  // (the descriptor limit, a permission, a full disk), else empty.
  virtual std::string cause(bool /*io_error*/) const { return {}; }

  // For a copy of the whole log (outside a transaction): every row as
  // stored, at one moment, in id order, handed to each (its views last for
  // the call; seq holds the row's own numbers), and in next_seq the number
  // above every row id and sequence number the log has given out. Stations
  // go on writing meanwhile and wait for none of it. The first failure of
  // each ends the read with that result.
  using EachRow = std::function<Res(int64_t id, const Row& row)>;
  virtual Res read_all(const EachRow& each, int64_t* next_seq) = 0;
};

// A new log filled in one go from a copy: built where no station sees it,
// it appears whole at finish() or not at all (destroying the builder before
// keeps nothing of it).
class LogBuilder {
 public:
  virtual ~LogBuilder() = default;
  // One row as the source stores it: its id, record, variable part, key
  // values and sequence numbers, none of them changed.
  virtual Res add(int64_t id, const Row& row) = 0;
  // The keys' indexes, the counter of new rows and sequence numbers (the
  // next is next_seq), and the log in place, durably. Exists when a log of
  // that name appeared meanwhile.
  virtual Res finish(int64_t next_seq) = 0;
  // Words for the last failure, when the storage can tell (as Storage::cause).
  virtual std::string cause() const { return {}; }
};

// The cause of this thread's last failure, kept for status_text: noted by
// a storage (or the engine from Storage::cause) with the result it gave;
// every call of the record manager starts with none.
void note_cause(Res r, std::string why);
void clear_cause();
// The noted cause when status is the status of its result, else null.
const char* noted_cause(int status);
// Words for an errno met on path (the log or its folder); empty for one
// that says nothing an operator can act on.
std::string os_cause(int err, const std::string& path);

// SQLite: path is the log file (QLOG.DAT); the lock file lies beside it.
Res open_sqlite_storage(const std::string& path, std::unique_ptr<Storage>& out);
// Creates the log with its file definition; does not open it. Exists when a
// file of that name is there already.
Res create_sqlite_storage(const std::string& path, const std::vector<uint8_t>& spec,
                          const Layout& layout);

// Starts a new log at path to be filled by a copy (LogBuilder). Exists when
// a file of that name is there already.
Res build_sqlite_log(const std::string& path, const std::vector<uint8_t>& spec, const Layout& layout,
                     std::unique_ptr<LogBuilder>& out);

// PostgreSQL (QLOG_SERVER names the server; path names the log on it).
// Defined by the PostgreSQL storage, which defines QLOG_HAVE_PG_STORAGE.
Res open_pg_storage(const std::string& server, const std::string& path,
                    std::unique_ptr<Storage>& out);
Res create_pg_storage(const std::string& server, const std::string& path,
                      const std::vector<uint8_t>& spec, const Layout& layout);
Res build_pg_log(const std::string& server, const std::string& path, const std::vector<uint8_t>& spec,
                 const Layout& layout, std::unique_ptr<LogBuilder>& out);
// The stop operation with a server: 0 when it answers, 20 when it cannot be reached.
int stop_pg_server(const std::string& server);

// Words for the last ReadOnly or Denied: the file and the system's reason
// ("/club/QLOG.DAT-shm: Permission denied").
void set_status_detail(const std::string& text);
const std::string& status_detail();

// QLOG_LOCK_WAIT: how long a locked get waits, in seconds (default 5; "inf",
// returned as -1, waits forever). Storages bound their own waits by it too.
double lock_wait_seconds();
// A monotonic clock in seconds, for the deadlines of those waits.
double now_seconds();

}  // namespace recmgr
