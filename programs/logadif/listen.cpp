// SPDX-License-Identifier: MIT
#include "programs/logadif/listen.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "programs/logadif/datagram.h"

namespace logadif {

namespace {

// Room for a burst of ten thousand contacts: the system caps it for users
// (net.core.rmem_max) unless they may force it.
constexpr int kReceiveBuffer = 64 << 20;
constexpr size_t kMaxDatagram = 65536;
// Datagrams taken off the socket at one go before they are handed on.
constexpr int kTakenAtOnce = 256;

volatile sig_atomic_t g_signal = 0;
void on_signal(int s) { g_signal = s; }

bool all_digits(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool port_of(const std::string& s, int& port) {
  if (!all_digits(s)) return false;
  long p = strtol(s.c_str(), nullptr, 10);
  if (p < 1 || p > 65535) return false;
  port = static_cast<int>(p);
  return true;
}

bool is_multicast(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return IN_MULTICAST(ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr));
  if (sa->sa_family == AF_INET6) return IN6_IS_ADDR_MULTICAST(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  return false;
}

// Joins the group on one interface: the one named, else loopback, so that
// only senders on this machine reach it unless the operator says otherwise.
bool join_group(int fd, const sockaddr* group, const std::string& name, std::string& error) {
  const char* ifname = name.empty() ? "lo" : name.c_str();
  unsigned index = if_nametoindex(ifname);
  if (index == 0) {
    error = std::string("no network interface ") + ifname + ": " + strerror(errno);
    return false;
  }
  int r;
  if (group->sa_family == AF_INET6) {
    ipv6_mreq m{};
    m.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(group)->sin6_addr;
    m.ipv6mr_interface = index;
    r = setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m);
  } else {
    // Only the groups this socket joined, not those of other programs here.
    int off = 0;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    ip_mreqn m{};
    m.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group)->sin_addr;
    m.imr_ifindex = static_cast<int>(index);
    r = setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
  }
  if (r != 0) error = std::string("cannot join the multicast group on ") + ifname + ": " + strerror(errno);
  return r == 0;
}

// Whether the sender's address is in one of the nets let in.
bool let_in(const sockaddr_storage& from, const std::vector<SenderNet>& nets) {
  if (nets.empty()) return true;
  const uint8_t* a = nullptr;
  int family = from.ss_family;
  if (family == AF_INET) {
    a = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&from)->sin_addr);
  } else if (family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr;
    a = v6.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {   // an IPv4 sender on a socket of both
      family = AF_INET;
      a += 12;
    }
  }
  if (!a) return false;
  for (const SenderNet& n : nets) {
    if (n.family != family) continue;
    int whole = n.bits / 8, rest = n.bits % 8;
    if (memcmp(a, n.addr, static_cast<size_t>(whole)) != 0) continue;
    if (rest && ((a[whole] ^ n.addr[whole]) & (0xFF << (8 - rest)) & 0xFF)) continue;
    return true;
  }
  return false;
}

std::string address_text(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    port = ntohs(v4->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
  inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
  port = ntohs(v6->sin6_port);
  std::string out = "[";  // appended: GCC 12 warns falsely on "[" + string
  out += host;
  out += "]:";
  out += std::to_string(port);
  return out;
}

}  // namespace

bool parse_sender(const std::string& arg, SenderNet& out) {
  out = SenderNet{};
  size_t slash = arg.find('/');
  std::string host = arg.substr(0, slash);
  if (inet_pton(AF_INET, host.c_str(), out.addr) == 1) {
    out.family = AF_INET;
    out.bits = 32;
  } else if (inet_pton(AF_INET6, host.c_str(), out.addr) == 1) {
    out.family = AF_INET6;
    out.bits = 128;
  } else {
    return false;
  }
  if (slash == std::string::npos) return true;
  std::string bits = arg.substr(slash + 1);
  if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) return false;
  int b = atoi(bits.c_str());
  if (b > out.bits) return false;
  out.bits = b;
  return true;
}

bool parse_listen_address(const std::string& arg, std::string& host, int& port) {
  host = kListenHost;
  port = kListenPort;
  if (arg.empty()) return true;
  if (all_digits(arg)) return port_of(arg, port);
  if (arg[0] == '[') {
    size_t close = arg.find(']');
    if (close == std::string::npos || close == 1) return false;
    host = arg.substr(1, close - 1);
    if (close + 1 == arg.size()) return true;
    return arg[close + 1] == ':' && port_of(arg.substr(close + 2), port);
  }
  size_t colon = arg.find(':');
  if (colon == std::string::npos || arg.find(':', colon + 1) != std::string::npos) {
    host = arg;   // a name, an IPv4 address, or a bare IPv6 address
    return true;
  }
  host = arg.substr(0, colon);
  return !host.empty() && port_of(arg.substr(colon + 1), port);
}

Listener::~Listener() {
  if (fd_ >= 0) close(fd_);
}

bool Listener::open(const std::string& host, int port, std::string& error, const ListenOptions& options) {
  options_ = options;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int e = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); e != 0) {
    error = "cannot use the address " + host + ": " + gai_strerror(e);
    return false;
  }
  const addrinfo* ai = found;
  int fd = socket(ai->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot make a UDP socket: ") + strerror(errno);
    freeaddrinfo(found);
    return false;
  }
  bool group = is_multicast(ai->ai_addr);
  int on = 1;
  // A group is shared: other programs at the station may listen to it too.
  if (group) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int size = kReceiveBuffer;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  socklen_t len = sizeof rcvbuf_;
  getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf_, &len);

  bool ok = bind(fd, ai->ai_addr, ai->ai_addrlen) == 0;
  if (!ok) error = "cannot listen on " + host + ":" + service + ": " + strerror(errno);
  if (ok && group) ok = join_group(fd, ai->ai_addr, options_.interface, error);
  freeaddrinfo(found);
  if (!ok) {
    close(fd);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
  where_ = address_text(bound);
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

std::string Listener::where() const { return where_; }

namespace {

// What the receiving thread hands the main one.
struct Inbox {
  std::mutex m;
  std::vector<Received> texts;
  size_t bytes = 0;   // of the texts
  ListenCounts counts;
  bool failed = false;
  std::string error;
};

void signal_fd(int fd) {
  uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;
}

// The receiving thread: takes every datagram as soon as it is there, so that
// a burst waits in memory and not in the socket while contacts are stored,
// up to max_bytes of them; past that the socket keeps the rest a moment.
// Ends when told through quit, after one more look at the socket.
void receive(int fd, int quit, int wake, Inbox& in, const ListenOptions& options) {
  std::vector<uint8_t> buf(kMaxDatagram);
  std::vector<Received> got;
  ListenCounts add;
  for (;;) {
    size_t waiting;
    {
      std::lock_guard<std::mutex> g(in.m);
      waiting = in.bytes;
    }
    bool full = waiting >= options.max_queued_bytes;
    pollfd p[2] = {{quit, POLLIN, 0}, {fd, POLLIN, 0}};
    int r = poll(p, full ? 1 : 2, full ? 10 : -1);
    if (r < 0 && errno != EINTR) {
      std::lock_guard<std::mutex> g(in.m);
      in.failed = true;
      in.error = std::string("waiting for datagrams: ") + strerror(errno);
      signal_fd(wake);
      return;
    }
    bool quitting = r > 0 && (p[0].revents & POLLIN);
    if (full && !quitting) continue;
    size_t got_bytes = 0;
    for (int taken = 0; taken < kTakenAtOnce && (quitting || waiting + got_bytes < options.max_queued_bytes);
         ++taken) {
      sockaddr_storage from{};
      socklen_t from_len = sizeof from;
      ssize_t n = recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 0) break;   // nothing more waiting
      ++add.datagrams;
      if (!let_in(from, options.from)) {
        ++add.foreign;
        continue;
      }
      Datagram d;
      DatagramKind kind = static_cast<size_t>(n) > buf.size()
                              ? DatagramKind::Malformed
                              : parse_datagram(buf.data(), static_cast<size_t>(n), d);
      if (kind == DatagramKind::LoggedAdif) {
        ++add.logged;
        got_bytes += d.adif.size();
        got.push_back({d.type, std::move(d.adif)});
      } else if (kind == DatagramKind::Other) {
        ++add.other;
      } else {
        ++add.malformed;
      }
    }
    if (add.datagrams > 0) {
      std::lock_guard<std::mutex> g(in.m);
      for (auto& t : got) in.texts.push_back(std::move(t));
      in.bytes += got_bytes;
      in.counts.datagrams += add.datagrams;
      in.counts.logged += add.logged;
      in.counts.other += add.other;
      in.counts.malformed += add.malformed;
      in.counts.foreign += add.foreign;
      got.clear();
      add = ListenCounts{};
      signal_fd(wake);
    }
    if (quitting) {
      // What is still in the socket after the last look is the system's to count.
      return;
    }
  }
}

// Datagrams the system dropped on this socket for want of room.
long drops(int fd) {
  uint32_t mem[SK_MEMINFO_VARS] = {};
  socklen_t len = sizeof mem;
  if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, mem, &len) != 0 || len <= SK_MEMINFO_DROPS * sizeof mem[0])
    return 0;
  return mem[SK_MEMINFO_DROPS];
}

}  // namespace

int Listener::run(const std::function<void(const std::vector<Received>&)>& on_contacts, std::string& error,
                  const std::function<int()>& idle) {
  if (fd_ < 0) {
    error = "not listening";
    return -1;
  }
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int quit = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0 || quit < 0) {
    error = std::string("cannot wait for datagrams: ") + strerror(errno);
    if (wake >= 0) close(wake);
    if (quit >= 0) close(quit);
    return -1;
  }
  // The signals stay blocked except inside ppoll, so none is lost between
  // the look at the flag and the wait; the receiving thread takes none.
  sigset_t stop, old, all;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, &old);
  struct sigaction sa {}, old_int{}, old_term{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);
  sigset_t waiting = old;
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGTERM);
  g_signal = 0;
  stop_ = false;

  Inbox inbox;
  inbox.counts = counts_;
  sigset_t mine;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &mine);
  std::thread receiver(receive, fd_, quit, wake, std::ref(inbox), std::cref(options_));
  pthread_sigmask(SIG_SETMASK, &mine, nullptr);

  std::vector<Received> batch;
  int result = 0;
  auto take = [&] {
    std::lock_guard<std::mutex> g(inbox.m);
    batch.swap(inbox.texts);
    inbox.bytes = 0;
    counts_ = inbox.counts;
    counts_.dropped = drops(fd_);
    if (inbox.failed) {
      error = inbox.error;
      result = -1;
    }
  };
  while (g_signal == 0 && result == 0 && !stop_) {
    int ms = idle ? idle() : -1;
    if (g_signal != 0 || stop_) break;
    timespec limit{ms / 1000, (ms % 1000) * 1000000L};
    pollfd p{wake, POLLIN, 0};
    int r = ppoll(&p, 1, ms < 0 ? nullptr : &limit, &waiting);
    if (r < 0) {
      if (errno == EINTR) continue;
      error = std::string("waiting for datagrams: ") + strerror(errno);
      result = -1;
      break;
    }
    if (r == 0) continue;
    uint64_t n;
    if (read(wake, &n, sizeof n) < 0) continue;
    take();
    if (!batch.empty()) on_contacts(batch);
    batch.clear();
  }
  // What was received before the end is stored too.
  signal_fd(quit);
  receiver.join();
  if (result == 0 && !stop_) {
    take();
    if (!batch.empty()) on_contacts(batch);
  }
  {
    std::lock_guard<std::mutex> g(inbox.m);
    counts_ = inbox.counts;
  }
  counts_.dropped = drops(fd_);
  close(wake);
  close(quit);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result < 0 ? -1 : stop_ ? 0 : g_signal;
}

}  // namespace logadif
