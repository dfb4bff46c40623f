// SPDX-License-Identifier: MIT
#include "tests/fuzz/support/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "recmgr/recmgr.h"
#include "tests/support/logcheck.h"

namespace qlogfuzz {

namespace ks = platform::ks;

// With parts = 3, "a", separator, "b" gives "a", "b" and "". The loop cuts at most parts - 1
// times, so a later separator stays in the last part.
std::vector<std::string> split(const uint8_t* data, size_t size, int parts) {
  std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> out;
  size_t from = 0;
  const size_t sep = std::strlen(kSeparator);
  for (int i = 0; i + 1 < parts; ++i) {
    size_t at = all.find(kSeparator, from);
    if (at == std::string::npos) {
      out.push_back(all.substr(from));
      // From here on each search starts at the end and finds nothing, and substr at exactly that
      // place is valid and empty, which fills the missing parts.
      from = all.size();
    } else {
      out.push_back(all.substr(from, at - from));
      from = at + sep;
    }
  }
  out.push_back(from < all.size() ? all.substr(from) : std::string());
  return out;
}

platform::Keystroke key_of(uint8_t b) {
  // The byte itself is the index, so the order is part of the input format: 0x07 is Down, 0x11 is
  // F2, 0x1B is Esc. Moving an entry changes what the key scripts of the saved corpus do.
  static constexpr platform::Keystroke kControl[32] = {
      ks::F1,   ks::Home,  ks::Left,  ks::CtrlC,     ks::Right,  ks::End,         ks::Up,   ks::Down,
      ks::Backspace, ks::Tab, {10, 0x1C}, ks::PgUp, ks::PgDn, ks::Enter, ks::Ins,       ks::Del,
      ks::fkey(1), ks::fkey(2), ks::fkey(3), ks::fkey(4), ks::fkey(5), ks::fkey(6), ks::fkey(7), ks::fkey(8),
      ks::fkey(9), ks::fkey(10), ks::ShiftTab, ks::Esc, {0, 0x85}, {0, 0x2D}, {1, 0}, {0, 0xFF},
  };
  if (b < 32) return kControl[b];
  return ks::chr(static_cast<char>(b));
}

void add_keys(platform::ScriptedTerminal& t, const std::string& bytes) {
  for (unsigned char c : bytes) t.key(key_of(c));
}

// Running out of keys is the normal end of a fuzz input, so that one exception is swallowed; any
// other passes through and skips the resets. The scenario belongs to the caller, so its folder can
// still be looked at after the return.
void run(qlogtest::Scenario& sc, const std::function<void()>& fn) {
  try {
    sc.run(fn);
  } catch (const platform::ScriptExhausted&) {
  }
  qlogtest::reset_all_layers();
  recmgr::reset_state();
}

namespace {
std::string seed_path(const char* seed) { return std::string(QLOG_SOURCE_DIR "/tests/fuzz/seeds/") + seed; }
}  // namespace

bool write_file(const char* name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bool(out);
}

// A missing file reads as an empty string, the same as an empty one; a caller that must tell them
// apart has to check for the file itself.
std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The cache is keyed by the seed's name, so one seed can be written under several names. A seed
// that cannot be opened is not remembered, and the next call tries again.
bool copy_seed(const char* seed, const char* name) {
  static std::vector<std::pair<std::string, std::string>> cache;  // read once per process
  for (auto& [k, v] : cache)
    if (k == seed) return write_file(name, v);
  std::ifstream in(seed_path(seed), std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  cache.emplace_back(seed, s.str());
  return write_file(name, cache.back().second);
}

void require_sound_log() {
  // A run that left no log has nothing to check and passes.
  if (access("QLOG.DAT", F_OK) != 0) return;
  qlogtest::LogCheck c = qlogtest::check_log("QLOG.DAT");
  recmgr::reset_state();
  if (!c.ok()) {
    std::fprintf(stderr, "unsound log after the run: %s\n", c.problem.c_str());
    std::abort();
  }
}

}  // namespace qlogfuzz
