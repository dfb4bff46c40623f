// SPDX-License-Identifier: MIT
#include "tests/support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace qlogtest {

// Binds a loopback socket with port 0, which lets the system pick a free port, reads the number
// back with getsockname, and closes the socket so that the caller can bind the port itself.
int free_loopback_port(int socket_type) {
  int fd = socket(AF_INET, socket_type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace qlogtest
