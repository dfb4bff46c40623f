// SPDX-License-Identifier: MIT
// Loopback ports for tests that start a server or a listener of their own.
#pragma once
#include <sys/socket.h>

namespace qlogtest {

// A port on 127.0.0.1 that no socket of that type (SOCK_STREAM, SOCK_DGRAM)
// holds at the moment; 0 when none could be had.
int free_loopback_port(int socket_type);

inline int free_tcp_port() { return free_loopback_port(SOCK_STREAM); }
inline int free_udp_port() { return free_loopback_port(SOCK_DGRAM); }

}  // namespace qlogtest
