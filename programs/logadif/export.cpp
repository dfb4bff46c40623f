// SPDX-License-Identifier: MIT
// logadif export [--adx] [--from MM/DD/YY] [--to MM/DD/YY] [FILE]: the log in
// contact-number order, read without locks so that no station waits.
#include <cstring>
#include <ctime>

#include "programs/logadif/logadif.h"
#include "programs/logadif/progress.h"
#include "qso/adif_kept.h"
#include "qso/adx.h"
#include "qso/log_export.h"
#include "recmgr/recmgr.h"
#include "platform/visible.h"

namespace logadif {

namespace {

using qso::ContactRecord;
using qso::Key;

constexpr size_t kChunk = 1 << 16;

}  // namespace

int export_command(const recmgr::Place& where, const std::vector<std::string>& args, std::FILE*,
                   std::FILE* out, std::FILE* err) {
  qso::DateRange range;
  std::string file;
  bool have_file = false, adx = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const DateOption date = date_option(args, i, range, err);
    if (date == DateOption::Bad) return kFailed;
    if (date == DateOption::Taken) continue;
    const std::string& a = args[i];
    if (a == "--adx") {
      adx = true;
    } else if (a.size() > 1 && a[0] == '-') {
      platform::say(err, "logadif: export has no option %s\n", a.c_str());
      return kFailed;
    } else if (have_file) {
      std::fputs("logadif: export writes one FILE\n", err);
      return kFailed;
    } else {
      file = a;
      have_file = true;
    }
  }
  if (!range_in_order(range, err)) return kFailed;
  qso::ContactLog log;
  if (!open_log(log, where, qso::ContactLog::Open::Existing, err)) return kFailed;
  qso::ExportFile output("logadif");
  if (!output.open(file, out, err)) return kFailed;

  // The first and last numbers give the progress line its percentage.
  ContactRecord rec;
  double first_no = 0, span = 0;
  if (log.last(Key::Number, rec).ok()) {
    span = static_cast<double>(rec.contactno);
    if (log.first(Key::Number, rec).ok()) first_no = static_cast<double>(rec.contactno);
    span -= first_no;
  }
  Progress progress(err, "exported");
  std::string buf;
  buf.reserve(kChunk + 4096);
  char created[32];
  time_t now = std::time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  std::strftime(created, sizeof created, "%Y%m%d %H%M%S", &utc);
  // The header defines the user-defined fields the contacts keep: a first
  // look through the log for them.
  std::vector<adif::Field> user_fields;
  qso::Status look = qso::read_batched(log, Key::Number, [&](const ContactRecord& r, const std::string& kept) {
    if (range.holds(r)) adif::user_field_definitions(kept, user_fields);
    return true;
  });
  if (!look.ok()) {
    std::fprintf(err, "logadif: reading %s: %s\n", log.where().c_str(), look.describe().c_str());
    return kFailed;
  }
  if (adx)
    adif::write_adx_header(buf, created, user_fields);
  else
    adif::write_header(buf, created, user_fields);
  adif::AdiOut adi(buf);
  adif::AdxOut xml(buf, user_fields);
  adif::FieldOut& form = adx ? static_cast<adif::FieldOut&>(xml) : adi;

  long exported = 0, warnings = 0;
  std::vector<std::string> notes;
  bool ok = true;
  qso::Status st = qso::read_batched(log, Key::Number, [&](const ContactRecord& r, const std::string& kept) {
    if (!range.holds(r)) return true;
    notes.clear();
    adif::write_contact(r, kept, form, notes);
    for (const std::string& n : notes) {
      progress.clear();
      if (warnings < kShownWarnings)
        platform::say(err, "logadif: contact #%ld: %s\n", static_cast<long>(r.contactno), n.c_str());
      else if (warnings == kShownWarnings)
        platform::say(err, "logadif: %s\n", kMoreWarnings);
      ++warnings;
    }
    ++exported;
    if (buf.size() >= kChunk) {
      ok = output.write(buf);
      buf.clear();
      progress.update(exported, span > 0 ? (static_cast<double>(r.contactno) - first_no) / span : -1);
    }
    return ok;
  });
  if (adx) adif::write_adx_footer(buf);
  progress.clear();
  if (!output.end(buf, ok, st, log)) return kFailed;
  platform::say(err, "logadif: %ld contacts exported to %s, %ld warnings\n", exported,
               output.name().c_str(), warnings);
  return kDone;
}

}  // namespace logadif
