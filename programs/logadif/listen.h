// SPDX-License-Identifier: MIT
// The UDP listener of `logadif listen`: takes the digital-mode programs'
// datagrams on one address (joining it when it is a multicast group, on
// loopback unless an interface is named), from the senders let in, keeps a
// burst in a large receive buffer and, read by a thread of its own, in
// memory (up to a number of bytes) while contacts are stored; never answers
// or sends; ends on Ctrl-C or SIGTERM.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace logadif {

constexpr const char* kListenHost = "127.0.0.1";
constexpr int kListenPort = 2237;

// "[[HOST:]PORT]": "", "2237", "127.0.0.1:2237", "239.255.0.1:2237",
// "[::1]:2237"; a HOST alone keeps the port. False for anything else.
bool parse_listen_address(const std::string& arg, std::string& host, int& port);

// A sender let in: an address and how many of its leading bits must match.
struct SenderNet {
  int family = AF_INET;
  uint8_t addr[16] = {};
  int bits = 32;
};
// "ADDRESS" or "ADDRESS/BITS", IPv4 or IPv6; false for anything else.
bool parse_sender(const std::string& arg, SenderNet& out);

struct ListenOptions {
  size_t max_queued_bytes = 16u << 20;   // datagrams waiting in memory at most
  std::vector<SenderNet> from;           // empty: any sender
  std::string interface;                 // a multicast group's; empty: loopback
};

struct ListenCounts {
  long datagrams = 0;
  long logged = 0;     // contacts: "Logged ADIF" and "QSO Logged" messages
  long other = 0;      // other message types, ignored
  long malformed = 0;  // not such a message, cut short, or too long
  long foreign = 0;    // from a sender not let in
  long dropped = 0;    // lost by the system for want of room
};

// The texts of the contacts that came in, each with its message type.
struct Received {
  uint32_t type;
  std::string adif;
};

class Listener {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Binds the address and, for a multicast group, joins it on the
  // interface named in options (loopback when none). False with the reason
  // in error.
  bool open(const std::string& host, int port, std::string& error, const ListenOptions& options = {});
  // The address bound, "HOST:PORT" ("[V6]:PORT").
  std::string where() const;

  // Receives until SIGINT or SIGTERM (handled only while this runs): the
  // contacts that came in since the last call go to on_contacts together,
  // in the order they came, those received before the end too. idle, when
  // given, is called before each wait and returns how long to wait at most
  // (ms; -1 for no limit), so that work can be done between datagrams.
  // The signal's number, 0 after stop(), or -1 when the socket failed
  // (error says why).
  int run(const std::function<void(const std::vector<Received>& contacts)>& on_contacts, std::string& error,
          const std::function<int()>& idle = {});
  // Called from on_contacts: run returns 0 once that batch is done.
  void stop() { stop_ = true; }

  // Up to date after each on_contacts and idle call, and after run.
  const ListenCounts& counts() const { return counts_; }
  // The receive buffer the system granted, in bytes.
  int receive_buffer() const { return rcvbuf_; }

 private:
  int fd_ = -1;
  ListenOptions options_;
  std::string where_;
  int rcvbuf_ = 0;
  bool stop_ = false;
  ListenCounts counts_;
};

}  // namespace logadif
