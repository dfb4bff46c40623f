// SPDX-License-Identifier: MIT
// One status for the typed log and the command-line programs: the record
// manager's code and, where there is more to say than the code's own words,
// a message. describe() is the one way to put it into a sentence.
#pragma once
#include <string>

#include "recmgr/storage.h"

namespace recmgr {

class [[nodiscard]] Status {
 public:
  Status() = default;
  explicit Status(int code, std::string message = {}) : code_(code), message_(std::move(message)) {}
  // A storage result, with its own words when it has any.
  static Status of(Res r, std::string message = {});

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  bool is(int code) const { return code_ == code; }
  const std::string& message() const { return message_; }
  // "in use by another station (status 84)": the message, or the code's own
  // words, and the code.
  std::string describe() const;
  // For a caller that has nothing to do with a failure (a close, an abort).
  void ignore() const {}

 private:
  int code_ = 0;
  std::string message_;
};

// The record manager status of a storage result (S_NO_FILE for NotFound).
int status_of(Res r);

}  // namespace recmgr
