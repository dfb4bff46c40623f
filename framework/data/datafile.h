// SPDX-License-Identifier: MIT
// The data-file layer over the record manager: eight open files by number,
// one current key each, negative result codes, and the message line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace data {

struct KeySpec {
  int16_t offset;      // -1 ends the list
  int16_t length;
  int16_t duplicates;
  int16_t type;        // 0 text, 1 integer, 2 single, 3 double, 4 date (YYMMDD)
  int16_t continued;
};

struct DataFile {
  bool in_use;
  int16_t key_number;
  uint16_t record_length;
  bool positioned;
  char path[15];
  uint8_t* position_block;
  uint8_t* key_buffer;
  int16_t key_position[64];
  int16_t key_length[64];
  bool no_lock;  // gets take no record lock (a program that only reads)
  bool shared;   // opened on the log server, not as a local file
};

// Results besides 0 and a file number. Only DF_SHOWN has been shown on the
// message line; the caller words the others (screen_status, report_status).
enum DfResult : int {
  DF_OK = 0,
  DF_SHOWN = -1,
  DF_NO_FILE = -2,
  DF_NOT_OPEN = -3,
  DF_OTHER_KEY = -4,   // next/previous by another key than the last read
  DF_NOT_FOUND = -5,
  DF_DUPLICATE = -6,
  DF_BEGINNING = -7,
  DF_END = -8,
  DF_IN_USE = -9,      // record or file held by another station
  DF_RUN_END = -11,    // no more records with the searched value
  DF_DISK_FULL = -12,  // no room left: nothing was written
};

// Open modes.
constexpr int kCreateMissing = 1, kMustExist = 2, kRecreate = 3;

constexpr int kMaxFiles = 8;
constexpr int kMaxRecord = 2048;

struct DataState {
  DataFile files[kMaxFiles] = {};
  bool exact_run[kMaxFiles] = {};
  int longest_segment = 0;
  uint8_t saved_record[kMaxRecord] = {};
  uint8_t saved_key[kMaxRecord] = {};
  uint8_t update_copy[kMaxRecord] = {};
  char message[82] = {};
  // Files whose gets take the record's variable part too, and the part of
  // the last record each got.
  bool with_variable[kMaxFiles] = {};
  std::string variable[kMaxFiles];
  std::vector<uint8_t> buffer;  // a record and its variable part
  bool worded = false;   // the last message said the failure in words: no I/O ERROR after it
};
DataState& datafiles();

int df_open(const char* name, int record_length, int mode, const KeySpec* keys);
int df_setkey(int file, int n);
int df_exact(int file, void* record);
int df_part(int file, void* record);
int df_next(int file, void* record);
int df_prev(int file, void* record);
int df_reset(int file, void* record);
int df_last(int file, void* record);
// The last record without taking (or waiting for) its lock: for a value
// read while another station may be changing that record.
int df_last_unlocked(int file, void* record);
// A look at the log aside from the operator's work, which must neither wait
// nor stop them: no locks, and no message. Each returns 0, DF_NOT_OPEN,
// DF_END or DF_BEGINNING, or the record manager's status (above 0) when it
// failed otherwise. The last record whose current key is at most the value
// in the record's own field, the one before the current record, and how
// many records have the current key's value in the record's own field.
int df_at_most_unlocked(int file, void* record);
int df_prev_unlocked(int file, void* record);
int df_count(int file, const void* record, int32_t* n);
// From now on every get of the file reads without the record lock: a record
// that another station is changing comes back as last written, at once.
int df_read_only(int file);
// From now on each get of the file also takes the record's variable part (a
// contact's kept fields); df_variable gives that of the record got last.
int df_with_variable(int file);
const std::string& df_variable(int file);
int df_addrec(int file, void* record);
// The same writing the record's variable part too (a contact's kept fields;
// empty for none) in the one write; df_variable then gives it.
int df_addrec(int file, void* record, std::string_view variable);
// Adds the record under the next number of key 1 (unique, one integer): the
// number after the highest, taken at the moment of the write, so that no two
// stations get one; the record gets it.
int df_addnext(int file, void* record);
// The next value of the log's counter of that name (recmgr/recmgr.h, take
// a counter): more than floor and than every value taken since
// restart_before (a Unix time; now is stored as the time of this take),
// never given twice however many stations take at once. 0 or the record
// manager's status; nothing shown.
int df_take_counter(int file, const char* name, int64_t floor, int64_t now, int64_t restart_before,
                    int64_t* value);
int df_updrec(int file, void* record);
// The same replacing the record's variable part (empty: none) in the one
// write; without it an update keeps the part the record has.
int df_updrec(int file, void* record, std::string_view variable);
int df_del(int file);
int df_unlock(int file);
int df_close(int file);
int df_fail(int file, int status, const char* tag);
// The 1040-byte file definition a missing file is created with (record
// length, page size, keys). Returns 0, or the status that refuses the key
// list: 73 more than 64 segments, 74 no page size fits.
int df_make_spec(int record_length, const KeySpec* keys, uint8_t* spec);

// The message line on screen line 24: waits for Enter; returns 1.
int show_message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void reset_state();  // tests

}  // namespace data
