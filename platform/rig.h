// SPDX-License-Identifier: MIT
// The station's radio through hamlib's rigctld (its TCP text protocol): the
// frequency and the mode, asked with a short deadline so that the screen
// never waits for a radio. Real and scripted implementations.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

struct RigReading {
  bool has_frequency = false;
  double hz = 0;
  bool has_mode = false;
  char mode[16] = {};   // hamlib's mode name: "USB", "CWR", "PKTUSB" ...
};

// Reads rigctld's reply to "f\nm\n" from text (len bytes, not terminated):
// the plain form (the value alone on a line; the mode and the passband on
// two lines) or the extended one ("get_freq:", "Frequency: N", "RPRT 0").
// An "RPRT" line instead of a value, or a value that does not parse, leaves
// that part out. Returns true when both replies are complete.
bool parse_rig_reply(const char* text, size_t len, RigReading& out);

class Rig {
 public:
  virtual ~Rig() = default;
  // Asks the rigctld at address ("HOST", "HOST:PORT", "[V6]:PORT"; port
  // 4532 by default). false when it cannot be reached or says nothing in
  // time; true with what parsed otherwise.
  virtual bool read(const char* address, RigReading& out) = 0;
};

Rig& rig();
void install_rig(Rig* r);

// TCP with a deadline of at most 0.3 s for the name, the connection and
// both replies together. A radio that replies after the deadline has that
// reply taken at the next read, when nothing newer comes in time then.
Rig& real_rig();

// For tests: answers with reply (the bytes rigctld would send), or not at all.
class ScriptedRig : public Rig {
 public:
  bool read(const char* address, RigReading& out) override;

  bool answers = true;
  std::string reply;
  int asked = 0;
  std::string last_address;
};

}  // namespace platform
