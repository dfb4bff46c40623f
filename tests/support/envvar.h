// SPDX-License-Identifier: MIT
// One environment setting for the length of a test (or a fixture): what was
// there before comes back however the test ends, a failed assertion included.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace qlogtest {

class EnvVar {
 public:
  // Keeps the setting as it is, to be changed with set().
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
  }
  // Sets the value, or clears the setting for std::nullopt.
  EnvVar(const char* name, std::optional<std::string> value) : EnvVar(name) { set(value); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  ~EnvVar() { apply(old_); }

  // A new value; the one from before still comes back at the end.
  void set(const std::optional<std::string>& value) { apply(value); }

 private:
  void apply(const std::optional<std::string>& value) {
    if (value)
      setenv(name_, value->c_str(), 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace qlogtest
