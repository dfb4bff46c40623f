// SPDX-License-Identifier: MIT
#include "programs/logcopy/logcopy.h"

#include <cstring>
#include <memory>
#include <string>

#include "qso/cli.h"
#include "qso/contact_log.h"
#include "programs/logcopy/maintenance.h"
#include "recmgr/place.h"
#include "recmgr/recmgr.h"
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
    "exist yet: nothing is ever overwritten, and a copy that fails part way is\n"
    "removed again.\n"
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

// The target is written in batches: one durable commit for many records
// instead of one for each. The first batch is small, so that a copy shows
// on the target at once; each further one twice as large, up to the last
// size. Nothing of a batch is kept when the copy fails in it (and the target
// is removed then anyway). A local target, which no station uses yet, takes
// far larger batches: each commit writes every page the batch touched.
constexpr long kFirstBatch = 100, kLargestBatch = 6400, kLargestLocalBatch = 409600;

// Copies every record of src into dst in key 0 order, without waiting for
// records that stations hold locked; copied counts them.
qso::Status copy_records(qso::ContactLog& src, qso::ContactLog& dst, long& copied) {
  using Batch = qso::ContactLog::Batch;
  qso::ContactRecord record{};
  std::string kept;  // the contact's kept fields go with it
  qso::Status st = src.first(qso::Key::Number, record, kept);
  std::unique_ptr<Batch> batch;
  long size = kFirstBatch, in_batch = 0;
  const long largest = dst.place().shared() ? kLargestBatch : kLargestLocalBatch;
  for (; st.ok(); st = src.next(record, kept)) {
    // A new log: a duplicate can only mean a broken source, so no insert
    // need answer before its batch ends.
    if (!batch) {
      batch = std::make_unique<Batch>(dst, Batch::Inserts::Deferred);
      if (!(st = batch->begun()).ok()) return st;
    }
    if (!(st = dst.insert(record, kept)).ok()) return st;
    ++copied;
    if (++in_batch == size) {
      in_batch = 0;
      if (size < largest) size *= 2;
      st = batch->commit();
      batch.reset();
      if (!st.ok()) return st;
    }
  }
  if (!st.is(recmgr::S_END)) return st;
  return batch ? batch->commit() : qso::Status();
}

int copy(const Side& from, const Side& to, std::FILE* out, std::FILE* err) {
  qso::ContactLog src, dst;
  qso::Status st = src.open(from.place, qso::ContactLog::Open::AsStored);
  if (!st.ok()) {
    if (!st.message().empty())
      platform::say(err, "logcopy: %s\n", st.describe().c_str());
    else
      platform::say(err, "logcopy: cannot open the %s %s: %s\n", from.where(), from.name().c_str(),
                   described(st, from).c_str());
    return kFailed;
  }
  qso::ContactLog::Definition spec{};
  if (!(st = src.definition(spec)).ok()) {
    platform::say(err, "logcopy: cannot read the layout of %s: %s\n", from.name().c_str(),
                 described(st, from).c_str());
    return kFailed;
  }
  if (!(st = qso::ContactLog::create(to.place, spec)).ok()) {
    platform::say(err, "logcopy: cannot create the %s %s: %s\n", to.where(), to.name().c_str(),
                 described(st, to).c_str());
    return kFailed;
  }
  long copied = 0;
  st = dst.open(to.place, qso::ContactLog::Open::AsStored);
  if (st.ok()) st = copy_records(src, dst, copied);
  dst.close();
  src.close();
  if (!st.ok()) {
    recmgr::remove_log(to.place);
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
