// SPDX-License-Identifier: MIT
// The record manager engine: operations, positions, the single-record lock
// and statuses, over a Storage (SQLite, or PostgreSQL with QLOG_SERVER).
#include "recmgr/recmgr.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recmgr/backends.h"
#include "platform/settings.h"
#include "recmgr/keys.h"
#include "recmgr/place.h"
#include "recmgr/storage.h"
#include "platform/state_reset.h"

namespace recmgr {

namespace {

enum : int {
  OP_OPEN = 0, OP_CLOSE = 1, OP_INSERT = 2, OP_UPDATE = 3, OP_DELETE = 4, OP_GET_EQUAL = 5,
  OP_GET_NEXT = 6, OP_GET_PREV = 7, OP_GET_GE = 9, OP_GET_LE = 11, OP_GET_FIRST = 12,
  OP_GET_LAST = 13, OP_CREATE = 14, OP_STAT = 15, OP_BEGIN_TRANS = 19, OP_END_TRANS = 20,
  OP_ABORT_TRANS = 21, OP_STOP = 25, OP_UNLOCK = 27, OP_COUNT_EQUAL = 60, OP_WAIT_LOCK = 100,
};

constexpr char kMagic[4] = {'Q', 'R', 'M', 1};
constexpr int kMaxPath = 255;

struct OpenFile {
  std::unique_ptr<Storage> storage;
  FileDef def;
  uint32_t serial = 0;
  // Position: the place of the last record read (or written) in the order
  // of one key. After a delete it stays as a gap with no current record.
  bool positioned = false;
  bool current = false;
  int key = 0;
  KeyValue value;
  int64_t seq = 0;
  int64_t id = 0;
  bool locked = false;  // the single-record lock, on lock_id
  int64_t lock_id = 0;
  bool in_transaction = false;
  bool deferred = false;  // the batch's inserts report at its end
  Found found;          // scratch for reads
  Row row;              // scratch for writes
  // Rows read ahead for a run of unlocked get-nexts (or get-previouses):
  // handed out in turn while the position stays on the last one handed out.
  Rows ahead;
  size_t ahead_next = 0;      // the next row to hand out
  int ahead_key = -1;
  bool ahead_forward = true;
  double ahead_time = 0;      // when they were read
  uint64_t ahead_writes = 0;  // the log's write count then
  uint64_t* writes = nullptr; // writes to this log through any open file of this process
  int ahead_batch = 0;        // rows the last read asked for
};

struct EngineState {
  std::vector<std::unique_ptr<OpenFile>> files;
  uint32_t next_serial = 1;
  // Write attempts per log (by log_key) through the open files of this
  // process; map nodes stay put, so open files keep pointers to them.
  std::map<std::string, uint64_t> writes;
};

// A run reads 1, 2, 4 ... rows at a time, so that a single get reads no more
// than before and a long run pays for a seek once per many records. Rows
// read ahead are handed out for a short while only: another station's
// change shows in a run as late as it would in a read made this long ago.
constexpr int kMaxRunBatch = 1024;
constexpr double kRunFresh = 0.05;

EngineState& engine() {
  static EngineState state = (platform::hook_reset(reset_state), EngineState{});
  return state;
}

int status_of(Res r, int not_found) { return r == Res::NotFound ? not_found : status_of(r); }

// The path from the key buffer: a terminated text of at most 255 bytes.
bool take_path(const void* key_buf, std::string& path) {
  if (!key_buf) return false;
  const char* p = static_cast<const char*>(key_buf);
  size_t n = strnlen(p, kMaxPath + 1);
  if (n == 0 || n > kMaxPath) return false;
  path.assign(p, n);
  return true;
}

OpenFile* file_of(void* pos_block) {
  if (!pos_block) return nullptr;
  uint8_t* pb = static_cast<uint8_t*>(pos_block);
  if (std::memcmp(pb, kMagic, 4) != 0) return nullptr;
  uint32_t slot, serial;
  std::memcpy(&slot, pb + 4, 4);
  std::memcpy(&serial, pb + 8, 4);
  auto& files = engine().files;
  if (slot >= files.size() || !files[slot] || files[slot]->serial != serial) return nullptr;
  return files[slot].get();
}

void release_lock(OpenFile& f) {
  if (f.locked) f.storage->unlock(f.lock_id);
  f.locked = false;
}

int open_storage(const Place& where, std::unique_ptr<Storage>& st) {
  const Backend* b = backend_of(where);
  if (!b) return S_NOT_LOADED;
  return status_of(b->open(where, st), S_NO_FILE);
}

// A log made by an earlier build is converted, once, before it is used,
// when the caller's file definition asks for what that build did not have:
// a record grown in place (a string segment widened, the bytes after it
// moved), or a date key that build declared a plain string and so ordered by
// the stored text. Both may come at once; the conversion is one transaction.
int upgrade(OpenFile& f, const void* wanted) {
  if (!wanted) return S_OK;
  const auto* want = static_cast<const uint8_t*>(wanted);
  std::vector<uint8_t> spec = f.storage->spec();
  FileDef def = f.def;
  std::vector<int> keys;
  Widening widen;
  std::vector<uint8_t> widened;
  if (widen_upgrade(spec, def, want, kSpecBytes, widened, keys, widen)) {
    if (parse_spec(widened.data(), int(widened.size()), def) != 0) return S_OK;
    spec = std::move(widened);
  }
  std::vector<uint8_t> dated;
  std::vector<int> date_keys;
  if (date_upgrade(spec, def, want, kSpecBytes, dated, date_keys)) {
    if (parse_spec(dated.data(), int(dated.size()), def) != 0) return S_OK;
    spec = std::move(dated);
    for (int k : date_keys) {
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
      // A key that changes its form as well is written again whole.
      std::erase_if(widen.grown, [k](const Widening::GrownKey& g) { return g.key == k; });
    }
  }
  if (keys.empty()) return S_OK;
  uint8_t raw[kMaxKeyBytes];
  Res r = f.storage->convert(spec, def.layout, keys, [&](int key, const uint8_t* record, KeyValue& out) {
    copy_key(def, key, record, raw);
    encode_key(def, key, raw, out);
  }, widen);
  if (r != Res::Ok) return status_of(r, S_IO_ERROR);
  const std::vector<uint8_t>& now = f.storage->spec();
  return parse_spec(now.data(), int(now.size()), f.def) == 0 ? S_OK : S_NOT_LOG;
}

// Which log a place opens: one name for every open of the same log, so that
// a write through one open file is seen at once by runs of the others.
std::string log_key(const Place& where) {
  if (where.shared()) return "server " + where.server + '\n' + where.path;
  struct stat st;
  if (::stat(where.path.c_str(), &st) == 0)
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return "file " + where.path;
}

int op_open(const Place& where, void* pos_block, const void* spec) {
  if (!pos_block) return S_NOT_OPEN;
  if (where.path.empty() || where.path.size() > kMaxPath) return S_BAD_NAME;
  auto f = std::make_unique<OpenFile>();
  if (int s = open_storage(where, f->storage)) return s;
  const std::vector<uint8_t>& stored = f->storage->spec();
  if (parse_spec(stored.data(), int(stored.size()), f->def) != 0) return S_NOT_LOG;
  if (int s = upgrade(*f, spec)) {
    if (s == S_IO_ERROR) note_cause(Res::Error, f->storage->cause(true));
    return s;
  }
  if (int s = status_of(f->storage->attach(f->def.layout), S_NOT_LOG)) {
    note_cause(s == S_IO_ERROR ? Res::Error : Res::NotLog, f->storage->cause(s == S_IO_ERROR));
    return s;
  }

  EngineState& e = engine();
  f->writes = &e.writes[log_key(where)];
  uint32_t slot = 0;
  while (slot < e.files.size() && e.files[slot]) slot++;
  if (slot == e.files.size()) e.files.emplace_back();
  f->serial = e.next_serial++;
  uint8_t* pb = static_cast<uint8_t*>(pos_block);
  std::memset(pb, 0, kPosBlock);
  std::memcpy(pb, kMagic, 4);
  std::memcpy(pb + 4, &slot, 4);
  std::memcpy(pb + 8, &f->serial, 4);
  e.files[slot] = std::move(f);
  return S_OK;
}

// The file definition is the first n bytes of spec, the rest zero.
int op_create(const Place& where, const std::vector<uint8_t>& spec, int n) {
  if (where.path.empty() || where.path.size() > kMaxPath) return S_BAD_NAME;
  FileDef def;
  if (int s = parse_spec(spec.data(), n, def)) return s;
  const Backend* b = backend_of(where);
  if (!b) return S_NOT_LOADED;
  return status_of(b->create(where, spec, def.layout), S_IO_ERROR);
}

int op_create(void* data, const uint16_t* data_len, void* key_buf) {
  std::string path;
  if (!take_path(key_buf, path)) return S_BAD_NAME;
  if (!data || !data_len) return S_SHORT_BUFFER;
  std::vector<uint8_t> spec(kSpecBytes, 0);
  int n = *data_len < kSpecBytes ? *data_len : kSpecBytes;
  std::memcpy(spec.data(), data, n);
  return op_create(place_of(path), spec, n);
}

void set_position(OpenFile& f, int key, int64_t id, int64_t seq, const uint8_t* record) {
  f.positioned = f.current = true;
  f.key = key;
  f.id = id;
  f.seq = seq;
  uint8_t raw[kMaxKeyBytes];
  copy_key(f.def, key, record, raw);
  encode_key(f.def, key, raw, f.value);
}

void give_key(const OpenFile& f, int key, const uint8_t* record, void* key_buf) {
  if (key_buf) copy_key(f.def, key, record, static_cast<uint8_t*>(key_buf));
}

// The bytes after the record in a data buffer are its variable part, less
// the zero bytes that end it: a caller clears the part with one zero byte.
void take_variable(OpenFile& f, const uint8_t* data, uint16_t data_len) {
  const uint16_t reclen = f.def.layout.record_length;
  size_t n = data_len - reclen;
  while (n > 0 && data[reclen + n - 1] == 0) n--;
  f.row.variable = data + reclen;
  f.row.variable_length = n;
  f.row.keep_variable = false;
}

void fill_row(OpenFile& f, const uint8_t* record) {
  f.row.record = record;
  uint8_t raw[kMaxKeyBytes];
  for (int k = 0; k < f.def.layout.key_count; k++) {
    copy_key(f.def, k, record, raw);
    encode_key(f.def, k, raw, f.row.keys[k]);
  }
}

// Update and delete may touch the current record only when no other open
// file holds it: ours already, or a lock taken just for the change.
int claim_current(OpenFile& f, bool& borrowed) {
  borrowed = false;
  if (f.locked && f.lock_id == f.id) return S_OK;
  Res r = f.storage->lock(f.id, 0);
  if (r != Res::Ok) return status_of(r, S_NO_POSITION);
  borrowed = true;
  return S_OK;
}

void after_change(OpenFile& f, bool borrowed) {
  if (borrowed) f.storage->unlock(f.id);
  if (f.locked && f.lock_id == f.id) release_lock(f);
}

// The key a numbered insert numbers: unique, one integer segment.
bool numbering_key(const FileDef& def, int key, NextNumber& how) {
  const KeyDef& k = def.keys[key];
  if (k.duplicates || k.segment_count != 1) return false;
  const Segment& seg = def.segments[k.first_segment];
  if (seg.type != KT_INTEGER) return false;
  how.key = key;
  how.pos = seg.offset;
  how.len = static_cast<uint8_t>(seg.length);
  how.max = seg.length == 8 ? INT64_MAX : (int64_t{1} << (8 * seg.length - 1)) - 1;
  return true;
}

int op_insert(OpenFile& f, void* data, const uint16_t* data_len, void* key_buf, int key,
              bool numbered) {
  const uint16_t reclen = f.def.layout.record_length;
  ++*f.writes;
  if (key >= f.def.layout.key_count) return S_BAD_KEY;
  if (!data || !data_len || *data_len < reclen) return S_SHORT_BUFFER;
  NextNumber how;
  if (numbered && !numbering_key(f.def, key, how)) return S_BAD_OPERATION;
  const uint8_t* rec = static_cast<const uint8_t*>(data);
  if (numbered) {
    // The number goes into a copy; the caller's record gets it once stored.
    f.found.record.assign(rec, rec + reclen);
    rec = f.found.record.data();
  }
  fill_row(f, rec);
  take_variable(f, static_cast<const uint8_t*>(data), *data_len);  // the caller's buffer, not the copy
  for (int k = 0; k < f.def.layout.key_count; k++) f.row.seq[k] = kNewSequence;
  int64_t id = 0, number = 0;
  Res r = numbered ? f.storage->insert_next(f.row, f.found.record.data(), how, &id, &number)
                   : f.storage->insert(f.row, &id);
  if (int s = status_of(r, S_IO_ERROR)) return s;
  if (numbered) std::memcpy(data, rec, reclen);
  give_key(f, key, rec, key_buf);
  if (f.deferred) {
    // The row may not be there yet, or ever: no place to go on from.
    f.positioned = f.current = false;
    return S_OK;
  }
  set_position(f, key, id, f.row.seq[key], rec);
  return S_OK;
}

int op_update(OpenFile& f, const void* data, const uint16_t* data_len, void* key_buf, int key) {
  const uint16_t reclen = f.def.layout.record_length;
  ++*f.writes;
  if (key >= f.def.layout.key_count) return S_BAD_KEY;
  if (!data || !data_len || *data_len < reclen) return S_SHORT_BUFFER;
  if (!f.current) return S_NO_POSITION;
  bool borrowed;
  if (int s = claim_current(f, borrowed)) return s;
  int status = S_OK;
  Res r = f.storage->read(f.id, key, f.found);
  if (r != Res::Ok) status = status_of(r, S_NO_POSITION);
  const uint8_t* rec = static_cast<const uint8_t*>(data);
  if (status == S_OK) {
    fill_row(f, rec);
    // A buffer of the record alone leaves the variable part as it is.
    take_variable(f, rec, *data_len);
    f.row.keep_variable = *data_len == reclen;
    // A key that keeps its value keeps its place among equal values; a key
    // that changes goes to the end of its new run.
    KeyValue old;
    uint8_t raw[kMaxKeyBytes];
    for (int k = 0; k < f.def.layout.key_count && status == S_OK; k++) {
      copy_key(f.def, k, f.found.record.data(), raw);
      encode_key(f.def, k, raw, old);
      bool same = compare_keys(old, f.row.keys[k]) == 0;
      if (!same && !f.def.keys[k].modifiable) status = S_NOT_MODIFIABLE;
      f.row.seq[k] = same ? kKeepSequence : kNewSequence;
    }
  }
  int64_t old_seq = f.found.seq;
  if (status == S_OK) status = status_of(f.storage->update(f.id, f.row), S_NO_POSITION);
  if (status == S_OK) {
    int64_t seq = f.row.seq[key] == kKeepSequence ? old_seq : f.row.seq[key];
    after_change(f, borrowed);
    set_position(f, key, f.id, seq, rec);
    give_key(f, key, rec, key_buf);
    return S_OK;
  }
  if (borrowed) f.storage->unlock(f.id);
  if (status == S_NO_POSITION) f.current = false;  // gone under us
  return status;
}

int op_delete(OpenFile& f, int key) {
  if (key >= f.def.layout.key_count) return S_BAD_KEY;
  ++*f.writes;
  if (!f.current) return S_NO_POSITION;
  bool borrowed;
  if (int s = claim_current(f, borrowed)) return s;
  int status = status_of(f.storage->remove(f.id), S_NO_POSITION);
  after_change(f, borrowed);
  // The position stays where the record stood: next and previous go on from there.
  if (status == S_OK || status == S_NO_POSITION) f.current = false;
  return status;
}

// Whether the record found by a get next (previous) lies after (before) the
// position in its own key's order. In a damaged log, a key column that
// disagrees with its record would otherwise make a walk find it for ever.
bool moves_on(OpenFile& f, int key, SeekOp seek, const KeyValue& from, int64_t from_seq) {
  uint8_t raw[kMaxKeyBytes];
  KeyValue got;
  copy_key(f.def, key, f.found.record.data(), raw);
  encode_key(f.def, key, raw, got);
  int c = compare_keys(got, from);
  if (c == 0) c = (f.found.seq > from_seq) - (f.found.seq < from_seq);
  return seek == SeekOp::After ? c > 0 : c < 0;
}

void drop_ahead(OpenFile& f) {
  f.ahead.clear();
  f.ahead_next = 0;
  f.ahead_batch = 0;
}

// An unlocked get first, last, next or previous: the next row read ahead when
// the run goes on from the row handed out last, else a new read of rows.
Res run_get(OpenFile& f, int key, SeekOp seek, const KeyValue& from, int64_t from_seq) {
  const bool forward = seek == SeekOp::First || seek == SeekOp::After;
  const bool step = seek == SeekOp::After || seek == SeekOp::Before;
  const double now = now_seconds();
  const bool goes_on = step && f.ahead_next > 0 && f.ahead_key == key &&
                       f.ahead_forward == forward && f.ahead_writes == *f.writes &&
                       f.current && f.id == f.ahead.id[f.ahead_next - 1] &&
                       f.seq == f.ahead.seq[f.ahead_next - 1];
  const uint16_t reclen = f.def.layout.record_length;
  if (!goes_on || f.ahead_next == f.ahead.size() || now - f.ahead_time > kRunFresh) {
    int batch = goes_on && f.ahead_batch < kMaxRunBatch ? 2 * f.ahead_batch : goes_on ? kMaxRunBatch : 1;
    drop_ahead(f);
    Res r = f.storage->seek_run(key, seek, &from, from_seq, batch, f.ahead);
    if (r != Res::Ok) {
      drop_ahead(f);
      return r;
    }
    f.ahead_key = key;
    f.ahead_forward = forward;
    f.ahead_time = now;
    f.ahead_writes = *f.writes;
    f.ahead_batch = batch;
  }
  size_t i = f.ahead_next++;
  f.found.id = f.ahead.id[i];
  f.found.seq = f.ahead.seq[i];
  const uint8_t* rec = f.ahead.records.data() + i * reclen;
  f.found.record.assign(rec, rec + reclen);
  const size_t var_from = i ? f.ahead.variable_end[i - 1] : 0;
  f.found.variable.assign(f.ahead.variables.begin() + long(var_from),
                          f.ahead.variables.begin() + long(f.ahead.variable_end[i]));
  return Res::Ok;
}

int op_get(OpenFile& f, int op, bool lock, void* data, uint16_t* data_len, void* key_buf, int key) {
  const uint16_t reclen = f.def.layout.record_length;
  if (key >= f.def.layout.key_count) return S_BAD_KEY;
  if (!data || !data_len || *data_len < reclen) return S_SHORT_BUFFER;
  SeekOp seek;
  switch (op) {
    case OP_GET_EQUAL: seek = SeekOp::Equal; break;
    case OP_GET_GE: seek = SeekOp::AtLeast; break;
    case OP_GET_FIRST: seek = SeekOp::First; break;
    case OP_GET_LAST: seek = SeekOp::Last; break;
    case OP_GET_NEXT: seek = SeekOp::After; break;
    default: seek = SeekOp::Before; break;
  }
  KeyValue from;
  int64_t from_seq = 0;
  if (op == OP_GET_LE) {
    // The last of the records with this value, or the one before them.
    if (!key_buf) return S_SHORT_KEY;
    encode_key(f.def, key, static_cast<const uint8_t*>(key_buf), from);
    from_seq = INT64_MAX;
  } else if (seek == SeekOp::After || seek == SeekOp::Before) {
    if (!f.positioned || f.key != key) return S_KEY_CHANGED;
    from = f.value;
    from_seq = f.seq;
  } else if (seek == SeekOp::Equal || seek == SeekOp::AtLeast) {
    if (!key_buf) return S_SHORT_KEY;
    encode_key(f.def, key, static_cast<const uint8_t*>(key_buf), from);
  }
  const int not_found = seek == SeekOp::Equal ? S_NOT_FOUND : S_END;
  // A get by a value seeks afresh; only first, last, next and previous run.
  const bool run = !lock && seek != SeekOp::Equal && seek != SeekOp::AtLeast && op != OP_GET_LE;
  if (!run) drop_ahead(f);
  double wait = lock ? lock_wait_seconds() : 0;
  double deadline = lock ? now_seconds() + wait : 0;
  int64_t moved_id = 0, moved_seq = 0;
  if (run) {
    if (Res r = run_get(f, key, seek, from, from_seq); r != Res::Ok) return status_of(r, not_found);
  }
  while (!run) {
    bool got = false;
    Res r = lock ? f.storage->seek_locked(key, seek, &from, from_seq, f.locked ? f.lock_id : 0,
                                          f.found, got)
                 : f.storage->seek(key, seek, &from, from_seq, f.found);
    if (r != Res::Ok) return status_of(r, not_found);
    if (!lock) break;
    if (got) {
      // Found and locked in one step: the record is as it stands under the lock.
      if (!(f.locked && f.lock_id == f.found.id)) {
        release_lock(f);
        f.locked = true;
        f.lock_id = f.found.id;
      }
      break;
    }
    const int64_t id = f.found.id, seq = f.found.seq;
    // The index still shows the row where its own read says it is not: a
    // damaged log, not another station (that would have moved it on).
    if (id == moved_id && seq == moved_seq) return S_IO_ERROR;
    const bool ours = f.locked && f.lock_id == id;
    if (!ours) {
      double left = wait < 0 ? -1 : deadline - now_seconds();
      if (wait >= 0 && left < 0) left = 0;
      r = f.storage->lock(id, left);
      if (r != Res::Ok) return status_of(r, S_RECORD_IN_USE);  // old position and lock stay
    }
    // Lock first, then read: the wait may have spanned another station's
    // whole edit. A key whose value changes gets a new sequence number, so
    // the same one means the record is still in its place.
    r = f.storage->read(id, key, f.found);
    if (r == Res::Ok && f.found.seq == seq) {
      if (!ours) {
        release_lock(f);
        f.locked = true;
        f.lock_id = id;
      }
      break;
    }
    // Gone or moved meanwhile: look again from the same place.
    if (!ours) f.storage->unlock(id);
    moved_id = id;
    moved_seq = seq;
    if (r != Res::Ok && r != Res::NotFound) return status_of(r, not_found);
  }
  if ((seek == SeekOp::After || seek == SeekOp::Before) && !moves_on(f, key, seek, from, from_seq)) {
    if (f.locked && f.lock_id == f.found.id) release_lock(f);
    return S_IO_ERROR;
  }
  // A read of another record gives up the lock on the old one.
  if (f.locked && f.lock_id != f.found.id) release_lock(f);
  std::memcpy(data, f.found.record.data(), reclen);
  // The variable part goes after the record as far as the buffer has room;
  // a buffer of the record's length asks for the record alone.
  const size_t room = *data_len - reclen, whole = room ? f.found.variable.size() : 0;
  const bool cut = whole > room;
  const size_t n = cut ? room : whole;
  if (n) std::memcpy(static_cast<uint8_t*>(data) + reclen, f.found.variable.data(), n);
  *data_len = static_cast<uint16_t>(reclen + n);
  set_position(f, key, f.found.id, f.found.seq, f.found.record.data());
  give_key(f, key, f.found.record.data(), key_buf);
  return cut ? S_SHORT_BUFFER : S_OK;
}

// How many records have the key value in key_buf: a 4-byte count in data.
// The position and the lock stay as they are.
int op_count(OpenFile& f, void* data, uint16_t* data_len, void* key_buf, int key) {
  if (key >= f.def.layout.key_count) return S_BAD_KEY;
  if (!data || !data_len || *data_len < 4) return S_SHORT_BUFFER;
  if (!key_buf) return S_SHORT_KEY;
  KeyValue value;
  encode_key(f.def, key, static_cast<const uint8_t*>(key_buf), value);
  int64_t n = 0;
  Res r = f.storage->count(key, value, &n);
  if (r != Res::Ok) return status_of(r, S_IO_ERROR);
  uint32_t c = n > INT32_MAX ? uint32_t{INT32_MAX} : static_cast<uint32_t>(n);
  uint8_t* out = static_cast<uint8_t*>(data);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(c >> (8 * i));
  *data_len = 4;
  return S_OK;
}

// A named counter's next value (kTakeCounter, recmgr.h).
int op_take_counter(OpenFile& f, void* data, uint16_t* data_len, const void* key_buf) {
  if (!data || !data_len || *data_len < 24) return S_SHORT_BUFFER;
  if (!key_buf) return S_SHORT_KEY;
  const char* k = static_cast<const char*>(key_buf);
  size_t n = 0;
  while (n <= size_t(kMaxCounterName) && k[n]) {
    if (static_cast<unsigned char>(k[n]) < 0x20 || static_cast<unsigned char>(k[n]) > 0x7E) return S_BAD_KEY_LENGTH;
    ++n;
  }
  if (n == 0 || n > size_t(kMaxCounterName)) return S_BAD_KEY_LENGTH;
  auto* d = static_cast<uint8_t*>(data);
  auto get = [&](int at) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | d[at + i];
    return static_cast<int64_t>(u);
  };
  int64_t value = 0;
  Res r = f.storage->take_counter(std::string(k, n), get(0), get(8), get(16), &value);
  if (r != Res::Ok) return status_of(r, S_IO_ERROR);
  for (int i = 0; i < 8; ++i) d[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  *data_len = 8;
  return S_OK;
}

// The records whose values of several keys equal those of the record given.
int op_get_equal_keys(OpenFile& f, void* data, uint16_t* data_len, const void* key_buf) {
  const uint16_t reclen = f.def.layout.record_length;
  if (!data || !data_len || *data_len < reclen) return S_SHORT_BUFFER;
  if (!key_buf) return S_SHORT_KEY;
  std::vector<int> keys;
  const uint8_t* list = static_cast<const uint8_t*>(key_buf);
  for (int i = 0; i < 4 && list[i] != kEndOfKeys; ++i) {
    if (list[i] >= f.def.layout.key_count) return S_BAD_KEY;
    keys.push_back(list[i]);
  }
  if (keys.empty()) return S_BAD_KEY;
  fill_row(f, static_cast<const uint8_t*>(data));
  Rows found;
  Res r = f.storage->find_equal(keys, f.row, *data_len / reclen, found);
  if (r != Res::Ok) return status_of(r, S_NOT_FOUND);
  std::memcpy(data, found.records.data(), found.records.size());
  *data_len = static_cast<uint16_t>(found.records.size());
  return S_OK;
}

int op_begin(OpenFile& f, bool deferred) {
  if (f.in_transaction) return S_TRANSACTION_ACTIVE;
  if (int s = status_of(f.storage->begin(), S_IO_ERROR)) return s;
  if (deferred) f.storage->defer_inserts();
  f.in_transaction = true;
  f.deferred = deferred;
  return S_OK;
}

int op_end(OpenFile& f, bool commit) {
  if (!f.in_transaction) return S_NO_TRANSACTION;
  f.in_transaction = false;
  f.deferred = false;
  int status = S_OK;
  if (commit) status = status_of(f.storage->commit(), S_IO_ERROR);
  else f.storage->rollback();
  // The current record may have been one the batch added.
  if (status != S_OK || !commit) f.current = false;
  return status;
}

int op_close(OpenFile& f, void* pos_block) {
  if (f.in_transaction) f.storage->rollback();
  EngineState& e = engine();
  for (auto& slot : e.files)
    if (slot.get() == &f) slot.reset();  // the storage drops its locks
  std::memset(pos_block, 0, 12);
  return S_OK;
}

}  // namespace

namespace {

struct Cause {
  int status = 0;
  std::string why;
};
thread_local Cause t_cause;

}  // namespace

void note_cause(Res r, std::string why) {
  if (why.empty()) return;
  t_cause.status = status_of(r, S_NOT_FOUND);
  t_cause.why = std::move(why);
}

void clear_cause() {
  t_cause.status = 0;
  t_cause.why.clear();
}

const char* noted_cause(int status) {
  return status != 0 && status == t_cause.status ? t_cause.why.c_str() : nullptr;
}

int open_at(const Place& where, void* pos_block, const void* spec) {
  clear_cause();
  return op_open(where, pos_block, spec);
}

int create_at(const Place& where, const void* spec) {
  clear_cause();
  if (!spec) return S_SHORT_BUFFER;
  const uint8_t* p = static_cast<const uint8_t*>(spec);
  return op_create(where, std::vector<uint8_t>(p, p + kSpecBytes), kSpecBytes);
}

int stop_at(const Place& where) {
  clear_cause();
  const Backend* b = backend_of(where);
  // Nothing resident to unload.
  return b && b->stop ? b->stop(where) : S_NOT_LOADED;
}

int call(int op, void* pos_block, void* data, uint16_t* data_len, void* key_buf, int key_num) {
  clear_cause();
  switch (op) {
    case OP_OPEN: {
      std::string path;
      if (!pos_block) return S_NOT_OPEN;
      if (!take_path(key_buf, path)) return S_BAD_NAME;
      // A shorter buffer than a file definition: the log as it was made.
      return op_open(place_of(path), pos_block, data && data_len && *data_len >= kSpecBytes ? data : nullptr);
    }
    case OP_CREATE: return op_create(data, data_len, key_buf);
    case OP_STOP: return stop_at(place_of(""));
  }
  bool lock = false, deferred = false, numbered = false;
  int base = op;
  if (op == OP_BEGIN_TRANS + kDeferInserts) {
    base = OP_BEGIN_TRANS;
    deferred = true;
  } else if (op == OP_INSERT + kNextNumber) {
    base = OP_INSERT;
    numbered = true;
  } else if (op >= OP_WAIT_LOCK && op < 2 * OP_WAIT_LOCK) {
    base = op - OP_WAIT_LOCK;
    lock = true;
  }
  switch (base) {
    case OP_CLOSE: case OP_INSERT: case OP_UPDATE: case OP_DELETE: case OP_STAT: case OP_UNLOCK:
    case OP_COUNT_EQUAL: case kGetEqualKeys: case kWritersWaiting: case kTakeCounter:
    case OP_BEGIN_TRANS: case OP_END_TRANS: case OP_ABORT_TRANS:
      if (lock) return S_BAD_OPERATION;
      break;
    case OP_GET_EQUAL: case OP_GET_NEXT: case OP_GET_PREV: case OP_GET_GE: case OP_GET_LE:
    case OP_GET_FIRST: case OP_GET_LAST:
      break;
    default: return S_BAD_OPERATION;
  }
  OpenFile* f = file_of(pos_block);
  if (!f) return S_NOT_OPEN;
  if (base == kGetEqualKeys) return op_get_equal_keys(*f, data, data_len, key_buf);
  if (base == kTakeCounter) return op_take_counter(*f, data, data_len, key_buf);
  if (base == kWritersWaiting) {
    if (!data || !data_len || *data_len < 1) return S_SHORT_BUFFER;
    bool told = false;
    bool waiting = f->storage->writers_waiting(told);
    if (!told) return S_BAD_OPERATION;
    *static_cast<uint8_t*>(data) = waiting ? 1 : 0;
    *data_len = 1;
    return S_OK;
  }
  if (key_num < 0) return S_BAD_KEY;
  int status;
  switch (base) {
    case OP_CLOSE: return op_close(*f, pos_block);
    case OP_INSERT: status = op_insert(*f, data, data_len, key_buf, key_num, numbered); break;
    case OP_UPDATE: status = op_update(*f, data, data_len, key_buf, key_num); break;
    case OP_DELETE: status = op_delete(*f, key_num); break;
    case OP_UNLOCK: release_lock(*f); return S_OK;
    case OP_COUNT_EQUAL: status = op_count(*f, data, data_len, key_buf, key_num); break;
    case OP_BEGIN_TRANS: status = op_begin(*f, deferred); break;
    case OP_END_TRANS: status = op_end(*f, true); break;
    case OP_ABORT_TRANS: status = op_end(*f, false); break;
    case OP_STAT:
      if (!data || !data_len || *data_len < kSpecBytes) return S_SHORT_BUFFER;
      std::memcpy(data, f->storage->spec().data(), kSpecBytes);
      *data_len = kSpecBytes;
      return S_OK;
    default: status = op_get(*f, base, lock, data, data_len, key_buf, key_num);
  }
  // The log server dropped the connection, and the record lock with it.
  if (status == S_NOT_LOADED) f->locked = false;
  if (status == S_IO_ERROR || status == S_NOT_LOG) {
    std::string why = f->storage->cause(status == S_IO_ERROR);
    note_cause(status == S_IO_ERROR ? Res::Error : Res::NotLog, why);
  }
  return status;
}

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double lock_wait_seconds() {
  const char* v = platform::setting("QLOG_LOCK_WAIT");
  if (!v || !*v) return 5;
  if (std::strcmp(v, "inf") == 0) return -1;
  char* end = nullptr;
  double d = std::strtod(v, &end);
  if (end == v || *end || !(d >= 0) || std::isinf(d)) return 5;
  return d;
}

void reset_state() {
  EngineState& e = engine();
  e.files.clear();  // serials go on, so old position blocks stay invalid
}

}  // namespace recmgr
