// dbstop: tells the record manager to unload. No output; the exit status is
// the record manager's status (20 when none is loaded).
#include <cstdint>

#include "framework/data/btrv.h"

int main() {
  uint8_t pos_block[data::kPosBlockSize] = {};
  uint8_t buffer[data::kSpecSize] = {};
  uint8_t key[256] = {};
  uint16_t len = 0;
  return data::BTRV(data::B_STOP, pos_block, buffer, &len, key, 0);
}
