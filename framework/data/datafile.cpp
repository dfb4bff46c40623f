// SPDX-License-Identifier: MIT
#include "framework/data/datafile.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/control/control.h"
#include "framework/data/btrv.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/terminal.h"
#include "recmgr/place.h"
#include "recmgr/recmgr.h"
#include "platform/state_reset.h"

namespace data {

DataState& datafiles() {
  static DataState state = (platform::hook_reset(reset_state), DataState{});
  return state;
}

namespace {

constexpr int kMaxSegments = 64;
// The layer's own statuses for a key list it cannot describe, passed to
// df_fail like the record manager's.
constexpr int kStatusTooManySegments = 73;
constexpr int kStatusNoPageSize = 74;

// A file number the caller may use: in range and open. Anything else is
// answered as "file not open" without touching the record manager.
DataFile* entry(int file) {
  if (file < 0 || file >= kMaxFiles) return nullptr;
  DataFile& f = datafiles().files[file];
  return f.in_use ? &f : nullptr;
}

void release(DataFile& f) {
  std::free(f.position_block);
  std::free(f.key_buffer);
  f.position_block = nullptr;
  f.key_buffer = nullptr;
  f.in_use = false;
  DataState& st = datafiles();
  if (long file = &f - st.files; file >= 0 && file < kMaxFiles) {
    st.with_variable[file] = false;
    st.variable[file].clear();
  }
}

bool is_get(int op) {
  switch (op % B_WAIT) {
    case B_GET_EQUAL: case B_GET_NEXT: case B_GET_PREV: case B_GET_GE: case B_GET_LE:
    case B_GET_FIRST: case B_GET_LAST: return true;
  }
  return false;
}

// A keyed call with the entry's position block, record length and key
// buffer; a get of a file that takes variable parts reads one beside it. A
// write given a variable part sends it after the record (an empty one as
// one zero byte, which the record manager reads as none); a write without
// one keeps the part the record has.
int call(DataFile& f, int op, void* record, int key_num, const std::string_view* variable = nullptr) {
  DataState& st = datafiles();
  const long file = &f - st.files;
  if (variable != nullptr) {
    const size_t n = variable->empty() ? 1 : variable->size();
    if (n > 65535u - f.record_length) return recmgr::S_SHORT_BUFFER;
    st.buffer.assign(f.record_length + n, 0);
    std::memcpy(st.buffer.data(), record, f.record_length);
    std::memcpy(st.buffer.data() + f.record_length, variable->data(), variable->size());
    uint16_t len = static_cast<uint16_t>(st.buffer.size());
    int status = BTRV(op, f.position_block, st.buffer.data(), &len, f.key_buffer, key_num);
    // What the record manager gave the record (the next number) is the caller's.
    std::memcpy(record, st.buffer.data(), f.record_length);
    if (status == 0 && file >= 0 && file < kMaxFiles) st.variable[file].assign(*variable);
    return status;
  }
  if (file < 0 || file >= kMaxFiles || !st.with_variable[file] || !is_get(op))
    return BTRV(op, f.position_block, record, &f.record_length, f.key_buffer, key_num);
  st.buffer.resize(65535);
  uint16_t len = static_cast<uint16_t>(st.buffer.size());
  int status = BTRV(op, f.position_block, st.buffer.data(), &len, f.key_buffer, key_num);
  if (status == 0 && len >= f.record_length) {
    std::memcpy(record, st.buffer.data(), f.record_length);
    st.variable[file].assign(reinterpret_cast<const char*>(st.buffer.data()) + f.record_length,
                             len - f.record_length);
  }
  return status;
}

void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Extended key type of a KeySpec type: the record manager orders a date
// (six digits YYMMDD) by its full year.
uint8_t key_type(int type) {
  switch (type) {
    case 0: return 0;
    case 1: return 1;
    case 4: return kKeyTypeDate;
  }
  return 2;
}

}  // namespace

int df_make_spec(int record_length, const KeySpec* keys, uint8_t* spec) {
  std::memset(spec, 0, kSpecSize);
  int segments = 0, key_count = 0, dup_segments = 0, longest_key = 0;
  for (const KeySpec* k = keys; k->offset != -1; ++k, ++segments) {
    if (k->continued == 0) ++key_count;
    if (k->duplicates == 1) ++dup_segments;
    int size = k->length + (k->duplicates == 1 ? 8 : 0);
    if (size > longest_key) longest_key = size;
    if (segments >= kMaxSegments) continue;
    uint8_t* s = spec + 16 + 16 * segments;
    put16(s, k->offset + 1);
    put16(s + 2, k->length);
    int flags = 0x100 + 2;
    if (k->duplicates == 1) flags += 1;
    if (k->continued == 1) flags += 0x10;
    put16(s + 4, flags);
    s[10] = key_type(k->type);
  }
  if (segments > kMaxSegments) return kStatusTooManySegments;
  longest_key += 6;
  int page_size = 0;
  for (int size = 512; size <= 4096; size += 512) {
    if (size >= record_length + 6 + 8 * dup_segments &&
        size >= 8 * (longest_key + 6 + 8 * dup_segments)) {
      page_size = size;
      break;
    }
  }
  if (page_size == 0) return kStatusNoPageSize;
  if (page_size == 512 && segments > 8) page_size = 1024;
  put16(spec, record_length);
  put16(spec + 2, page_size);
  put16(spec + 4, key_count);
  put16(spec + 10, 0);
  return 0;
}

namespace {

// Creates the file from its file definition. Returns 0, or DF_SHOWN after a message
// (the entry is freed when the key list cannot be described).
int create_file(int file, const recmgr::Place& place, int spec_status, uint8_t* spec) {
  DataFile& f = datafiles().files[file];
  if (spec_status != 0) {
    int r = df_fail(file, spec_status, spec_status == kStatusTooManySegments ? "CRT 1" : "CRT 2");
    release(f);
    return r;
  }
  int status = recmgr::create_at(place, spec);
  // Another station created the file between our open and our create;
  // the open that follows finds it.
  if (status != 0 && status != recmgr::S_FILE_EXISTS) return df_fail(file, status, "CRT 3");
  return 0;
}

// After the open: the stored record length must be the one asked for.
int check_length(int file) {
  DataFile& f = datafiles().files[file];
  uint8_t stat[kSpecSize] = {};
  uint16_t len = kSpecSize;
  int status = BTRV(B_STAT, f.position_block, stat, &len, f.key_buffer, 0);
  if (status != 0) return df_fail(file, status, "OPEN 2");
  int stored = stat[0] | (stat[1] << 8);
  if (stored != f.record_length) {
    show_message("Record Length Change in Existing Datafile %s", f.path);
    return DF_SHOWN;
  }
  return file;
}

int open_failed(int file, int status, const char* tag) {
  int r = df_fail(file, status, tag);
  release(datafiles().files[file]);
  return r;
}

// Length of the current key's first segment; 0 for a key number the file
// does not have (the record manager then refuses the call itself).
int key_len(const DataFile& f) {
  if (f.key_number < 0 || f.key_number >= kMaxSegments) return 0;
  return f.key_length[f.key_number] > 0 ? f.key_length[f.key_number] : 0;
}

void take_key_value(DataFile& f, const void* record) {
  const uint8_t* rec = static_cast<const uint8_t*>(record);
  if (key_len(f) > 0)
    std::memcpy(f.key_buffer, rec + f.key_position[f.key_number] - 1, key_len(f));
}

// The get operation with the record lock, unless the file only reads.
int get_op(const DataFile& f, int op) { return f.no_lock ? op : op + B_WAIT; }

// A get with the key value taken from the record's own field.
int keyed_get(DataFile& f, int op, void* record) {
  take_key_value(f, record);
  return call(f, get_op(f, op), record, f.key_number);
}

// get next / get previous, kept within the searched value after an exact read.
int step(int file, void* record, int op, int end_code, const char* tag) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  DataState& st = datafiles();
  int klen = key_len(*f);
  int rlen = f->record_length < kMaxRecord ? f->record_length : kMaxRecord;
  bool run = st.exact_run[file];
  if (run) {
    std::memcpy(st.saved_record, record, rlen);
    std::memcpy(st.saved_key, f->key_buffer, klen);
  }
  int status = call(*f, get_op(*f, op), record, f->key_number);
  // A run that reaches an end of the file is over as well: the run ended,
  // whatever lies beyond it.
  if (status == recmgr::S_END && run) {
    std::memcpy(record, st.saved_record, rlen);
    return DF_RUN_END;
  }
  if (status == recmgr::S_END) return end_code;
  if (status != 0) return df_fail(file, status, tag);
  if (run && std::memcmp(st.saved_key, f->key_buffer, klen) != 0) {
    // Back onto the run's last record, so that the next read in either
    // direction starts from it and not from the record outside the run.
    call(*f, get_op(*f, op == B_GET_NEXT ? B_GET_PREV : B_GET_NEXT), st.update_copy, f->key_number);
    std::memcpy(record, st.saved_record, rlen);
    return DF_RUN_END;
  }
  f->positioned = true;
  return 0;
}

}  // namespace

int df_open(const char* name, int record_length, int mode, const KeySpec* keys) {
  DataState& st = datafiles();
  char path[sizeof st.files[0].path];
  int n = std::strchr(name, '.') ? std::snprintf(path, sizeof path, "%s", name)
                                 : std::snprintf(path, sizeof path, "%s.DAT", name);
  // A cut name would open, create or delete some other file.
  if (n < 0 || n >= static_cast<int>(sizeof path)) return DF_NO_FILE;

  int file = 0;
  while (file < kMaxFiles && st.files[file].in_use) ++file;
  if (file == kMaxFiles) {
    show_message("Max Number of Open Files Exceeded");
    return DF_SHOWN;
  }
  DataFile& f = st.files[file];
  f = DataFile{};
  f.in_use = true;
  f.position_block = static_cast<uint8_t*>(control::alloc_zeroed(kPosBlockSize));
  if (f.position_block == nullptr) {
    show_message("The O/S Cannot Allocate Enough Memory");
    f.in_use = false;
    return DF_SHOWN;
  }

  int key = 0;
  bool first_segment = true;
  for (const KeySpec* k = keys; k->offset != -1; ++k) {
    if (first_segment && key < kMaxSegments) {
      f.key_position[key] = static_cast<int16_t>(k->offset + 1);
      f.key_length[key] = k->length;
    }
    if (k->length > st.longest_segment) st.longest_segment = k->length;
    first_segment = k->continued == 0;
    if (first_segment) ++key;
  }

  f.key_buffer = static_cast<uint8_t*>(control::alloc_zeroed(3 * st.longest_segment));
  if (f.key_buffer == nullptr) {
    show_message("The O/S Cannot Allocate Enough Memory");
    release(f);
    return DF_SHOWN;
  }
  f.key_number = 0;
  f.positioned = false;
  f.record_length = static_cast<uint16_t>(record_length);
  std::memcpy(f.path, path, sizeof f.path);
  st.exact_run[file] = false;

  if (mode == kRecreate) ::unlink(f.path);
  // The open call takes the path as its key buffer, and the file definition
  // the program would create, so that a log made by an earlier build gets
  // the key types this one orders by.
  const recmgr::Place place = recmgr::place_of(f.path);
  f.shared = place.shared();
  uint8_t spec[kSpecSize];
  int spec_status = df_make_spec(record_length, keys, spec);
  int status = recmgr::open_at(place, f.position_block, spec_status == 0 ? spec : nullptr);
  if (status == 0) return check_length(file);
  if (status == recmgr::S_NOT_LOADED) {
    release(f);
    show_message("Btrieve Not Started");
    return DF_SHOWN;
  }
  // Below, the record manager holds no open file for the entry: keeping the
  // entry taken would lose it for good, as nothing could close it.
  if (status != recmgr::S_NO_FILE || mode == kMustExist) return open_failed(file, status, "OPEN 2");

  int r = create_file(file, place, spec_status, spec);
  if (r == DF_SHOWN) {
    if (f.in_use) release(f);
    return DF_SHOWN;
  }
  status = recmgr::open_at(place, f.position_block, nullptr);
  if (status == 0) return file;
  return open_failed(file, status, "OPEN 1");
}

int df_setkey(int file, int n) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  f->key_number = static_cast<int16_t>(n - 1);
  f->positioned = false;
  return 0;
}

int df_exact(int file, void* record) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  DataState& st = datafiles();
  st.exact_run[file] = false;
  int status = keyed_get(*f, B_GET_EQUAL, record);
  if (status != 0) return df_fail(file, status, "EXACT");
  f->positioned = true;
  st.exact_run[file] = true;
  return 0;
}

int df_part(int file, void* record) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  datafiles().exact_run[file] = false;
  int status = keyed_get(*f, B_GET_GE, record);
  if (status == recmgr::S_END) return DF_END;
  if (status != 0) return df_fail(file, status, "PART");
  f->positioned = true;
  return 0;
}

int df_next(int file, void* record) { return step(file, record, B_GET_NEXT, DF_END, "NEXT"); }
int df_prev(int file, void* record) { return step(file, record, B_GET_PREV, DF_BEGINNING, "PREV"); }

int df_reset(int file, void* record) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  int status = call(*f, get_op(*f, B_GET_FIRST), record, f->key_number);
  if (status == recmgr::S_END) return DF_END;
  if (status != 0) return df_fail(file, status, "RESET");
  return 0;
}

namespace {
int last_record(int file, void* record, bool lock) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  int status = call(*f, lock ? get_op(*f, B_GET_LAST) : B_GET_LAST, record, f->key_number);
  if (status == recmgr::S_END) return DF_END;
  if (status != 0) return df_fail(file, status, "LAST");
  f->positioned = true;
  return 0;
}
}  // namespace

int df_last(int file, void* record) { return last_record(file, record, true); }

int df_last_unlocked(int file, void* record) { return last_record(file, record, false); }

int df_with_variable(int file) {
  if (entry(file) == nullptr) return DF_NOT_OPEN;
  datafiles().with_variable[file] = true;
  datafiles().variable[file].clear();
  return 0;
}

const std::string& df_variable(int file) {
  static const std::string kNone;
  return entry(file) ? datafiles().variable[file] : kNone;
}

int df_read_only(int file) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  f->no_lock = true;
  return 0;
}

int df_at_most_unlocked(int file, void* record) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  datafiles().exact_run[file] = false;
  take_key_value(*f, record);
  int status = call(*f, B_GET_LE, record, f->key_number);
  if (status == recmgr::S_END) return DF_END;
  if (status != 0) return status;
  f->positioned = true;
  return 0;
}

int df_prev_unlocked(int file, void* record) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  int status = call(*f, B_GET_PREV, record, f->key_number);
  if (status == recmgr::S_END) return DF_BEGINNING;
  if (status != 0) return status;
  f->positioned = true;
  return 0;
}

int df_count(int file, const void* record, int32_t* n) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  take_key_value(*f, record);
  uint8_t out[4] = {};
  uint16_t len = sizeof out;
  int status = BTRV(B_COUNT_EQUAL, f->position_block, out, &len, f->key_buffer, f->key_number);
  if (status != 0) return status;
  *n = static_cast<int32_t>(out[0] | out[1] << 8 | out[2] << 16 | uint32_t{out[3]} << 24);
  return 0;
}

namespace {
int add_record(int file, void* record, const std::string_view* variable) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  f->positioned = false;
  f->key_number = 0;
  int status = call(*f, B_INSERT, record, 0, variable);
  if (status != 0) return df_fail(file, status, "ADDREC");
  return 0;
}
}  // namespace

int df_addrec(int file, void* record) { return add_record(file, record, nullptr); }

int df_addrec(int file, void* record, std::string_view variable) {
  return add_record(file, record, &variable);
}

int df_addnext(int file, void* record) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  f->positioned = false;
  f->key_number = 0;
  int status = call(*f, B_INSERT + B_NEXT_NUMBER, record, 0);
  if (status != 0) return df_fail(file, status, "ADDNEXT");
  return 0;
}

int df_take_counter(int file, const char* name, int64_t floor, int64_t now, int64_t restart_before,
                    int64_t* value) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  uint8_t buf[24];
  const int64_t in[3] = {floor, now, restart_before};
  for (int v = 0; v < 3; ++v)
    for (int i = 0; i < 8; ++i) buf[8 * v + i] = static_cast<uint8_t>(static_cast<uint64_t>(in[v]) >> (8 * i));
  char key[recmgr::kMaxCounterName + 1] = {};
  snprintf(key, sizeof key, "%s", name);
  uint16_t len = sizeof buf;
  int status = BTRV(B_TAKE_COUNTER, f->position_block, buf, &len, key, 0);
  if (status != 0) return status;
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = u << 8 | buf[i];
  *value = static_cast<int64_t>(u);
  return 0;
}

namespace {
int update_record(int file, void* record, const std::string_view* variable) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  DataState& st = datafiles();
  if (!f->positioned) {
    // Not read since the last key change: read the record again (on a copy,
    // so the caller's changes survive) to position on it and lock it.
    int rlen = f->record_length < kMaxRecord ? f->record_length : kMaxRecord;
    std::memcpy(st.update_copy, record, rlen);
    int r = df_exact(file, st.update_copy);
    if (r != 0) return df_fail(file, r, "UPDREC 1");
    st.exact_run[file] = false;
  }
  f->positioned = false;
  int status = call(*f, B_UPDATE, record, f->key_number, variable);
  if (status != 0) {
    // A refused update leaves the record manager on the record, so that
    // writing it again does not go looking for it by a key that may have
    // changed meanwhile.
    f->positioned = true;
    return df_fail(file, status, "UPDREC 2");
  }
  return 0;
}
}  // namespace

int df_updrec(int file, void* record) { return update_record(file, record, nullptr); }

int df_updrec(int file, void* record, std::string_view variable) {
  return update_record(file, record, &variable);
}

namespace {
// A call on the current record that takes no data and no key value.
int record_call(int file, int op, const char* tag) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  int status = BTRV(op, f->position_block, nullptr, &f->record_length, nullptr, f->key_number);
  if (status != 0) return df_fail(file, status, tag);
  return 0;
}
}  // namespace

int df_del(int file) { return record_call(file, B_DELETE, "DEL"); }

int df_unlock(int file) { return record_call(file, B_UNLOCK, "UNLOCK"); }

int df_close(int file) {
  DataFile* f = entry(file);
  if (f == nullptr) return DF_NOT_OPEN;
  int status = call(*f, B_CLOSE, nullptr, 0);
  if (status != 0) return df_fail(file, status, "CLOSE");
  datafiles().exact_run[file] = false;
  release(*f);
  return 0;
}

int df_fail(int file, int status, const char* tag) {
  switch (status) {
    case recmgr::S_NOT_OPEN: return DF_NOT_OPEN;
    case recmgr::S_NOT_FOUND: return DF_NOT_FOUND;
    case recmgr::S_DUPLICATE: return DF_DUPLICATE;
    case recmgr::S_KEY_CHANGED: return DF_OTHER_KEY;
    case recmgr::S_NO_FILE: return DF_NO_FILE;
    case recmgr::S_DISK_FULL: return DF_DISK_FULL;
    case recmgr::S_RECORD_IN_USE:
    case recmgr::S_FILE_IN_USE: return DF_IN_USE;
    default: break;
  }
  if (status == recmgr::S_BAD_NAME) {
    // The name itself is refused; it may hold control characters, so it is not shown.
    if (file >= 0 && file < kMaxFiles && datafiles().files[file].shared)
      show_message("Log Name Not Allowed on the Server: 1-50 Printable Characters");
    else
      show_message("Log Name Not Allowed");
    return DF_SHOWN;
  }
  if (status == recmgr::S_READ_ONLY || status == recmgr::S_DENIED || status == recmgr::S_FOREIGN_SCHEMA) {
    // The cause in words: what to change is outside the program.
    show_message("%s", recmgr::status_text(status));
    return DF_SHOWN;
  }
  const char* path = (file >= 0 && file < kMaxFiles) ? datafiles().files[file].path : "";
  // The failures an operator meets at a station, in words.
  if (status == recmgr::S_NOT_LOADED || status == recmgr::S_IO_ERROR) {
    if (status == recmgr::S_NOT_LOADED)
      show_message("Log Server Not Reached (Status %d) - Nothing Changed, Try Again", status);
    else
      show_message("Read/Write Error on %s (Status %d) - Nothing Changed", path, status);
    datafiles().worded = true;
    return DF_SHOWN;
  }
  show_message("BTRIEVE ERROR %d, FILE %s, RTN %s", status, path, tag);
  return DF_SHOWN;
}

int show_message(const char* fmt, ...) {
  DataState& st = datafiles();
  st.worded = false;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(st.message, sizeof st.message, fmt, ap);
  va_end(ap);

  screen::open_window(screen::kWindowLines, 1, 1, screen::kScreenColumns);
  screen::put_run(1, 1, 6, screen::kScreenColumns, ' ');
  screen::put_field(1, 2, 6, 64, st.message);
  screen::put_text(1, 66, 6, 15, "CR to Continue ");
  screen::beep();
  while (screen::get_key() != screen::key::Enter) {
  }
  // Keys come through the keyboard reader, not the stdio stream, so only
  // output is left to flush.
  std::fflush(stdout);
  platform::terminal().flush();
  screen::close_window();
  return 1;
}

void reset_state() {
  DataState& st = datafiles();
  // Closes nothing: the record manager's own reset does that.
  for (DataFile& f : st.files) release(f);
  st = DataState{};
}

}  // namespace data
