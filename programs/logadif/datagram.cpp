// SPDX-License-Identifier: MIT
#include "programs/logadif/datagram.h"

#include <cstdio>

#include "qso/bandplan.h"

namespace logadif {

namespace {

// A cursor over the datagram; every read checks what is left first.
struct Cursor {
  const uint8_t* p;
  size_t left;

  bool u8(uint8_t& v) {
    if (left < 1) return false;
    v = *p++;
    --left;
    return true;
  }
  bool u64(uint64_t& v) {
    uint32_t hi, lo;
    if (!u32(hi) || !u32(lo)) return false;
    v = uint64_t{hi} << 32 | lo;
    return true;
  }
  bool u32(uint32_t& v) {
    if (left < 4) return false;
    v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    p += 4;
    left -= 4;
    return true;
  }
  // A length-prefixed UTF-8 string; the length 0xffffffff is a null string.
  bool text(std::string& s) {
    uint32_t n;
    if (!u32(n)) return false;
    if (n == 0xffffffffu) {
      s.clear();
      return true;
    }
    if (n > left) return false;
    s.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return true;
  }
};

// A date and time as the programs' Qt stream writes it: the Julian day
// (qint64), milliseconds since midnight (quint32), and the time spec (quint8:
// 0 local, 1 UTC, 2 an offset from UTC in seconds that follows as qint32;
// 3, a time zone, is not sent by them and not read). Gives "YYYYMMDD" and
// "HHMMSS" in UTC; false when it cannot be read or is no time of day.
bool date_time(Cursor& c, char date[9], char time[7]) {
  uint64_t day;
  uint32_t ms;
  uint8_t spec;
  if (!c.u64(day) || !c.u32(ms) || !c.u8(spec) || spec > 2 || ms >= 86400000u) return false;
  int64_t jd = static_cast<int64_t>(day);
  int64_t seconds = ms / 1000;
  if (spec == 2) {
    uint32_t off;
    if (!c.u32(off)) return false;
    seconds -= static_cast<int32_t>(off);
    while (seconds < 0) seconds += 86400, --jd;
    while (seconds >= 86400) seconds -= 86400, ++jd;
  }
  // Julian day to the Gregorian calendar (Richards' algorithm); years 1 to 9999 only.
  if (jd < 1721426 || jd > 5373484) return false;
  int64_t f = jd + 1401 + (((4 * jd + 274277) / 146097) * 3) / 4 - 38;
  int64_t e = 4 * f + 3, g = (e % 1461) / 4, h = 5 * g + 2;
  int64_t d = (h % 153) / 5 + 1, m = (h / 153 + 2) % 12 + 1, y = e / 1461 - 4716 + (14 - m) / 12;
  snprintf(date, 9, "%04u%02u%02u", static_cast<unsigned>(y) % 10000, static_cast<unsigned>(m) % 100,
           static_cast<unsigned>(d) % 100);
  snprintf(time, 7, "%02u%02u%02u", static_cast<unsigned>(seconds / 3600) % 100,
           static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return true;
}

void field(std::string& out, const char* name, const std::string& value) {
  if (value.empty()) return;
  out += '<';
  out += name;
  out += ':';
  out += std::to_string(value.size());
  out += '>';
  out += value;
  out += ' ';
}

// The fields of "QSO Logged" as the ADIF record the same program sends as
// type 12. The fields appended by later versions (operator, own call and
// grid, exchanges) are read when they are there.
bool qso_logged(Cursor& c, std::string& adif) {
  char off_date[9], off_time[7], on_date[9], on_time[7];
  std::string call, grid, mode, sent, rcvd, power, comments, name;
  uint64_t hz;
  if (!date_time(c, off_date, off_time) || !c.text(call) || !c.text(grid) || !c.u64(hz) || !c.text(mode) ||
      !c.text(sent) || !c.text(rcvd) || !c.text(power) || !c.text(comments) || !c.text(name))
    return false;
  // Before the begin time was sent, the contact had one time.
  bool has_on = c.left > 0;
  if (has_on && !date_time(c, on_date, on_time)) return false;
  if (!has_on) {
    snprintf(on_date, sizeof on_date, "%s", off_date);
    snprintf(on_time, sizeof on_time, "%s", off_time);
  }
  std::string op, my_call, my_grid, xsent, xrcvd;
  // Each later field is optional: a datagram may end before it.
  if (c.left > 0 && !c.text(op)) return false;
  if (c.left > 0 && !c.text(my_call)) return false;
  if (c.left > 0 && !c.text(my_grid)) return false;
  if (c.left > 0 && !c.text(xsent)) return false;
  if (c.left > 0 && !c.text(xrcvd)) return false;

  // A mode that ADIF has as a submode (FT4 of MFSK) is sent as both.
  std::string submode;
  if (const bandplan::ModeEntry* e = bandplan::mode_of_submode(mode.c_str()); e && e->submode) {
    submode = mode;
    mode = e->mode;
  }
  adif.clear();
  field(adif, "CALL", call);
  field(adif, "GRIDSQUARE", grid);
  field(adif, "MODE", mode);
  field(adif, "SUBMODE", submode);
  field(adif, "RST_SENT", sent);
  field(adif, "RST_RCVD", rcvd);
  field(adif, "QSO_DATE", on_date);
  field(adif, "TIME_ON", on_time);
  field(adif, "QSO_DATE_OFF", off_date);
  field(adif, "TIME_OFF", off_time);
  if (hz > 0 && hz < 1000000000000ull) {
    char mhz[32];
    snprintf(mhz, sizeof mhz, "%llu.%06llu", static_cast<unsigned long long>(hz / 1000000),
             static_cast<unsigned long long>(hz % 1000000));
    field(adif, "FREQ", mhz);
  }
  field(adif, "TX_PWR", power);
  field(adif, "COMMENT", comments);
  field(adif, "NAME", name);
  field(adif, "OPERATOR", op);
  field(adif, "STATION_CALLSIGN", my_call);
  field(adif, "MY_GRIDSQUARE", my_grid);
  field(adif, "STX_STRING", xsent);
  field(adif, "SRX_STRING", xrcvd);
  adif += "<EOR>";
  return true;
}

}  // namespace

DatagramKind parse_datagram(const uint8_t* data, size_t len, Datagram& out) {
  out = Datagram{};
  Cursor c{data, data ? len : 0};
  uint32_t magic;
  if (!c.u32(magic) || magic != kDatagramMagic) return DatagramKind::Malformed;
  if (!c.u32(out.schema) || !c.u32(out.type) || !c.text(out.id)) return DatagramKind::Malformed;
  if (out.type == kQsoLogged) return qso_logged(c, out.adif) ? DatagramKind::LoggedAdif : DatagramKind::Malformed;
  if (out.type != kLoggedAdif) return DatagramKind::Other;
  if (!c.text(out.adif)) return DatagramKind::Malformed;
  return DatagramKind::LoggedAdif;
}

}  // namespace logadif
