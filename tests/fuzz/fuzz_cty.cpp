// SPDX-License-Identifier: MIT
// The country-file reader on a file as the input gives it; when it reads,
// every call of the input's last line is looked up, whole and in parts.
#include <cstdint>
#include <string>
#include <string_view>

#include "qso/cty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cty::CountryFile file;
  std::string error;
  if (!file.parse(text, "fuzz.dat", error)) return 0;
  size_t nl = text.rfind('\n');
  std::string_view calls = nl == std::string_view::npos ? text : text.substr(nl + 1);
  cty::Location at;
  for (size_t start = 0; start < calls.size();) {
    size_t end = calls.find(' ', start);
    if (end == std::string_view::npos) end = calls.size();
    file.locate(calls.substr(start, end - start), at);
    start = end + 1;
  }
  file.locate(calls, at);
  return 0;
}
