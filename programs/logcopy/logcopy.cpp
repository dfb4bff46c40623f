// SPDX-License-Identifier: MIT
#include "programs/logcopy/logcopy.h"

#include <cstring>
#include <memory>
#include <string>

#include "qso/cli.h"
#include "qso/contact_log.h"
#include "programs/logcopy/maintenance.h"
#include "recmgr/log_copy.h"
#include "recmgr/place.h"
#include "recmgr/recmgr.h"
#include "platform/progress_line.h"
#include "platform/visible.h"

namespace logcopy {

namespace {

const char kHelp[] =
    "Usage: logcopy --to-server [FILE]\n"
    "       logcopy --from-server [FILE]\n"
    "       logcopy --backup [FILE [COPY]]\n"
    "       logcopy --check [FILE]\n"
    "Copies a log, record for record with its keys, between this station's\n"
    "own file and the shared log server named by QLOG_SERVER (a libpq\n"
    "connection string).\n"
    "  --to-server    copy the local FILE into the server log of the same name\n"
    "  --from-server  copy the server log into the new local FILE\n"
    "FILE defaults to QLOG.DAT; on the server the log is named by FILE's last\n"
    "part (/home/op/QLOG.DAT is the server log QLOG.DAT). The target must not\n"
    "exist yet: nothing is ever overwritten. The copy holds every record, its\n"
    "kept fields and the log's counters byte for byte; it appears whole when\n"
    "it ends, and a copy that fails part way leaves nothing behind.\n"
    "  --backup       write a copy of the local log FILE while stations go on\n"
    "                 working: to COPY, a new file, or into the folder COPY, or\n"
    "                 beside FILE; named QLOG-YYYYMMDD-HHMMSS.DAT (local time)\n"
    "                 unless COPY names the file. The copy is a log like any other.\n"
    "  --check        check the local log FILE: the file itself, then every\n"
    "                 record's keys against its index entries, one entry per key,\n"
    "                 unique keys (contact numbers) unique; says what it found.\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "--backup and --check work on local files only, QLOG_SERVER or not.\n"
    "Exit status: 0 copied, written or sound; 1 failed or damaged; 2 usage.\n";

// One side of the copy: a local file, or a log on the server.
struct Side {
  recmgr::Place place;
  const char* where() const { return place.shared() ? "server log" : "file"; }
  std::string name() const { return qso::shown(place.path); }
};

// The status in words, and for a name the server refuses, why.
std::string described(const qso::Status& st, const Side& side) {
  if (st.is(recmgr::S_BAD_NAME) && side.place.shared()) {
    const char* why = recmgr::name_refusal(side.place);
    std::string words = std::string("the server cannot take that name") + (why ? std::string(": ") + why : "") +
                        "; a log name on the server is 1 to 50 printable ASCII characters";
    return qso::Status(st.code(), words).describe();
  }
  return st.describe();
}

int copy(const Side& from, const Side& to, std::FILE* out, std::FILE* err) {
  qso::ContactLog src;
  qso::Status st = src.open(from.place, qso::ContactLog::Open::AsStored);
  if (!st.ok()) {
    if (!st.message().empty())
      platform::say(err, "logcopy: %s\n", st.describe().c_str());
    else
      platform::say(err, "logcopy: cannot open the %s %s: %s\n", from.where(), from.name().c_str(),
                   described(st, from).c_str());
    return kFailed;
  }
  src.close();
  // The copy itself: rows as stored, in one go, the target whole or not at all.
  long copied = 0;
  recmgr::CopyStage stage = recmgr::CopyStage::Opening;
  // While standard error is a terminal: the records copied so far.
  platform::ProgressLine progress(err);
  st = recmgr::copy_log(from.place, to.place, &copied, &stage,
                        [&](long n) { progress.show("logcopy: %ld records copied", n); });
  progress.clear();
  if (!st.ok() && stage == recmgr::CopyStage::Opening) {
    platform::say(err, "logcopy: cannot open the %s %s: %s\n", from.where(), from.name().c_str(),
                 described(st, from).c_str());
    return kFailed;
  }
  if (!st.ok() && stage == recmgr::CopyStage::Creating) {
    platform::say(err, "logcopy: cannot create the %s %s: %s\n", to.where(), to.name().c_str(),
                 described(st, to).c_str());
    return kFailed;
  }
  if (!st.ok()) {
    platform::say(err, "logcopy: copy stopped after %ld records: %s; the %s %s was removed again\n",
                 copied, described(st, to).c_str(), to.where(), to.name().c_str());
    return kFailed;
  }
  platform::say(out, "logcopy: %ld records copied from the %s %s to the %s %s\n", copied,
               from.where(), from.place.path.c_str(), to.where(), to.place.path.c_str());
  return kCopied;
}

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (qso::help_or_version(argc, argv, "logcopy", kHelp, out)) return kCopied;
  // Where the programs would find the log: the one reading of the settings.
  const std::string server = recmgr::server_setting();
  bool backing_up = argc >= 2 && std::strcmp(argv[1], "--backup") == 0 && argc <= 4;
  bool checking = argc >= 2 && std::strcmp(argv[1], "--check") == 0 && argc <= 3;
  if (backing_up || checking) {
    std::string log = argc >= 3 ? argv[2] : "QLOG.DAT";
    if (log.empty()) {
      platform::say(err, "logcopy: FILE must name a file\n");
      return kUsage;
    }
    recmgr::Place place{server, log};
    return backing_up ? backup(place, argc == 4 ? argv[3] : "", out, err) : check(place, out, err);
  }
  bool to_server = argc >= 2 && std::strcmp(argv[1], "--to-server") == 0;
  bool from_server = argc >= 2 && std::strcmp(argv[1], "--from-server") == 0;
  if ((!to_server && !from_server) || argc > 3) {
    std::fputs(kHelp, err);
    return kUsage;
  }
  std::string local = argc == 3 ? argv[2] : "QLOG.DAT";
  std::string remote = local.substr(local.find_last_of('/') + 1);
  if (local.empty() || remote.empty()) {
    platform::say(err, "logcopy: FILE must name a file\n");
    return kUsage;
  }
  // The record manager takes names of up to 255 bytes: a longer one would be cut to another file's.
  if (local.size() > 255) {
    platform::say(err, "logcopy: FILE is longer than 255 bytes\n");
    return kUsage;
  }
  // The connection string may hold a password: it is used, never shown.
  if (server.empty()) {
    platform::say(err, "logcopy: QLOG_SERVER is not set: it must name the log server\n");
    return kUsage;
  }
  Side file{{"", local}}, shared{{server, remote}};
  return to_server ? copy(file, shared, out, err) : copy(shared, file, out, err);
}

}  // namespace logcopy
