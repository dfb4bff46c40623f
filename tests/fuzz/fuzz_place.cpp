// SPDX-License-Identifier: MIT
// A contact's place filled into kept fields as the input gives them: the
// first line is the call, the rest the kept fields. Whatever they are, the
// result is sound kept fields when they were, a field the contact was given
// keeps its value, and a second fill with the same file changes nothing.
// Damaged kept fields are left as they are.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qso/kept.h"
#include "qso/place_kept.h"

namespace {

const cty::CountryFile& country_file() {
  static cty::CountryFile file;
  static bool loaded = [] {
    std::string error;
    return file.load(std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/cty/big-cty-extract.dat", error);
  }();
  if (!loaded) std::abort();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t nl = text.find('\n');
  std::string_view call = text.substr(0, nl);
  std::string kept(nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1));
  const bool valid = qso::kept_valid(kept);
  // As the log stores them: each tag as append_kept writes it (a length of
  // "03" would come back as "3" from the first rewrite).
  if (valid) kept = qso::with_kept(kept, "", "");
  const std::string before = kept;
  std::string note;
  const bool noted = qso::kept_field(kept, qso::kPlaceNote, note);

  const cty::CountryFile& file = country_file();
  qso::fill_place(kept, call, file);
  if (valid && !qso::kept_valid(kept)) std::abort();
  if ((!valid || kept.size() > qso::kMaxKept) && kept != before) std::abort();
  // Given (not noted as ours): the same value after.
  for (const char* name : qso::kPlaceFields) {
    std::string was, now;
    if (!valid || !qso::kept_field(before, name, was)) continue;
    if (noted && qso::place_noted(note, name, was)) continue;
    if (!qso::kept_field(kept, name, now) || now != was) std::abort();
  }
  if (valid && qso::fill_place(kept, call, file)) std::abort();
  return 0;
}
