// SPDX-License-Identifier: MIT
#include "platform/rig.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr double kDeadline = 0.3;   // seconds for everything, the name included
constexpr const char* kDefaultPort = "4532";

// One reply line without its line end and trailing blanks.
struct Line {
  const char* s;
  size_t n;
  bool starts(const char* p) const { return n >= strlen(p) && memcmp(s, p, strlen(p)) == 0; }
};

bool parse_hz(const char* s, size_t n, double* hz) {
  char buf[40];
  if (n == 0 || n >= sizeof buf) return false;
  memcpy(buf, s, n);
  buf[n] = 0;
  char* end = nullptr;
  double v = strtod(buf, &end);
  if (end == buf || *end != 0 || !std::isfinite(v) || v <= 0 || v >= 1e12) return false;
  *hz = v;
  return true;
}

bool parse_mode(const char* s, size_t n, char* out, size_t size) {
  if (n == 0 || n >= size) return false;
  for (size_t i = 0; i < n; ++i)
    if (!isalnum(static_cast<unsigned char>(s[i])) && s[i] != '-') return false;
  memcpy(out, s, n);
  out[n] = 0;
  return true;
}

// The value of "Key: value" when the line has that key.
bool keyed(const Line& l, const char* key, Line* value) {
  size_t k = strlen(key);
  if (l.n < k + 1 || memcmp(l.s, key, k) != 0 || l.s[k] != ':') return false;
  size_t i = k + 1;
  while (i < l.n && l.s[i] == ' ') ++i;
  *value = {l.s + i, l.n - i};
  return true;
}

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

int ms_left(double deadline) {
  double left = deadline - now();
  return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

// "HOST", "HOST:PORT", "[V6]:PORT"; an address with several colons and no
// brackets is a bare IPv6 host.
bool split_address(const char* address, std::string& host, std::string& port) {
  std::string a = address ? address : "";
  port = kDefaultPort;
  if (!a.empty() && a[0] == '[') {
    size_t close = a.find(']');
    if (close == std::string::npos) return false;
    host = a.substr(1, close - 1);
    if (close + 1 < a.size()) {
      if (a[close + 1] != ':') return false;
      port = a.substr(close + 2);
    }
  } else {
    size_t colon = a.find(':');
    if (colon != std::string::npos && a.find(':', colon + 1) == std::string::npos) {
      host = a.substr(0, colon);
      port = a.substr(colon + 1);
    } else {
      host = a;
    }
  }
  if (host.empty() || port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  long p = strtol(port.c_str(), nullptr, 10);
  return p >= 1 && p <= 65535;
}

// The name is looked up in the background so that a dead name server costs
// no more than the deadline. A lookup that cannot be called off keeps its
// request block for good: the resolver thread still writes into it.
addrinfo* resolve(const std::string& host, const std::string& port, double deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  hints.ai_flags |= AI_NUMERICHOST;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) return found;
  hints.ai_flags &= ~AI_NUMERICHOST;

  struct Lookup {
    std::string host, port;
    addrinfo hints;
    gaicb cb;
  };
  auto* l = new Lookup{host, port, hints, {}};
  l->cb.ar_name = l->host.c_str();
  l->cb.ar_service = l->port.c_str();
  l->cb.ar_request = &l->hints;
  gaicb* list[1] = {&l->cb};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    delete l;
    return nullptr;
  }
  while (gai_error(&l->cb) == EAI_INPROGRESS) {
    int ms = ms_left(deadline);
    if (ms == 0) break;
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    gai_suspend(list, 1, &ts);
  }
  int e = gai_error(&l->cb);
  if (e == EAI_INPROGRESS) {
    if (gai_cancel(&l->cb) == EAI_CANCELED) delete l;
    return nullptr;
  }
  found = e == 0 ? l->cb.ar_result : nullptr;
  delete l;
  return found;
}

int connect_by(const addrinfo* ai, double deadline) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, ms_left(deadline)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
        err == 0)
      return fd;
  }
  close(fd);
  return -1;
}

// Reads what has come so far on fd, waiting until deadline at most (0: no
// wait); true once both replies are complete.
bool take_reply(int fd, char* reply, size_t size, size_t& got, double deadline, RigReading& out) {
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    int ms = deadline > 0 ? ms_left(deadline) : 0;
    if (poll(&p, 1, ms) != 1) return false;
    ssize_t n = recv(fd, reply + got, size - got, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
    if (parse_rig_reply(reply, got, out)) return true;
  }
  return false;
}

class RealRig : public Rig {
 public:
  ~RealRig() override { drop_late(); }

  bool read(const char* address, RigReading& out) override {
    out = RigReading{};
    // A reply that came after the last deadline is this contact's if the
    // radio says nothing newer in time.
    RigReading late;
    bool have_late = late_fd_ >= 0 && take_reply(late_fd_, late_reply_, sizeof late_reply_, late_got_, 0, late);
    if (late_fd_ >= 0 && !have_late && late_got_ > 0) have_late = parse_rig_reply(late_reply_, late_got_, late);
    drop_late();

    double deadline = now() + kDeadline;
    std::string host, port;
    if (!split_address(address, host, port)) return false;
    addrinfo* list = resolve(host, port, deadline);
    int fd = -1;
    for (addrinfo* ai = list; ai && fd < 0 && ms_left(deadline) > 0; ai = ai->ai_next) fd = connect_by(ai, deadline);
    if (list) freeaddrinfo(list);
    if (fd < 0) return finish_late(have_late, late, out);

    static const char kAsk[] = "f\nm\n";
    if (send(fd, kAsk, sizeof kAsk - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kAsk - 1)) {
      close(fd);
      return finish_late(have_late, late, out);
    }
    char reply[sizeof late_reply_];
    size_t got = 0;
    if (take_reply(fd, reply, sizeof reply, got, deadline, out)) {
      close(fd);
      return true;
    }
    if (got == 0) {
      // Silent so far: its reply, when it comes, is the next contact's.
      late_fd_ = fd;
      late_got_ = 0;
      return finish_late(have_late, late, out);
    }
    close(fd);
    if (got > 0) {
      parse_rig_reply(reply, got, out);
      return true;
    }
    return finish_late(have_late, late, out);
  }

 private:
  static bool finish_late(bool have_late, const RigReading& late, RigReading& out) {
    if (have_late) out = late;
    return have_late;
  }
  void drop_late() {
    if (late_fd_ >= 0) close(late_fd_);
    late_fd_ = -1;
    late_got_ = 0;
  }
  int late_fd_ = -1;
  char late_reply_[1024] = {};
  size_t late_got_ = 0;
};

Rig* g_rig = nullptr;

}  // namespace

bool parse_rig_reply(const char* text, size_t len, RigReading& out) {
  out = RigReading{};
  int part = 0;            // 0 the frequency, 1 the mode, 2 both done
  bool extended = false;   // inside a "get_...:" block, which ends with RPRT
  bool passband = false;   // plain mode line read; the passband follows
  size_t start = 0;
  for (size_t i = 0; i < len && part < 2; ++i) {
    if (text[i] != '\n') continue;
    Line l{text + start, i - start};
    start = i + 1;
    while (l.n > 0 && (l.s[l.n - 1] == '\r' || l.s[l.n - 1] == ' ')) --l.n;
    Line v;
    if (passband) {
      passband = false;
      ++part;
    } else if (l.starts("RPRT")) {
      extended = false;
      ++part;
    } else if (extended) {
      if (part == 0 && keyed(l, "Frequency", &v)) out.has_frequency = parse_hz(v.s, v.n, &out.hz);
      if (part == 1 && keyed(l, "Mode", &v)) out.has_mode = parse_mode(v.s, v.n, out.mode, sizeof out.mode);
    } else if (l.n > 0 && l.s[l.n - 1] == ':' && memchr(l.s, ' ', l.n) == nullptr) {
      extended = true;
    } else if (part == 0) {
      out.has_frequency = parse_hz(l.s, l.n, &out.hz);
      ++part;
    } else {
      out.has_mode = parse_mode(l.s, l.n, out.mode, sizeof out.mode);
      passband = true;
    }
  }
  return part >= 2;
}

Rig& real_rig() {
  static RealRig r;
  return r;
}

Rig& rig() { return g_rig ? *g_rig : real_rig(); }
void install_rig(Rig* r) { g_rig = r; }

bool ScriptedRig::read(const char* address, RigReading& out) {
  ++asked;
  last_address = address ? address : "";
  out = RigReading{};
  if (!answers) return false;
  parse_rig_reply(reply.data(), reply.size(), out);
  return true;
}

}  // namespace platform
