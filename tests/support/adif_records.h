// SPDX-License-Identifier: MIT
// The records of an ADIF text as tests compare them: each its fields by name.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace qlogtest {

// A record's fields by name (upper case, as the reader gives them).
using Fields = std::map<std::string, std::string>;

// Every record of the text; one the reader cannot read fails the test.
std::vector<Fields> records_of(const std::string& text);

}  // namespace qlogtest
