// SPDX-License-Identifier: MIT
// What the fuzz targets share: inputs cut into parts, bytes turned into
// keystrokes, one program run on the scripted terminal in a fresh folder,
// and the seed files of the tree.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/scripted_terminal.h"
#include "tests/support/scenario.h"

namespace qlogfuzz {

// The parts of an input separated by kSeparator; always `parts` entries
// (the missing ones empty, the last one holding any further separators).
constexpr const char* kSeparator = "\n@@@\n";
std::vector<std::string> split(const uint8_t* data, size_t size, int parts);

// One keystroke per byte: control bytes are the keys the programs act on
// (0x0D Enter, 0x09 Tab, 0x1B Esc, 0x08 Backspace, the rest arrows, F-keys
// and the like), every other byte is typed as a character.
platform::Keystroke key_of(uint8_t byte);
void add_keys(platform::ScriptedTerminal& t, const std::string& bytes);

// Runs fn as a whole program would run, in the scenario's folder: returns
// when it ends (exec, exit, return) or when the key script runs out. Every
// layer and the record manager are back at their start state afterwards.
void run(qlogtest::Scenario& sc, const std::function<void()>& fn);

// A file of the seed folder tests/fuzz/seeds, copied into the current
// folder under the name given; false when it cannot be.
bool copy_seed(const char* seed, const char* name);
bool write_file(const char* name, const std::string& bytes);
std::string read_file(const char* name);

// The log check after a run: ends the process (a finding for the fuzzer)
// with the reason when the log in the current folder is not sound.
void require_sound_log();

}  // namespace qlogfuzz
