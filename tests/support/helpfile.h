// SPDX-License-Identifier: MIT
// Help file bytes for the help tests: the default window header and index
// records as they are stored.
#pragma once
#include <cstdint>
#include <string>

namespace qlogtest {

inline const std::string kDefaultHeader = "0c01500c01104" + std::string(27, '0');

// One index record: the entry's offset and length, little-endian.
inline std::string index_record(uint32_t offset, uint16_t length) {
  std::string r(6, '\0');
  for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((offset >> (8 * i)) & 0xff);
  r[4] = static_cast<char>(length & 0xff);
  r[5] = static_cast<char>(length >> 8);
  return r;
}

}  // namespace qlogtest
