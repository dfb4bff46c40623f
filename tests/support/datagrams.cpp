// SPDX-License-Identifier: MIT
#include "tests/support/datagrams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace qlogtest {

namespace {

// Builds UDP messages as byte strings and sends them over an IPv4 socket. Integers go out most
// significant byte first, and a text is its 32-bit byte count followed by its bytes, so an empty
// text is just a zero count. datagram writes the header that the other builders start from:
// qso_logged appends typed fields to it, and logged_adif passes one ADIF text through it. Nothing
// pads or separates the fields, so the order of the put calls is the wire format.
void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_text(std::string& out, const std::string& s) {
  put_u32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

void put_u64(std::string& out, uint64_t v) {
  put_u32(out, static_cast<uint32_t>(v >> 32));
  put_u32(out, static_cast<uint32_t>(v));
}

// QDateTime: Julian day, milliseconds of the day, time spec (and offset).
void put_date_time(std::string& out, const std::string& date, const std::string& time, uint8_t spec,
                   int32_t offset) {
  int y = std::stoi(date.substr(0, 4)), m = std::stoi(date.substr(4, 2)), d = std::stoi(date.substr(6, 2));
  // Moves January and February to the end of the previous year, so that a leap day falls last:
  // March becomes month 0 and February month 11.
  int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  // Integer divisions count the leap days. For 20261220, a is 0, yy 6826 and mm 9, which gives 20
  // + 275 + 2491490 + 1706 - 68 + 17 - 32045 = 2461395.
  int64_t jd = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
  // 140500 gives 50700 seconds, stored as 50700000.
  uint32_t ms = static_cast<uint32_t>((std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(2, 2)) * 60 +
                                       std::stoi(time.substr(4, 2))) *
                                      1000);
  put_u64(out, static_cast<uint64_t>(jd));
  put_u32(out, ms);
  out.push_back(static_cast<char>(spec));
  if (spec == 2) put_u32(out, static_cast<uint32_t>(offset));
}

}  // namespace

std::string qso_logged(const QsoLogged& q, const std::string& id) {
  std::string out = datagram(5, id);
  put_date_time(out, q.date_off, q.time_off, q.timespec, q.offset);
  for (const std::string* t : {&q.call, &q.grid}) put_text(out, *t);
  put_u64(out, q.hz);
  for (const std::string* t : {&q.mode, &q.sent, &q.rcvd, &q.power, &q.comments, &q.name}) put_text(out, *t);
  if (q.time_on.empty()) return out;
  put_date_time(out, q.date_on, q.time_on, q.timespec, q.offset);
  for (const std::string* t : {&q.op, &q.my_call, &q.my_grid}) put_text(out, *t);
  return out;
}

std::string datagram(uint32_t type, const std::string& id, const std::vector<std::string>& texts,
                     uint32_t schema) {
  std::string out;
  put_u32(out, 0xadbccbda);
  put_u32(out, schema);
  put_u32(out, type);
  put_text(out, id);
  for (const auto& t : texts) put_text(out, t);
  return out;
}

std::string logged_adif(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& id) {
  std::string adif = "\nADIF Export<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n";
  // The length counts bytes, not characters; call with N0CALL becomes "<call:6>N0CALL " with a
  // space after it.
  for (const auto& [name, value] : fields)
    adif += "<" + name + ":" + std::to_string(value.size()) + ">" + value + " ";
  adif += "<EOR>";
  return datagram(12, id, {adif});
}

bool send_datagrams(const std::string& host, int port, const std::vector<std::string>& datagrams,
                    const char* multicast_if) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (multicast_if) {
    in_addr a{};
    inet_pton(AF_INET, multicast_if, &a);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  // Only a dotted IPv4 address parses here; a host name makes the result false and nothing is
  // sent.
  bool ok = inet_pton(AF_INET, host.c_str(), &to.sin_addr) == 1;
  // The first failure ends the loop, so later datagrams are not tried; an empty list gives true if
  // the address parsed.
  for (const auto& d : datagrams) {
    if (!ok) break;
    ok = sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(d.size());
  }
  close(fd);
  return ok;
}


}  // namespace qlogtest
