// SPDX-License-Identifier: MIT
// The digital-mode programs' UDP messages: what is a contact, what is
// ignored, and what is refused as malformed without reading past its end.
#include "programs/logadif/datagram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/datagrams.h"

namespace {

using logadif::Datagram;
using logadif::DatagramKind;

// Builds messages as byte strings, damages some of them, and checks how logadif::parse_datagram
// sorts them. Each message passes through parse, which returns the kind and leaves type, id and
// ADIF text in the caller's Datagram. Type 12 carries its ADIF text ready-made, while type 5 has
// it put together from separate fields, so those cases compare the whole record. The cut tests
// feed in every shorter prefix and expect each to be refused.
DatagramKind parse(const std::string& bytes, Datagram& d) {
  // An allocation of exactly the datagram's size: a read past it is caught
  // by the sanitizer build.
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  // For an empty message data() may be null, so the parser has to go by the size before it touches
  // the pointer.
  return logadif::parse_datagram(exact.data(), exact.size(), d);
}

// Overwrites four bytes with v, highest byte first, in a copy, so the caller's message stays whole
// for the next case. The four bytes from at on must already exist, as nothing is appended.
std::string with_u32(std::string d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return d;
}

TEST(Datagram, KindsOfMessages) {
  const std::string adif = "<call:4>W1AW <EOR>";
  // The offsets patched below follow from this layout: magic at 0, id length at 12, the six bytes
  // of WSJT-X at 16 to 21, ADIF length at 22. Another id length would move the last one.
  const std::string logged = qlogtest::datagram(12, "WSJT-X", {adif});
  struct Case {
    const char* name;
    std::string bytes;
    DatagramKind kind;
    uint32_t type;
    std::string id, adif;
  } cases[] = {
      {"logged ADIF", logged, DatagramKind::LoggedAdif, 12, "WSJT-X", adif},
      {"schema 2", qlogtest::datagram(12, "JTDX", {adif}, 2), DatagramKind::LoggedAdif, 12, "JTDX", adif},
      {"fields appended by a later schema", logged + std::string("\0\0\0\1x", 5), DatagramKind::LoggedAdif, 12,
       "WSJT-X", adif},
      {"null id", with_u32(qlogtest::datagram(12, "", {adif}), 12, 0xffffffff), DatagramKind::LoggedAdif, 12, "",
       adif},
      {"empty ADIF", qlogtest::datagram(12, "WSJT-X", {""}), DatagramKind::LoggedAdif, 12, "WSJT-X", ""},
      {"heartbeat", qlogtest::datagram(0, "WSJT-X", {"2.6.1", "abc"}), DatagramKind::Other, 0, "WSJT-X", ""},
      {"QSO logged (5) cut short", qlogtest::datagram(5, "WSJT-X", {"K1ABC"}), DatagramKind::Malformed, 5, "", ""},
      {"wrong magic", with_u32(logged, 0, 0xadbccbdb), DatagramKind::Malformed, 0, "", ""},
      {"little-endian magic", with_u32(logged, 0, 0xdacbbcad), DatagramKind::Malformed, 0, "", ""},
      {"ADIF longer than the datagram", with_u32(logged, 22, 0x7fffffff), DatagramKind::Malformed, 12, "WSJT-X",
       ""},
      {"id longer than the datagram", with_u32(logged, 12, 0xfffffffe), DatagramKind::Malformed, 12, "", ""},
      {"type 12 without its ADIF", qlogtest::datagram(12, "WSJT-X"), DatagramKind::Malformed, 12, "WSJT-X", ""},
      {"empty", "", DatagramKind::Malformed, 0, "", ""},
  };
  for (const auto& c : cases) {
    Datagram d;
    EXPECT_EQ(parse(c.bytes, d), c.kind) << c.name;
    // After a refusal only the kind is checked; what d then holds is left open.
    if (c.kind == DatagramKind::Malformed) continue;
    EXPECT_EQ(d.type, c.type) << c.name;
    EXPECT_EQ(d.id, c.id) << c.name;
    EXPECT_EQ(d.adif, c.adif) << c.name;
  }
}

TEST(Datagram, EveryCutOfAMessageIsMalformed) {
  const std::string logged = qlogtest::logged_adif({{"call", "W1AW"}, {"mode", "FT8"}});
  // Stops one byte short of the full length, since the whole message must be accepted below.
  for (size_t n = 0; n < logged.size(); ++n) {
    Datagram d;
    EXPECT_EQ(parse(logged.substr(0, n), d), DatagramKind::Malformed) << n << " bytes";
  }
  Datagram d;
  EXPECT_EQ(parse(logged, d), DatagramKind::LoggedAdif);
  EXPECT_NE(d.adif.find("<call:4>W1AW"), std::string::npos);
}

// "QSO Logged" is made into the ADIF record the same program sends as type 12.
TEST(Datagram, QsoLoggedBecomesItsAdifRecord) {
  qlogtest::QsoLogged full;
  full.call = "K1ABC";
  full.grid = "FN42";
  full.power = "100";
  full.comments = "tnx";
  full.name = "Al";
  full.op = "N0OP";
  full.my_call = "N0CALL";
  full.my_grid = "JO62";
  qlogtest::QsoLogged ft4 = full;
  ft4.mode = "FT4";
  // Emptied fields must leave no tag at all in the record, not one of length 0.
  ft4.sent = ft4.rcvd = ft4.power = ft4.comments = ft4.name = ft4.op = ft4.my_call = ft4.my_grid = "";
  qlogtest::QsoLogged old = ft4;
  old.mode = "JT65";
  // The start is then taken from the end time, so TIME_ON is expected as 140500, not 140400.
  old.time_on = "";   // a version that sent one time only
  qlogtest::QsoLogged local = ft4;   // 00:30 local an hour east of UTC: 23:30 the day before
  local.timespec = 2;
  local.offset = 3600;
  local.date_on = local.date_off = "20270101";
  local.time_on = "003000";
  local.time_off = "003100";
  // A frequency of zero leaves out FREQ.
  local.hz = 0;
  struct Case {
    const char* name;
    std::string bytes;
    const char* adif;
  } cases[] = {
      {"every field", qlogtest::qso_logged(full),
       "<CALL:5>K1ABC <GRIDSQUARE:4>FN42 <MODE:3>FT8 <RST_SENT:3>-10 <RST_RCVD:3>-12 <QSO_DATE:8>20261220 "
       "<TIME_ON:6>140400 <QSO_DATE_OFF:8>20261220 <TIME_OFF:6>140500 <FREQ:9>14.075210 <TX_PWR:3>100 "
       "<COMMENT:3>tnx <NAME:2>Al <OPERATOR:4>N0OP <STATION_CALLSIGN:6>N0CALL <MY_GRIDSQUARE:4>JO62 <EOR>"},
      {"a submode", qlogtest::qso_logged(ft4),
       "<CALL:5>K1ABC <GRIDSQUARE:4>FN42 <MODE:4>MFSK <SUBMODE:3>FT4 <QSO_DATE:8>20261220 <TIME_ON:6>140400 "
       "<QSO_DATE_OFF:8>20261220 <TIME_OFF:6>140500 <FREQ:9>14.075210 <EOR>"},
      {"one time only", qlogtest::qso_logged(old),
       "<CALL:5>K1ABC <GRIDSQUARE:4>FN42 <MODE:4>JT65 <QSO_DATE:8>20261220 <TIME_ON:6>140500 "
       "<QSO_DATE_OFF:8>20261220 <TIME_OFF:6>140500 <FREQ:9>14.075210 <EOR>"},
      {"an offset from UTC", qlogtest::qso_logged(local),
       "<CALL:5>K1ABC <GRIDSQUARE:4>FN42 <MODE:4>MFSK <SUBMODE:3>FT4 <QSO_DATE:8>20261231 <TIME_ON:6>233000 "
       "<QSO_DATE_OFF:8>20261231 <TIME_OFF:6>233100 <EOR>"},
  };
  for (const auto& c : cases) {
    Datagram d;
    ASSERT_EQ(parse(c.bytes, d), DatagramKind::LoggedAdif) << c.name;
    // The type stays 5 although the kind is LoggedAdif, so the two sources can still be told
    // apart.
    EXPECT_EQ(d.type, 5u) << c.name;
    EXPECT_EQ(d.adif, c.adif) << c.name;
  }
  // A time zone (spec 3) is not sent by the programs and not read.
  qlogtest::QsoLogged zone = ft4;
  zone.timespec = 3;
  Datagram d;
  EXPECT_EQ(parse(qlogtest::qso_logged(zone), d), DatagramKind::Malformed);
  // Cut anywhere before the end of the name, it is malformed; never read past.
  std::string bytes = qlogtest::qso_logged(old);
  // This needs a message whose last byte is still required: a prefix that parsed would fail the
  // loop.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_EQ(parse(bytes.substr(0, n), d), DatagramKind::Malformed) << n << " bytes";
}

}  // namespace
