// SPDX-License-Identifier: MIT
// logadif cabrillo --contest NAME [--from DATE --to DATE] [options] [FILE]:
// the contacts of a contest as the Cabrillo log its sponsor takes.
#include <ctime>

#include "platform/settings.h"
#include "programs/logadif/logadif.h"
#include "qso/adif_kept.h"
#include "qso/adx.h"
#include "qso/cabrillo.h"
#include "qso/log_export.h"
#include "platform/visible.h"

namespace logadif {

namespace {

using qso::ContactRecord;
using qso::Key;

struct Options {
  std::string contest, file;
  qso::DateRange range;  // all days unless --from or --to
  cabrillo::Header header;
};

const char* setting_or(const char* name, const char* fallback) {
  const char* v = platform::setting(name);
  return v && *v ? v : fallback;
}

// --category KEY=VALUE sets CATEGORY-KEY.
bool set_category(cabrillo::Header& h, const std::string& kv) {
  size_t eq = kv.find('=');
  if (eq == std::string::npos) return false;
  std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string* slot = key == "OPERATOR"      ? &h.category_operator
                      : key == "BAND"        ? &h.category_band
                      : key == "MODE"        ? &h.category_mode
                      : key == "POWER"       ? &h.category_power
                      : key == "ASSISTED"    ? &h.category_assisted
                      : key == "STATION"     ? &h.category_station
                      : key == "TRANSMITTER" ? &h.category_transmitter
                                             : nullptr;
  if (!slot) return false;
  *slot = value;
  return true;
}

bool parse(const std::vector<std::string>& args, Options& o, std::FILE* err) {
  o.header.callsign = setting_or("QLOG_CALLSIGN", "");
  o.header.name = setting_or("QLOG_NAME", "");
  o.header.email = setting_or("QLOG_EMAIL", "");
  // ADDRESS lines are split by '|' in the setting.
  for (std::string a = setting_or("QLOG_ADDRESS", ""); !a.empty();) {
    size_t bar = a.find('|');
    o.header.address.push_back(a.substr(0, bar));
    a = bar == std::string::npos ? "" : a.substr(bar + 1);
  }
  bool have_file = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& to) {
      if (i + 1 >= args.size()) {
        platform::say(err, "logadif: %s needs a value\n", a.c_str());
        return false;
      }
      to = args[++i];
      return true;
    };
    std::string v;
    const DateOption date = date_option(args, i, o.range, err);
    if (date == DateOption::Bad) return false;
    if (date == DateOption::Taken) continue;
    if (a == "--contest") {
      if (!value(o.contest)) return false;
    } else if (a == "--call") {
      if (!value(o.header.callsign)) return false;
    } else if (a == "--operators") {
      if (!value(o.header.operators)) return false;
    } else if (a == "--soapbox") {
      if (!value(o.header.soapbox)) return false;
    } else if (a == "--category") {
      if (!value(v)) return false;
      if (!set_category(o.header, v)) {
        platform::say(err, "logadif: --category %s: give it as KEY=VALUE, KEY one of OPERATOR, BAND, MODE, "
                          "POWER, ASSISTED, STATION, TRANSMITTER\n",
                     v.c_str());
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      platform::say(err, "logadif: cabrillo has no option %s\n", a.c_str());
      return false;
    } else if (have_file) {
      std::fputs("logadif: cabrillo writes one FILE\n", err);
      return false;
    } else {
      o.file = a;
      have_file = true;
    }
  }
  if (o.contest.empty()) {
    std::fputs("logadif: cabrillo needs --contest NAME (a row of contests.tab)\n", err);
    return false;
  }
  if (o.header.callsign.empty()) {
    std::fputs("logadif: cabrillo needs your call sign: give --call CALL or set QLOG_CALLSIGN\n", err);
    return false;
  }
  return range_in_order(o.range, err);
}

// The category mode of a contest named for one mode.
std::string mode_of_contest(const std::string& name) {
  for (const char* m : {"CW", "SSB", "RTTY", "FM"}) {
    std::string tail = std::string("-") + m;
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return m;
  }
  return "MIXED";
}

}  // namespace

int cabrillo_command(const recmgr::Place& where, const std::vector<std::string>& args, std::FILE*, std::FILE* out,
                     std::FILE* err) {
  Options o;
  if (!parse(args, o, err)) return kFailed;
  std::vector<contest::Contest> contests;
  std::string error;
  if (!contest::load(".", contests, error)) {
    platform::say(err, "logadif: %s\n", error.c_str());
    return kFailed;
  }
  const contest::Contest* c = contest::find(contests, o.contest);
  if (!c) {
    platform::say(err, "logadif: no contest %s in contests.tab\n", o.contest.c_str());
    return kFailed;
  }
  if (o.header.category_mode.empty()) o.header.category_mode = mode_of_contest(c->name);
  qso::ContactLog log;
  if (!open_log(log, where, qso::ContactLog::Open::Existing, err)) return kFailed;
  qso::ExportFile output("logadif");
  if (!output.open(o.file, out, err)) return kFailed;

  const char* exchange = setting_or("QLOG_EXCHANGE", "");
  std::string buf;
  cabrillo::write_header(o.header, *c, buf);
  adif::Record fields;
  adif::RecordOut as_record(fields);
  std::vector<std::string> notes, missing;
  long written = 0, incomplete = 0;
  bool ok = true;
  // The exchange and CONTEST_ID are kept fields: read with each contact.
  qso::Status st = qso::read_batched(log, Key::Number, [&](const ContactRecord& r, const std::string& kept) {
    if (!o.range.all() && !o.range.holds(r)) return true;
    notes.clear();
    adif::write_contact(r, kept, as_record, notes);
    const adif::Field* id = fields.find("CONTEST_ID");
    // Without dates, the contest's own contacts; with them, every contact of
    // those days that names no other contest.
    if (id ? id->value != c->adif_id : o.range.all()) return true;
    if (!fields.find("STX_STRING") && *exchange) fields.fields.push_back({"STX_STRING", exchange, 0});
    missing.clear();
    cabrillo::write_qso(*c, fields, o.header.callsign, buf, missing);
    ++written;
    if (!missing.empty()) {
      ++incomplete;
      std::string names;
      for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
      platform::say(err, "logadif: contact %ld: missing %s\n", static_cast<long>(r.contactno), names.c_str());
    }
    if (buf.size() >= (1 << 16)) {
      ok = output.write(buf);
      buf.clear();
    }
    return ok;
  });
  cabrillo::write_footer(buf);
  if (!output.end(buf, ok, st, log)) return kFailed;
  platform::say(err, "logadif: %ld contacts of %s written to %s, %ld with an exchange missing\n", written,
               c->name.c_str(), output.name().c_str(), incomplete);
  return incomplete ? kRefused : kDone;
}

}  // namespace logadif
