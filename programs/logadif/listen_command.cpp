// SPDX-License-Identifier: MIT
// logadif listen [[HOST:]PORT] [--from ADDRESS[/BITS]]... [--interface NAME]:
// the contacts digital-mode programs log, taken from their UDP messages into
// the log as import takes a file's, with one line printed for each. Every
// contact goes through a durable queue beside the log first, so that one
// the log cannot take just now (server away, log held, disk full) waits
// there, and the listener goes on.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "programs/logadif/listen.h"
#include "programs/logadif/logadif.h"
#include "platform/visible.h"
#include "programs/logadif/queue.h"
#include "qso/bandplan.h"
#include "qso/contact_log.h"
#include "recmgr/recmgr.h"

namespace logadif {

namespace {

using qso::ContactRecord;

// Contacts stored in one try, read back from the queue.
constexpr size_t kChunk = 200;
// Contacts made durable in one write, by their bytes.
constexpr size_t kAppendBytes = 1u << 20;
// Trying the log again: after 1 s, doubling up to 30 s.
constexpr double kFirstRetry = 1, kLastRetry = 30;
// Refusal lines shown per minute at most; the summary counts them all.
constexpr int kRefusalsShown = 20;
constexpr double kRefusalWindow = 60;
// Datagrams lost by the system: said at most this often.
constexpr double kDropsSaid = 10;
// Contacts of the last messages, to know a type 5 and a type 12 of one contact.
constexpr size_t kTwinsKept = 32;

double now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string counted(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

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

// One contact by its call, date, begin time (to the minute) and band.
std::string contact_key(const adif::Record& rec) {
  auto value = [&](const char* name) {
    const adif::Field* f = rec.find(name);
    return f ? f->value : std::string();
  };
  std::string call = value("CALL"), band = value("BAND");
  for (char& c : call) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (char& c : band) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (band.empty()) {
    const char* b = bandplan::band_of(atof(value("FREQ").c_str()));
    band = b ? b : "";
  }
  return call + "|" + value("QSO_DATE") + "|" + value("TIME_ON").substr(0, 4) + "|" + band;
}

struct Args {
  std::string address;
  ListenOptions options;
};

bool parse_args(const std::vector<std::string>& args, Args& a, std::FILE* err) {
  bool have_address = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--from" || arg == "--interface") {
      if (i + 1 == args.size()) {
        platform::say(err, "logadif: listen: %s wants a value\n", arg.c_str());
        return false;
      }
      const std::string& v = args[++i];
      if (arg == "--interface") {
        a.options.interface = v;
        continue;
      }
      SenderNet net;
      if (!parse_sender(v, net)) {
        platform::say(err, "logadif: listen: --from wants ADDRESS or ADDRESS/BITS: %s\n", v.c_str());
        return false;
      }
      a.options.from.push_back(net);
    } else if ((arg.size() > 1 && arg[0] == '-') || have_address) {
      platform::say(err,
                    "logadif: listen takes one [[HOST:]PORT] at most, and --from ADDRESS[/BITS] or "
                    "--interface NAME\n");
      return false;
    } else {
      a.address = arg;
      have_address = true;
    }
  }
  return true;
}

// The listen command's state between the datagrams.
class Session {
 public:
  Session(qso::ContactLog& log, const recmgr::Place& where, ContactQueue& queue, std::FILE* out,
          std::FILE* err, const cty::CountryFile* places)
      : log_(log), where_(where), queue_(queue), out_(out), err_(err), importer_(log, err) {
    importer_.set_source("udp");
    importer_.set_places(places);
    importer_.set_shown_warnings(0);   // the reports in dB of every contact: counted
    importer_.set_observer([this](Importer::Outcome o, const ContactRecord& r, long line, const std::string& why) {
      char head[16];
      switch (o) {
        case Importer::Outcome::Added:
          std::snprintf(head, sizeof head, "%ld", static_cast<long>(r.contactno));
          contact_line(out_, head, r, "");
          break;
        case Importer::Outcome::Duplicate: contact_line(out_, "dupe", r, "  already in the log"); break;
        case Importer::Outcome::Refused: {
          std::string text = line > 0 ? "refused " + name_ + ":" + std::to_string(line) + ": " + why
                                      : "refused " + why;
          refusals_.push_back(text);
          break;
        }
      }
    });
    importer_.set_failure_handler([this](const qso::Status& status) {
      failed_ = true;
      status_ = status;
    });
  }

  // New contacts: durable in the queue before they are counted, then stored.
  void received(const std::vector<Received>& batch) {
    std::vector<QueuedContact> chunk;
    size_t bytes = 0;
    auto keep = [&] {
      std::string error;
      if (!queue_.append(chunk, error)) {
        // Not durable, but not dropped: they go to the log from memory.
        if (!queue_failed_) platform::say(err_, "logadif: listen: %s; contacts wait in memory meanwhile\n", error.c_str());
        queue_failed_ = true;
        for (auto& c : chunk) held_.push_back(std::move(c));
      } else if (queue_failed_ && held_.empty()) {
        queue_failed_ = false;
      }
      chunk.clear();
      bytes = 0;
    };
    for (const Received& r : batch) {
      chunk.push_back({r.type, r.adif});
      bytes += r.adif.size();
      if (bytes >= kAppendBytes) keep();
    }
    if (!chunk.empty()) keep();
    if (!away_) store();
  }

  // Between datagrams: the log tried again when it is due; how long to wait.
  int idle(const ListenCounts& c) {
    say_drops(c, false);
    if (waiting() == 0) return -1;
    double left = next_try_ - now_s();
    if (left <= 0) {
      store();
      if (waiting() == 0) return -1;
      left = next_try_ - now_s();
    }
    return static_cast<int>(left * 1000) + 1;
  }

  // The log could not be opened at the start (the server away, the log
  // held): it is opened again when the contacts are tried, silently.
  void log_closed() {
    log_open_ = false;
    away_ = true;
    next_try_ = now_s() + retry_;
  }

  // After the end: one more try; what still waits is said.
  void finish(const ListenCounts& c) {
    if (waiting() > 0) store();
    say_drops(c, true);
    if (hidden_ > 0) platform::say(out_, "logadif: %s not shown\n", counted(hidden_, "more refusal", "more refusals").c_str());
    if (queue_.size() > 0)
      platform::say(err_, "logadif: %s wait in %s: logadif listen writes them first when it runs here again\n",
                   counted(static_cast<long>(queue_.size()), "contact", "contacts").c_str(), kQueueName);
    if (!held_.empty())
      platform::say(err_, "logadif: %s could be kept neither in the log nor in %s and are lost\n",
                   counted(static_cast<long>(held_.size()), "contact", "contacts").c_str(), kQueueName);
  }

  size_t waiting() const { return queue_.size() + held_.size(); }
  long empty() const { return empty_; }
  long twins() const { return twins_; }
  const ImportCounts& counts() const { return importer_.counts(); }
  bool broken() const { return broken_; }

 private:
  bool at(size_t i, QueuedContact& c) {
    if (i >= queue_.size()) {
      c = held_[i - queue_.size()];
      return true;
    }
    std::string error;
    if (queue_.at(i, c, error)) return true;
    platform::say(err_, "logadif: listen: %s\n", error.c_str());
    return false;
  }

  void written(size_t n) {
    size_t from_queue = std::min(n, queue_.size());
    std::string error;
    if (!queue_.written(from_queue, error)) {
      // In the log but still queued: a later run finds them there as duplicates.
      platform::say(err_, "logadif: listen: %s\n", error.c_str());
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n - from_queue));
    settled_ += static_cast<long>(n);
  }

  // Reads one contact's ADIF into the importer; false when the log failed.
  bool take(const QueuedContact& c, long number) {
    name_ = "message " + std::to_string(number);
    // fmemopen refuses an empty buffer: such a message holds no contact.
    // It takes a buffer it may write, so it reads a copy.
    reading_ = c.text;
    std::FILE* f = reading_.empty() ? nullptr : fmemopen(reading_.data(), reading_.size(), "r");
    int records = 0;
    bool ok = true;
    if (f) {
      adif::Reader reader(f, name_);
      std::string error;
      for (;;) {
        adif::ReadStatus s = reader.next(rec_, error);
        if (s == adif::ReadStatus::End) break;
        ++records;
        if (s == adif::ReadStatus::Broken) {
          importer_.refuse(error);
        } else if (is_twin(rec_, c.tag)) {
          ++twins_;
        } else if (!importer_.add(rec_) || failed_) {
          ok = false;
          break;
        }
      }
      std::fclose(f);
    }
    if (records == 0) {
      ++empty_;
      refusals_.push_back("refused " + name_ + ": no contact in it");
    }
    return ok;
  }

  // A type 5 and a type 12 of the same contact (in either order) are one.
  bool is_twin(const adif::Record& rec, uint32_t tag) {
    std::string key = contact_key(rec);
    for (auto i = recent_.begin(); i != recent_.end(); ++i)
      if (i->first == key && i->second != tag) {
        recent_.erase(i);
        return true;
      }
    recent_.push_back({key, tag});
    if (recent_.size() > kTwinsKept) recent_.pop_front();
    return false;
  }

  // Stores what waits, oldest first, a chunk per try, until the log fails.
  void store() {
    if (!log_open_) {
      log_open_ = log_.open(where_, qso::ContactLog::Open::CreateMissing).ok();
      if (!log_open_) {
        retry_ = std::min(retry_ * 2, kLastRetry);
        next_try_ = now_s() + retry_;
        return;
      }
    }
    while (waiting() > 0) {
      size_t n = std::min(waiting(), kChunk);
      importer_.mark_settled();
      auto recent = recent_;
      long twins = twins_, empty = empty_;
      refusals_.clear();
      failed_ = false;
      bool ok = true;
      for (size_t i = 0; i < n && ok; ++i) {
        QueuedContact c;
        if (!at(i, c)) {
          broken_ = true;
          return;
        }
        ok = take(c, settled_ + static_cast<long>(i) + 1);
      }
      if (ok && !failed_) ok = importer_.flush() && !failed_;
      if (!ok) {
        // Nothing of this try is kept: it is made again, whole, later.
        recent_ = recent;
        twins_ = twins;
        empty_ = empty;
        refusals_.clear();
        outage();
        return;
      }
      for (const std::string& line : refusals_) refusal(line);
      refusals_.clear();
      written(n);
      if (away_) {
        platform::say(err_, "logadif: %s takes contacts again: those that waited are in it\n",
                     log_.where().c_str());
        away_ = false;
      }
      std::fflush(out_);
    }
    std::fflush(out_);
  }

  // Said once per outage; tried again later, each time a little later.
  void outage() {
    if (!away_) {
      platform::say(err_,
                   "logadif: %s cannot take contacts just now: %s; they wait in %s and are "
                   "written, in order, when it can\n",
                   log_.where().c_str(), status_.describe().c_str(), kQueueName);
      retry_ = kFirstRetry;
      away_ = true;
    } else {
      retry_ = std::min(retry_ * 2, kLastRetry);
    }
    next_try_ = now_s() + retry_;
    std::fflush(err_);
  }

  void refusal(const std::string& line) {
    double t = now_s();
    if (t - window_ >= kRefusalWindow) {
      if (hidden_ > 0)
        platform::say(out_, "logadif: %s not shown\n", counted(hidden_, "more refusal", "more refusals").c_str());
      window_ = t;
      shown_ = 0;
      hidden_ = 0;
    }
    if (shown_ < kRefusalsShown) {
      platform::say(out_, "%s\n", line.c_str());
      ++shown_;
    } else {
      ++hidden_;
    }
  }

  void say_drops(const ListenCounts& c, bool at_end) {
    if (c.dropped <= dropped_said_ || (!at_end && now_s() - drops_at_ < kDropsSaid)) return;
    platform::say(err_, "logadif: %s lost for want of room (net.core.rmem_max)\n",
                 counted(c.dropped - dropped_said_, "datagram", "datagrams").c_str());
    dropped_said_ = c.dropped;
    drops_at_ = now_s();
  }

  qso::ContactLog& log_;
  const recmgr::Place& where_;
  ContactQueue& queue_;
  std::FILE* out_;
  std::FILE* err_;
  Importer importer_;
  adif::Record rec_;
  std::string reading_;
  std::string name_;
  std::vector<std::string> refusals_;   // of the try in hand, shown once it is stored
  std::deque<QueuedContact> held_;      // not in the queue: it could not be written
  std::deque<std::pair<std::string, uint32_t>> recent_;
  bool queue_failed_ = false;
  bool log_open_ = true;
  bool failed_ = false;
  bool broken_ = false;
  qso::Status status_;
  bool away_ = false;
  double retry_ = kFirstRetry, next_try_ = 0;
  long settled_ = 0, empty_ = 0, twins_ = 0;
  double window_ = -1e9;
  int shown_ = 0;
  long hidden_ = 0;
  long dropped_said_ = 0;
  double drops_at_ = -1e9;
};

}  // namespace

int listen_command(const recmgr::Place& where, const std::vector<std::string>& args, std::FILE*,
                   std::FILE* out, std::FILE* err) {
  Args a;
  if (!parse_args(args, a, err)) return kFailed;
  std::string host;
  int port = 0;
  if (!parse_listen_address(a.address, host, port)) {
    platform::say(err, "logadif: listen: not [[HOST:]PORT]: %s\n", a.address.c_str());
    return kFailed;
  }
  ContactQueue queue;
  std::string error;
  if (!queue.open(kQueueName, error)) {
    platform::say(err, "logadif: listen: %s\n", error.c_str());
    return kFailed;
  }
  // A log that cannot be opened just now (the server away, the log held)
  // does not stop the listener: the contacts wait in the queue meanwhile.
  qso::ContactLog log;
  qso::Status opened = log.open(where, qso::ContactLog::Open::CreateMissing);
  bool log_away = opened.is(recmgr::S_NOT_LOADED) || opened.is(recmgr::S_FILE_IN_USE) ||
                  opened.is(recmgr::S_RECORD_IN_USE);
  if (log_away) {
    platform::say(err, "logadif: cannot open %s: %s\n", log.where().c_str(), opened.describe().c_str());
    platform::say(err, "logadif: listening all the same: the contacts wait in %s until %s can be opened\n",
                 kQueueName, log.where().c_str());
  } else if (!opened.ok() && !open_log(log, where, qso::ContactLog::Open::CreateMissing, err)) {
    return kFailed;
  }
  Listener listener;
  if (!listener.open(host, port, error, a.options)) {
    platform::say(err, "logadif: listen: %s\n", error.c_str());
    return kFailed;
  }

  cty::CountryFile places;
  const bool have_places = load_places(places, err);
  Session session(log, where, queue, out, err, have_places ? &places : nullptr);
  if (log_away) session.log_closed();
  if (queue.size() > 0)
    platform::say(out, "logadif: %s from an earlier run wait in %s: written first\n",
                 counted(static_cast<long>(queue.size()), "contact", "contacts").c_str(), kQueueName);
  platform::say(out, "logadif: listening on %s for logged contacts (Ctrl-C ends)\n", listener.where().c_str());
  std::fflush(out);

  int ended = listener.run([&](const std::vector<Received>& batch) { session.received(batch); }, error,
                           [&] { return session.idle(listener.counts()); });
  if (ended < 0) platform::say(err, "logadif: listen: %s\n", error.c_str());
  session.finish(listener.counts());

  const ImportCounts& c = session.counts();
  const ListenCounts& l = listener.counts();
  std::string line = "logadif: " + counted(l.datagrams, "datagram", "datagrams") + ": " +
                     counted(c.added, "contact", "contacts") + " added, " +
                     counted(c.duplicates, "duplicate", "duplicates") + " skipped, " +
                     std::to_string(c.refused + session.empty()) + " refused; " + std::to_string(l.malformed) +
                     " malformed and " + std::to_string(l.other) + " of other types ignored";
  if (session.twins() > 0)
    line += "; " + counted(session.twins(), "contact", "contacts") + " sent twice (types 5 and 12) taken once";
  if (l.foreign > 0) line += "; " + counted(l.foreign, "datagram", "datagrams") + " from other senders ignored";
  platform::say(out, "%s\n", line.c_str());
  if (c.warnings > 0)
    platform::say(out, "logadif: %s not shown (reports in dB, which are no RST, are left out)\n",
                 counted(c.warnings, "warning", "warnings").c_str());
  std::fflush(out);
  if (ended < 0 || session.broken() || session.waiting() > 0) return kFailed;
  return c.refused + session.empty() > 0 ? kRefused : kDone;
}

}  // namespace logadif
