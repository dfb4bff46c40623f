// The record manager engine behind BTRV: keyed files of fixed-length records
// with single-record locks. Storage: SQLite by default, PostgreSQL when the
// QLOG_SERVER setting names a server. File layout: docs/recmgr.md.
#pragma once
#include <cstdint>

namespace recmgr {

// The whole interface: operation, 128-byte position block kept by the
// caller, data buffer, data length (in/out), key buffer, key number.
int call(int op, void* pos_block, void* data, uint16_t* data_len, void* key_buf, int key_num);

}  // namespace recmgr
