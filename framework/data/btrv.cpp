// SPDX-License-Identifier: MIT
#include "framework/data/btrv.h"

#include "recmgr/recmgr.h"

namespace data {

// Only the low byte of key_num is passed on: -1 arrives as 255.
int BTRV(int op, void* pos_block, void* data, uint16_t* data_len, void* key_buf, int key_num) {
  return recmgr::call(op, pos_block, data, data_len, key_buf, key_num & 0xFF);
}

}  // namespace data
