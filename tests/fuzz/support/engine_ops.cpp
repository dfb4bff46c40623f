// SPDX-License-Identifier: MIT
#include "tests/fuzz/support/engine_ops.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/data/btrv.h"
#include "recmgr/recmgr.h"

namespace qlogfuzz {

namespace {

// The key count and record length the open file says it has.
struct Shape {
  int record_length = 0;
  int keys = 0;
};

// Asks the open file for its definition through B_STAT. When that fails, both fields stay 0, which
// exercise_log turns into its fallback sizes.
Shape shape_of(uint8_t* pb) {
  std::vector<uint8_t> st(data::kSpecSize);
  uint16_t len = data::kSpecSize;
  uint8_t key[256];
  Shape s;
  if (data::BTRV(data::B_STAT, pb, st.data(), &len, key, 0) != 0) return s;
  // The two 16-bit numbers are stored low byte first: bytes 0x2C 0x01 give 0x012C, a record length
  // of 300.
  s.record_length = st[0] | st[1] << 8;
  s.keys = st[4] | st[5] << 8;
  return s;
}

}  // namespace

int exercise_log(const char* path, const std::string& bytes) {
  uint8_t pb[data::kPosBlockSize] = {};
  uint16_t len = 0;
  std::string p = path;
  int open = data::BTRV(data::B_OPEN, pb, nullptr, &len, p.data(), 0);
  if (open != 0) return open;
  Shape s = shape_of(pb);
  // A damaged log can claim any size here. The buffers below hold 4096 + 16 bytes, so a length
  // outside 1 to 4096 must not reach BTRV.
  if (s.record_length <= 0 || s.record_length > 4096) s.record_length = 4096;
  if (s.keys <= 0 || s.keys > 64) s.keys = 1;
  std::vector<uint8_t> rec(4096 + 16), other(4096 + 16);
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = bytes.empty() ? uint8_t(i) : uint8_t(bytes[i % bytes.size()]);
  uint8_t key[256] = {};
  // BTRV gets the address of len, so it is set again before each call. The key buffer is shared:
  // what one call leaves there is what the next one starts from.
  auto call = [&](int op, void* buf, int k) {
    len = uint16_t(s.record_length);
    return data::BTRV(op, pb, buf, &len, key, k);
  };
  // The cap of 64 steps each way ends the walk even when damaged links lead round in a circle.
  for (int k = 0; k < s.keys && k < 8; ++k) {
    int n = 0;
    for (int st = call(data::B_GET_FIRST, other.data(), k); st == 0 && n < 64; ++n)
      st = call(data::B_GET_NEXT, other.data(), k);
    n = 0;
    for (int st = call(data::B_GET_LAST + data::B_WAIT, other.data(), k); st == 0 && n < 64; ++n)
      st = call(data::B_GET_PREV + data::B_WAIT, other.data(), k);
    // The walks used the key buffer, so the search value is loaded again from the input's bytes
    // for each key.
    std::memcpy(key, rec.data(), sizeof key);
    call(data::B_GET_EQUAL, other.data(), k);
    call(data::B_GET_GE + data::B_WAIT, other.data(), k);
  }
  call(data::B_INSERT, rec.data(), 0);
  // Update and delete name no record: each works on the one the get just before it stopped at, so
  // these pairs must stay together.
  call(data::B_GET_FIRST + data::B_WAIT, other.data(), 0);
  rec[0] ^= 0x5A;
  call(data::B_UPDATE, rec.data(), 0);
  call(data::B_GET_LAST + data::B_WAIT, other.data(), 0);
  call(data::B_DELETE, nullptr, 0);
  call(data::B_UNLOCK, nullptr, 0);
  len = 0;
  data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
  recmgr::reset_state();
  return open;
}

void enter_scratch_folder() {
  // mkdtemp writes the name it made into its argument, so the templates are arrays and not
  // literals.
  char tmpl[] = "/dev/shm/qlogfuzz.XXXXXX";
  char tmpl2[] = "/tmp/qlogfuzz.XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) dir = mkdtemp(tmpl2);
  if (!dir || chdir(dir) != 0) std::abort();
}

void remove_log(const char* path) {
  std::string p = path;
  for (const char* ext : {"", "-wal", "-shm", "-journal", ".lck"}) unlink((p + ext).c_str());
}

}  // namespace qlogfuzz
