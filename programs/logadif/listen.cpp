#include "programs/logadif/listen.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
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
#include <set>
#include <thread>

#include "programs/logadif/datagram.h"

namespace logadif {

namespace {

// Room for a burst of ten thousand contacts: the system caps it for users
// (net.core.rmem_max) unless they may force it.
constexpr int kReceiveBuffer = 64 << 20;
// Contacts waiting in memory at most; past them the socket keeps the rest.
constexpr size_t kMaxQueued = 100000;
constexpr size_t kMaxDatagram = 65536;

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

// Joins the group on every interface that is up, so that a sender on any
// of them (loopback included) reaches us. The number of interfaces joined.
int join_everywhere(int fd, const sockaddr* group) {
  if (group->sa_family == AF_INET6) {
    ipv6_mreq m{};
    m.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(group)->sin6_addr;
    m.ipv6mr_interface = 0;
    return setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m) == 0 ? 1 : 0;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  std::set<unsigned> done;
  int joined = 0;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    unsigned index = if_nametoindex(i->ifa_name);
    if (index == 0 || !done.insert(index).second) continue;
    ip_mreqn m{};
    m.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group)->sin_addr;
    m.imr_ifindex = static_cast<int>(index);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) ++joined;
  }
  freeifaddrs(list);
  return joined;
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

bool Listener::open(const std::string& host, int port, std::string& error) {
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
  if (ok && group && join_everywhere(fd, ai->ai_addr) == 0) {
    error = "cannot join the multicast group " + host + ": " + strerror(errno);
    ok = false;
  }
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
  std::vector<std::string> texts;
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
// a burst waits in memory and not in the socket while contacts are stored.
// Ends when told through quit, after one more look at the socket.
void receive(int fd, int quit, int wake, Inbox& in) {
  std::vector<uint8_t> buf(kMaxDatagram);
  std::vector<std::string> got;
  ListenCounts add;
  for (;;) {
    bool full;
    {
      std::lock_guard<std::mutex> g(in.m);
      full = in.texts.size() >= kMaxQueued;
    }
    // Full: the socket keeps the rest a moment while the queue goes down.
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
    for (;;) {
      ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0) break;   // nothing more waiting
      ++add.datagrams;
      Datagram d;
      DatagramKind kind = static_cast<size_t>(n) > buf.size()
                              ? DatagramKind::Malformed
                              : parse_datagram(buf.data(), static_cast<size_t>(n), d);
      if (kind == DatagramKind::LoggedAdif) {
        ++add.logged;
        got.push_back(std::move(d.adif));
      } else if (kind == DatagramKind::Other) {
        ++add.other;
      } else {
        ++add.malformed;
      }
    }
    if (add.datagrams > 0) {
      std::lock_guard<std::mutex> g(in.m);
      for (auto& t : got) in.texts.push_back(std::move(t));
      in.counts.datagrams += add.datagrams;
      in.counts.logged += add.logged;
      in.counts.other += add.other;
      in.counts.malformed += add.malformed;
      got.clear();
      add = ListenCounts{};
      signal_fd(wake);
    }
    if (quitting) return;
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

int Listener::run(const std::function<void(const std::vector<std::string>&)>& on_contacts, std::string& error) {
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
  std::thread receiver(receive, fd_, quit, wake, std::ref(inbox));
  pthread_sigmask(SIG_SETMASK, &mine, nullptr);

  std::vector<std::string> batch;
  int result = 0;
  auto take = [&] {
    std::lock_guard<std::mutex> g(inbox.m);
    batch.swap(inbox.texts);
    if (inbox.failed) {
      error = inbox.error;
      result = -1;
    }
  };
  while (g_signal == 0 && result == 0 && !stop_) {
    pollfd p{wake, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &waiting) < 0) {
      if (errno == EINTR) continue;
      error = std::string("waiting for datagrams: ") + strerror(errno);
      result = -1;
      break;
    }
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
  counts_ = inbox.counts;
  counts_.dropped = drops(fd_);
  close(wake);
  close(quit);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result < 0 ? -1 : stop_ ? 0 : g_signal;
}

}  // namespace logadif
