// SPDX-License-Identifier: MIT
// The one call into the record manager.
#pragma once
#include <cstdint>

namespace data {

// Operation codes; add kWait (100) to a get for the single-record lock.
// Begin, end and abort transaction make one open file's writes in between a
// batch that others see whole or not at all (recmgr/recmgr.h). Add
// B_DEFER_INSERTS to begin transaction for a batch whose inserts report only
// at its end (a copy into a new log): much faster on a server. Add
// B_NEXT_NUMBER to insert to have the record numbered by the key (unique,
// one integer) at the moment of the write: the next after the highest, given
// back in the record. B_GET_EQUAL_KEYS: every record whose values of several
// keys equal a record's, in one look-up; B_WRITERS_WAITING: whether another
// station waits to write; B_TAKE_COUNTER: the next value of a named counter
// of the log (recmgr/recmgr.h).
enum : int {
  B_OPEN = 0, B_CLOSE = 1, B_INSERT = 2, B_UPDATE = 3, B_DELETE = 4, B_CREATE = 14,
  B_STAT = 15, B_BEGIN_TRANS = 19, B_END_TRANS = 20, B_ABORT_TRANS = 21, B_STOP = 25,
  B_UNLOCK = 27, B_GET_EQUAL = 5, B_GET_NEXT = 6, B_GET_PREV = 7, B_GET_GE = 9,
  B_GET_LE = 11, B_GET_FIRST = 12, B_GET_LAST = 13, B_COUNT_EQUAL = 60, B_WAIT = 100,
  B_DEFER_INSERTS = 1000, B_NEXT_NUMBER = 1000, B_GET_EQUAL_KEYS = 61, B_WRITERS_WAITING = 62,
  B_TAKE_COUNTER = 63,
};

constexpr int kPosBlockSize = 128;
constexpr int kSpecSize = 1040;
// The record manager's own extended key type: a date of six digits YYMMDD,
// ordered by the full year (docs/recmgr.md).
constexpr uint8_t kKeyTypeDate = 64;

// Returns the status, 0 on success. data_len is replaced by the length returned.
int BTRV(int op, void* pos_block, void* data, uint16_t* data_len, void* key_buf, int key_num);

}  // namespace data
