// SPDX-License-Identifier: MIT
// Datagrams in the digital-mode programs' UDP format, built by the tests
// themselves, and a sender on loopback.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ports.h"

namespace qlogtest {

// magic, schema, type, id, then the fields given as length-prefixed texts.
std::string datagram(uint32_t type, const std::string& id, const std::vector<std::string>& texts = {},
                     uint32_t schema = 3);
// A "Logged ADIF" message with a header and one record of these fields
// (pairs of name and value).
std::string logged_adif(const std::vector<std::pair<std::string, std::string>>& fields,
                        const std::string& id = "WSJT-X");

// A "QSO Logged" message (type 5) as the programs send it: the times are
// UTC ("YYYYMMDD", "HHMMSS"); without time_on, the message of an older
// version that ends after the name.
struct QsoLogged {
  std::string date_off = "20261220", time_off = "140500";
  std::string call, grid, mode = "FT8", sent = "-10", rcvd = "-12", power, comments, name;
  uint64_t hz = 14075210;
  std::string date_on = "20261220", time_on = "140400";
  std::string op, my_call, my_grid;
  uint8_t timespec = 1;   // 1 UTC, 2 an offset (offset seconds follow)
  int32_t offset = 0;
};
std::string qso_logged(const QsoLogged& q, const std::string& id = "WSJT-X");

// Sends each datagram to host:port over UDP (IPv4); false when one could
// not be sent. multicast_if, when given, is the interface address for a
// multicast group.
bool send_datagrams(const std::string& host, int port, const std::vector<std::string>& datagrams,
                    const char* multicast_if = nullptr);

}  // namespace qlogtest
