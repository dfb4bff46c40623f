// SPDX-License-Identifier: MIT
// Creating a log from a damaged file definition, then opening it,
// reading and writing it.
// Input: the create call's data buffer (its length is the data length
// passed), then the bytes the records are made of, separated by kSeparator.
#include <cstdint>
#include <string>

#include "framework/data/btrv.h"
#include "recmgr/recmgr.h"
#include "tests/fuzz/support/engine_ops.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qlogfuzz::enter_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = qlogfuzz::split(data, size, 2);
  std::string spec = parts[0].substr(0, 2 * data::kSpecSize);
  qlogfuzz::remove_log("QLOG.DAT");
  uint8_t pb[data::kPosBlockSize] = {};
  uint16_t len = static_cast<uint16_t>(spec.size());
  char path[] = "QLOG.DAT";
  int st = data::BTRV(data::B_CREATE, pb, spec.empty() ? nullptr : spec.data(), &len, path, 0);
  if (st == 0) qlogfuzz::exercise_log("QLOG.DAT", parts[1]);
  recmgr::reset_state();
  return 0;
}
