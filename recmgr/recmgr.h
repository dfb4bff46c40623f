// SPDX-License-Identifier: MIT
// The record manager engine behind BTRV: keyed files of fixed-length records
// with single-record locks. Storage: SQLite by default, PostgreSQL when the
// QLOG_SERVER setting names a server (recmgr/place.h opens at a place given
// instead). File layout: docs/recmgr.md.
#pragma once
#include <cstdint>

namespace recmgr {

// The whole interface: operation, 128-byte position block kept by the
// caller, data buffer, data length (in/out), key buffer, key number.
//
// Transactions (19 begin, 20 end, 21 abort) belong to one open file: between
// begin and end its inserts, updates and deletes are one batch. Its own gets
// see the batch; every other open file, here or on another station, sees
// none of it until end returns 0, and then all of it, durably. A failed end,
// an abort, a close and a process that dies keep nothing of it. Inserts of
// other stations wait for the batch to end (SQLite: the log's write lock is
// held from begin to end), so keep batches short. A duplicate key (5) inside
// a batch refuses that one write and the batch goes on; after any other
// failed write the batch is lost, and the end reports it.
//
// Begin transaction + kDeferInserts starts a batch whose caller needs no
// insert's status before the end: on a server its inserts are sent together
// and give 0 at once; the end (or any other call of the batch, which sends
// them first) reports the first one refused (5) or failed, and then nothing
// of the batch is kept. After such an insert there is no position and no
// current record (get next gives 7, update 8), on either back end; the key
// buffer gets the key. SQLite checks each insert at once, as in any batch.
//
// Insert + kNextNumber numbers the record by key key_num (a unique key of
// one integer segment; 1 otherwise): at the moment of the write, under the
// log's own short lock, the key gets the next value after the highest in the
// log (at least 1), whatever the record held there; the data buffer
// and the key buffer get the record as stored. No two inserts get one number
// and none is skipped, however many stations add at once. 5 when the
// highest is the largest value the key holds: no number is left.
int call(int op, void* pos_block, void* data, uint16_t* data_len, void* key_buf, int key_num);

constexpr int kPosBlock = 128;
constexpr int kDeferInserts = 1000;  // added to begin transaction (19)
constexpr int kNextNumber = 1000;    // added to insert (2)
// Get equal by several keys (61): the data buffer holds a record; the key
// buffer names up to four keys, a byte each, ended by kEndOfKeys (the key
// number is not used). The data buffer gets every record whose values of all those
// keys equal the given record's, as many as it holds, one after another in
// the order of the first key, and data_len their length; 4 when there is
// none. The position and the lock stay as they are. One indexed lookup:
// what a duplicate rule over several fields asks.
constexpr int kGetEqualKeys = 61;
constexpr uint8_t kEndOfKeys = 0xFF;
// Writers waiting (62): whether another open file of the log (here or on
// another station) waits to write at this moment, as one byte (1 or 0) in
// the data buffer: a long batch ends early for it. 1 (unknown operation)
// where the storage cannot tell (a server).
constexpr int kWritersWaiting = 62;
// Take a counter (63): the next value of a named counter of the log (a
// contest's serial numbers), under the log's own short lock, so that no two
// takes anywhere get one value. The key buffer holds the name (1 to
// kMaxCounterName printable bytes, ended by a NUL); the data buffer three
// little-endian 64-bit values: floor, now and restart_before. The value
// taken is one more than the greater of the counter's and floor, or than
// floor alone when the counter was last taken before restart_before (or
// never); it is stored with now as when it was taken, and given back in
// the data buffer's first 8 bytes (data_len 8). A value taken and never
// used is a gap: it is not given again. In a transaction it belongs to it.
constexpr int kTakeCounter = 63;
constexpr int kMaxCounterName = 64;

// Statuses (docs/recmgr.md).
enum : int {
  S_OK = 0,
  S_BAD_OPERATION = 1,
  S_IO_ERROR = 2,
  S_NOT_OPEN = 3,         // position block not from a successful open
  S_NOT_FOUND = 4,
  S_DUPLICATE = 5,
  S_BAD_KEY = 6,          // key number the file does not have
  S_KEY_CHANGED = 7,      // next/previous by another key, or with no position
  S_NO_POSITION = 8,      // update/delete with no current record
  S_END = 9,
  S_NOT_MODIFIABLE = 10,
  S_BAD_NAME = 11,
  S_NO_FILE = 12,
  S_DISK_FULL = 18,
  S_NOT_LOADED = 20,
  S_SHORT_KEY = 21,       // no key buffer for get equal / greater or equal
  S_SHORT_BUFFER = 22,
  S_BAD_PAGE_SIZE = 24,
  S_BAD_KEY_COUNT = 26,
  S_BAD_KEY_POSITION = 27,
  S_BAD_RECORD_LENGTH = 28,
  S_BAD_KEY_LENGTH = 29,  // also an unknown key type
  S_NOT_LOG = 30,         // not a record manager file
  S_TRANSACTION_ACTIVE = 37,  // begin transaction with one going on this file
  S_NO_TRANSACTION = 39,      // end or abort transaction with none going
  S_FILE_EXISTS = 59,
  S_RECORD_IN_USE = 84,
  S_FILE_IN_USE = 85,
  S_NETWORK_FS = 94,      // refused: a log on a network file system
  S_FOREIGN_SCHEMA = 95,  // refused: the log holds triggers, views or tables not its own
  S_READ_ONLY = 96,       // a write to a log that can only be read here
  S_DENIED = 97,          // open: permission denied on the log or a file beside it
};

// A short text for a status, for the messages of command-line programs
// ("in use by another station"); for 96 and 97 it names the file and the
// reason, until the next such failure. For the status of this thread's last
// failed call, the words of its cause when it is known ("permission denied
// on QLOG.DAT: ...", the server's own message without any password).
const char* status_text(int status);

// Closes every open file (tests).
void reset_state();

}  // namespace recmgr
