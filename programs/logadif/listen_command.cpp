// logadif listen [[HOST:]PORT]: the contacts digital-mode programs log, taken
// from their UDP messages into the log as import takes a file's, with one
// line printed for each.
#include <cstdio>
#include <cstring>

#include "programs/logadif/listen.h"
#include "programs/logadif/logadif.h"
#include "platform/visible.h"

namespace logadif {

namespace {

using logbook::ContactRecord;

// "NUMBER CALL MM/DD/YY HHMM FREQUENCY MODE", HEAD in the number's place.
void contact_line(std::FILE* out, const char* head, const ContactRecord& r, const char* tail) {
  char call[sizeof r.callsign + 1] = {};
  std::memcpy(call, r.callsign, sizeof r.callsign);
  char mode[sizeof r.emission + 1] = {};
  std::memcpy(mode, r.emission, sizeof r.emission);
  char date[9] = "  /  /  ";
  if (r.xdate[0] != 0) {
    const char d[8] = {r.xdate[2], r.xdate[3], '/', r.xdate[4], r.xdate[5], '/', r.xdate[0], r.xdate[1]};
    std::memcpy(date, d, sizeof d);
  }
  double begtime = r.begtime, mhz = float{r.frequency};
  platform::say(out, "%7s %-9s %s %04.0f %10.3f %s%s\n", head, call, date, begtime, mhz, mode, tail);
}

}  // namespace

int listen_command(const recmgr::Place& where, const std::vector<std::string>& args, std::FILE*,
                   std::FILE* out, std::FILE* err) {
  std::string host;
  int port = 0;
  if (args.size() > 1 || (!args.empty() && args[0].size() > 1 && args[0][0] == '-')) {
    std::fputs("logadif: listen takes one [[HOST:]PORT] at most\n", err);
    return kFailed;
  }
  if (!parse_listen_address(args.empty() ? "" : args[0], host, port)) {
    platform::say(err, "logadif: listen: not [[HOST:]PORT]: %s\n", args[0].c_str());
    return kFailed;
  }
  logbook::ContactLog log;
  if (!open_log(log, where, logbook::ContactLog::Open::CreateMissing, err)) return kFailed;
  Listener listener;
  std::string error;
  if (!listener.open(host, port, error)) {
    platform::say(err, "logadif: listen: %s\n", error.c_str());
    return kFailed;
  }

  Importer importer(log, err);
  importer.set_source("udp");
  long messages = 0, empty = 0;
  // The message being read, for the refusals found while reading it.
  std::string name;
  importer.set_observer([&](Importer::Outcome o, const ContactRecord& r, long line, const std::string& why) {
    char head[16];
    switch (o) {
      case Importer::Outcome::Added:
        std::snprintf(head, sizeof head, "%ld", static_cast<long>(r.contactno));
        contact_line(out, head, r, "");
        break;
      case Importer::Outcome::Duplicate: contact_line(out, "dupe", r, "  already in the log"); break;
      case Importer::Outcome::Refused:
        if (line > 0)
          platform::say(out, "refused %s:%ld: %s\n", name.c_str(), line, why.c_str());
        else
          platform::say(out, "refused %s\n", why.c_str());
        break;
    }
  });
  platform::say(out, "logadif: listening on %s for logged contacts (Ctrl-C ends)\n", listener.where().c_str());
  std::fflush(out);

  adif::Record rec;
  std::string reading;
  int ended = listener.run(
      [&](const std::vector<std::string>& batch) {
        for (const std::string& text : batch) {
          name = "message " + std::to_string(++messages);
          // fmemopen refuses an empty buffer: such a message holds no contact.
          // It takes a buffer it may write, so it reads a copy.
          reading = text;
          std::FILE* f = text.empty() ? nullptr : fmemopen(reading.data(), reading.size(), "r");
          int records = 0;
          if (f) {
            adif::Reader reader(f, name);
            for (;;) {
              adif::ReadStatus s = reader.next(rec, error);
              if (s == adif::ReadStatus::End) break;
              ++records;
              if (s == adif::ReadStatus::Broken) {
                importer.refuse(error);
              } else if (!importer.add(rec)) {
                break;
              }
            }
            std::fclose(f);
          }
          if (records == 0) {
            ++empty;
            platform::say(out, "refused %s: no contact in it\n", name.c_str());
          }
        }
        if (!importer.flush()) listener.stop();   // the log failed: said on err
        std::fflush(out);
      },
      error);
  bool log_failed = !importer.flush();
  if (ended < 0) platform::say(err, "logadif: listen: %s\n", error.c_str());

  const ImportCounts& c = importer.counts();
  const ListenCounts& l = listener.counts();
  platform::say(out,
               "logadif: %ld datagrams: %ld contacts added, %ld duplicates skipped, %ld refused; "
               "%ld malformed and %ld of other types ignored\n",
               l.datagrams, c.added, c.duplicates, c.refused + empty, l.malformed, l.other);
  if (l.dropped > 0)
    platform::say(out, "logadif: %ld datagrams lost for want of room (net.core.rmem_max)\n", l.dropped);
  std::fflush(out);
  if (ended < 0 || log_failed) return kFailed;
  return c.refused + empty > 0 ? kRefused : kDone;
}

}  // namespace logadif
