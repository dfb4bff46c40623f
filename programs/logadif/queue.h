// SPDX-License-Identifier: MIT
// The listener's queue: contacts received and not yet in the log, kept in a
// file beside the log, so that none is lost while the log cannot be written
// (server away, log held, disk full) or when the listener stops meanwhile.
// One listener at a time uses it (a lock on the file). Format:
// docs/station.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace logadif {

constexpr const char* kQueueName = "QLOG.DAT.queue";

struct QueuedContact {
  uint32_t tag = 0;   // the message type it came in
  std::string text;   // its ADIF text
};

class ContactQueue {
 public:
  ContactQueue() = default;
  ContactQueue(const ContactQueue&) = delete;
  ContactQueue& operator=(const ContactQueue&) = delete;
  ~ContactQueue() { close(); }

  // Opens (creating) the file and takes what an earlier run left in it. A
  // write cut short by a crash ends the queue there. False with the reason.
  bool open(const std::string& path, std::string& error);
  // Closes it; an empty queue leaves no file.
  void close();

  // Adds contacts at the end and makes them durable before it returns.
  // False with the reason: then nothing of them is in the queue.
  bool append(const std::vector<QueuedContact>& contacts, std::string& error);
  size_t size() const { return entries_.size(); }
  // The i-th contact from the oldest; false when it cannot be read.
  bool at(size_t i, QueuedContact& out, std::string& error) const;
  // The n oldest contacts are in the log: they leave the queue, durably.
  bool written(size_t n, std::string& error);

 private:
  struct Entry {
    uint64_t offset;  // of the text
    uint32_t length;
    uint32_t tag;
    uint32_t sum;
  };
  bool set_head(uint64_t head, std::string& error);
  int fd_ = -1;
  std::string path_;
  uint64_t end_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace logadif
