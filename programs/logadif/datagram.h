// SPDX-License-Identifier: MIT
// The UDP messages digital-mode programs send to loggers: big-endian, a
// magic number, the schema, the message type and the sender's id, then the
// type's own fields. Two carry a contact: "Logged ADIF" (type 12), the ADIF
// text of a header and one record, and "QSO Logged" (type 5), its fields one
// by one, which are made into the same ADIF text. Format: docs/station.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace logadif {

constexpr uint32_t kDatagramMagic = 0xadbccbda;
constexpr uint32_t kQsoLogged = 5;
constexpr uint32_t kLoggedAdif = 12;

enum class DatagramKind {
  LoggedAdif,  // a contact (type 5 or 12): adif holds its ADIF text
  Other,       // a well-formed message of another type: ignored
  Malformed,   // not such a message, or cut short
};

struct Datagram {
  uint32_t schema = 0;
  uint32_t type = 0;
  std::string id;    // the sending program's id ("WSJT-X")
  std::string adif;  // LoggedAdif only; for type 5 made from its fields
};

// Reads len bytes and never past them.
DatagramKind parse_datagram(const uint8_t* data, size_t len, Datagram& out);

}  // namespace logadif
