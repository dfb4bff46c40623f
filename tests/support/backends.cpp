// SPDX-License-Identifier: MIT
#include "tests/support/backends.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#ifdef QLOG_HAVE_LIBPQ
#include <libpq-fe.h>
#include <unistd.h>
#endif

namespace qlogtest {

// Chooses the storage back ends for the engine tests, gives each PostgreSQL test a schema of its
// own, and relays client connections to the server through a gate that can be shut. The connection
// string from backend_server goes into QLOG_SERVER, which the gate's conninfo then extends with
// its own address. One worker thread owns the relayed sockets; the test's thread steers it through
// atomic flags and counters alone.
std::vector<std::string> backends() {
  std::vector<std::string> names{"sqlite"};
#ifdef QLOG_HAVE_LIBPQ
  const char* server = std::getenv("QLOG_TEST_SERVER");
  if (server && *server) names.emplace_back("postgres");
#endif
  return names;
}

#ifdef QLOG_HAVE_LIBPQ
// A new empty schema on the test server, made the first in the search path,
// so that tests running at once (and each test after another) never meet
// each other's logs. Names are digits only.
static std::string fresh_schema(const std::string& server) {
  // Together with the process id this keeps names apart: process 1234 asks for t1234_1, then
  // t1234_2. A name left on the server by an earlier process with the same id makes CREATE SCHEMA
  // fail, and the loop moves on to the next number.
  static int made = 0;
  std::string out;
  PGconn* c = PQconnectdb(server.c_str());
  for (int tries = 0; PQstatus(c) == CONNECTION_OK && tries < 100 && out.empty(); ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, "t%ld_%d", static_cast<long>(getpid()), ++made);
    PGresult* r = PQexec(c, (std::string("CREATE SCHEMA ") + name).c_str());
    if (PQresultStatus(r) == PGRES_COMMAND_OK) out = name;
    PQclear(r);
  }
  PQfinish(c);
  return out;
}
#endif

std::optional<std::string> backend_server(const std::string& name) {
  if (name != "postgres") return std::nullopt;
  const char* server = std::getenv("QLOG_TEST_SERVER");
  std::string conninfo = server ? server : "";
#ifdef QLOG_HAVE_LIBPQ
  std::string schema = fresh_schema(conninfo);
  // The option travels in the connection string, so every session opened with it starts in the new
  // schema. If no schema could be made, the string stays as the environment gave it.
  if (!schema.empty()) conninfo += " options='-csearch_path=" + schema + "'";
#endif
  return conninfo;
}

bool server_exec(const std::string& conninfo, const std::string& sql) {
#ifdef QLOG_HAVE_LIBPQ
  PGconn* c = PQconnectdb(conninfo.c_str());
  // A failed connection leaves r null, which counts as failure below and which PQclear accepts.
  PGresult* r = PQstatus(c) == CONNECTION_OK ? PQexec(c, sql.c_str()) : nullptr;
  bool ok = r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
  PQclear(r);
  PQfinish(c);
  return ok;
#else
  (void)conninfo;
  (void)sql;
  return false;
#endif
}

bool wait_for_sessions_to_end(const std::string& name, double wait_seconds) {
#ifdef QLOG_HAVE_LIBPQ
  const char* server = std::getenv("QLOG_TEST_SERVER");
  if (!server || !*server) return false;
  PGconn* c = PQconnectdb(server);
  bool gone = false;
  const char* params[] = {name.c_str()};
  // The steady clock keeps the deadline right even if the system time is changed during the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  while (PQstatus(c) == CONNECTION_OK && !gone && std::chrono::steady_clock::now() < until) {
    PGresult* r = PQexecParams(c, "SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", 1, nullptr,
                               params, nullptr, nullptr, 0);
    // A failed query ends the wait with gone still false, so the caller is not told that the
    // sessions ended.
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      PQclear(r);
      break;
    }
    gone = std::atoi(PQgetvalue(r, 0, 0)) == 0;
    PQclear(r);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  PQfinish(c);
  return gone;
#else
  (void)name;
  (void)wait_seconds;
  return false;
#endif
}

namespace {

// The value of host= in a connection string of key=value words.
std::string host_of(const std::string& conninfo) {
  // For "host=/tmp user=x" this yields "/tmp"; a value that ends the string has no blank after it
  // and is taken to the end.
  size_t at = conninfo.find("host=");
  if (at == std::string::npos) return "";
  at += 5;
  size_t end = conninfo.find(' ', at);
  return conninfo.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int connect_unix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, since the copy below needs one more byte
  // for the closing zero.
  if (fd < 0 || path.size() >= sizeof a.sun_path) {
    if (fd >= 0) close(fd);
    return -1;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Without a socket folder (a host that starts with a slash) the constructor returns early: no
// thread runs and ok() is false.
ServerGate::ServerGate() {
  const char* t = std::getenv("QLOG_TEST_SERVER");
  std::string host = host_of(t ? t : "");
  if (host.empty() || host[0] != '/') return;
  socket_path_ = host + "/.s.PGSQL.5432";
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;  // a free port, chosen by the system
  socklen_t len = sizeof a;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (listen_fd_ >= 0) close(listen_fd_);
    // Back to -1 so that ok() reports the failure and the destructor does not close the descriptor
    // a second time.
    listen_fd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  // Started last, because run() reads the listening socket and the path without a lock; neither
  // changes while the thread runs.
  thread_ = std::thread([this] { run(); });
}

// The thread is joined before the listening socket is closed, since run() polls that socket until
// it sees stop_.
ServerGate::~ServerGate() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

std::string ServerGate::conninfo() const {
  const char* s = std::getenv("QLOG_SERVER");
  // Later words win in a connection string.
  return std::string(s ? s : "") + " host=127.0.0.1 port=" + std::to_string(port_);
}

// open_ is cleared before the request is counted, so once the worker has seen the request and
// dropped its pairs, it can relay no new connection. The wait ends when shut_done_ reaches this
// request's number, or after 500 naps of 10 ms, about 5 seconds.
void ServerGate::shut() {
  open_ = false;
  int want = ++shut_asked_;
  for (int i = 0; i < 500 && shut_done_ < want; ++i) usleep(10000);
}

// Affects new connections only; those dropped by shut() stay closed, and the client has to connect
// again.
void ServerGate::open() { open_ = true; }

void ServerGate::run() {
  std::vector<std::pair<int, int>> pairs;  // client, server
  auto drop = [](std::pair<int, int>& p) {
    close(p.first);
    close(p.second);
    p = {-1, -1};
  };
  while (!stop_) {
    if (shut_done_ < shut_asked_) {
      // The count is taken before the dropping starts, so a shut() that comes in meanwhile is not
      // reported as done but served on the next round.
      int asked = shut_asked_;
      for (auto& p : pairs) drop(p);
      pairs.clear();
      shut_done_ = asked;
    }
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    for (auto& p : pairs) {
      fds.push_back({p.first, POLLIN, 0});
      fds.push_back({p.second, POLLIN, 0});
    }
    // The 20 ms limit bounds how long an idle gate takes to notice stop_ or a shut request, as
    // neither wakes poll.
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      int srv = c >= 0 && open_ ? connect_unix(socket_path_) : -1;
      if (srv >= 0)
        pairs.emplace_back(c, srv);
      else if (c >= 0)
        close(c);  // refused at once, as a stopped server would
    }
    // Only the pairs polled: one accepted just now waits for the next round.
    const size_t polled = (fds.size() - 1) / 2;
    for (size_t i = 0; i < polled; ++i) {
      for (int side = 0; side < 2; ++side) {
        // Slot 0 is the listener and pair i has slots 1 + 2i (client) and 2 + 2i (server), so pair
        // 1 is found at 3 and 4.
        const pollfd& f = fds[1 + 2 * i + side];
        if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        int from = side == 0 ? pairs[i].first : pairs[i].second;
        int to = side == 0 ? pairs[i].second : pairs[i].first;
        if (from < 0) break;
        char buf[65536];
        ssize_t n = read(from, buf, sizeof buf);
        bool ok = n > 0;
        // send may take only part of the data, so it repeats until all n bytes are passed on.
        // MSG_NOSIGNAL turns a vanished peer into an error return, where SIGPIPE would end the
        // test process.
        for (ssize_t done = 0; ok && done < n;) {
          ssize_t w = send(to, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
          ok = w > 0;
          done += w > 0 ? w : 0;
        }
        // End of stream or an error on one side closes both, so each end sees the other's
        // disconnect.
        if (!ok) {
          drop(pairs[i]);
          break;
        }
      }
    }
    // Dropped pairs are removed only after the loop; erasing them inside it would shift later
    // pairs away from their poll slots.
    std::erase_if(pairs, [](const std::pair<int, int>& p) { return p.first < 0; });
  }
  for (auto& p : pairs) drop(p);
}

}  // namespace qlogtest
