// SPDX-License-Identifier: MIT
#include "qso/kept.h"

#include <charconv>

namespace qso {

namespace {

// Reads and writes a contact's kept fields as a run of tagged items. KeptReader::next() is the one
// parser: kept_field, with_kept and kept_valid all loop over it, while append_kept builds the form
// it reads. The names and values it hands out are views into the caller's bytes, so those bytes
// must outlive them and stay unchanged during the walk.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool KeptReader::next(KeptField& f) {
  if (spaced_) {
    while (!rest_.empty() && (rest_[0] == ' ' || rest_[0] == '\n' || rest_[0] == '\r' || rest_[0] == '\t'))
      rest_.remove_prefix(1);
    if (rest_.size() >= 5 && (rest_.substr(0, 5) == "<EOR>" || rest_.substr(0, 5) == "<eor>")) rest_ = {};
  }
  // ok_ goes false before parsing and true again only after a whole field, so each early return
  // below marks the list damaged and later calls stop here.
  if (!ok_ || rest_.empty()) return false;
  // <NAME:LEN[:T]>: a name of letters, digits and '_', a length in digits.
  ok_ = false;
  if (rest_[0] != '<') return false;
  size_t i = 1;
  while (i < rest_.size() && name_char(rest_[i])) ++i;
  if (i == 1 || i >= rest_.size() || rest_[i] != ':') return false;
  std::string_view name = rest_.substr(1, i - 1);
  size_t len_at = ++i;
  while (i < rest_.size() && rest_[i] >= '0' && rest_[i] <= '9') ++i;
  size_t len = 0;
  if (i == len_at || i - len_at > 5) return false;
  std::from_chars(rest_.data() + len_at, rest_.data() + i, len);
  char type = 0;
  if (i < rest_.size() && rest_[i] == ':') {
    if (i + 1 >= rest_.size() || !name_char(rest_[i + 1])) return false;
    type = rest_[i + 1];
    i += 2;
  }
  if (i >= rest_.size() || rest_[i] != '>') return false;
  ++i;
  // i is at most the size here, so the subtraction cannot wrap, as adding a large length to i
  // might.
  if (rest_.size() - i < len) return false;
  f.name = name;
  f.value = rest_.substr(i, len);
  f.type = type;
  // For <CQZ:1>5, i is 7 and len 1: the value is "5" and 8 bytes are dropped.
  rest_.remove_prefix(i + len);
  ok_ = true;
  return true;
}

bool kept_field(std::string_view kept, std::string_view name, std::string& value) {
  KeptReader r(kept);
  KeptField f;
  while (r.next(f))
    if (f.name == name) {
      value.assign(f.value);
      return true;
    }
  return false;
}

void append_kept(std::string& kept, std::string_view name, std::string_view value, char type) {
  kept += '<';
  for (char c : name) kept += upper(c);
  kept += ':';
  char len[24];
  auto r = std::to_chars(len, len + sizeof len, value.size());
  kept.append(len, r.ptr);
  if (type) {
    kept += ':';
    kept += upper(type);
  }
  kept += '>';
  kept += value;
}

std::string with_kept(std::string_view kept, std::string_view name, std::string_view value) {
  std::string out;
  KeptReader r(kept);
  KeptField f;
  bool done = false;
  while (r.next(f)) {
    // The first field of that name is replaced where it stands and keeps its type; later
    // duplicates are dropped. Copying ends at damaged bytes, so fill_place checks the list first.
    if (f.name == name) {
      if (!done && !value.empty()) append_kept(out, name, value, f.type);
      done = true;
    } else {
      append_kept(out, f.name, f.value, f.type);
    }
  }
  if (!done && !value.empty()) append_kept(out, name, value);
  return out;
}

bool kept_valid(std::string_view kept) {
  KeptReader r(kept);
  KeptField f;
  // The walk must reach its end before ok() speaks for the whole list; an empty list is valid.
  while (r.next(f)) {
  }
  return r.ok();
}

}  // namespace qso
