// SPDX-License-Identifier: MIT
// The field checks: check_field on a text and type code as the input gives
// them, then the line editor on a field of that type driven by the keys.
// Input: type code, text, keys, separated by kSeparator; the first byte of
// the keys part also picks the field's width.
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/field/check.h"
#include "framework/field/editor.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = qlogfuzz::split(data, size, 3);
  std::string type = parts[0].substr(0, 8);
  qlogtest::Scenario sc;
  // Every refusal waits for Enter on the message line.
  for (int i = 0; i < 4; ++i) sc.term.key(platform::ks::Enter);
  qlogfuzz::add_keys(sc.term, parts[2]);
  int width = parts[2].empty() ? 10 : 1 + static_cast<uint8_t>(parts[2][0]) % 78;
  std::string text = parts[1].substr(0, 80);
  qlogfuzz::run(sc, [&] {
    screen::open_window(1, 1, 24, 80);
    char buf[96] = {};
    std::memcpy(buf, text.data(), text.size());
    field::check_field(buf, type.c_str());
    char value[96] = {};
    std::memcpy(value, text.data(), text.size() < size_t(width) ? text.size() : size_t(width));
    for (int i = 0; i < 16; ++i) field::edit_field(2, 2, 1, width, 7, type.c_str(), value, {screen::key::Esc});
  });
  return 0;
}
