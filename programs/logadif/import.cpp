// SPDX-License-Identifier: MIT
// logadif import FILE...: every input is opened before the log is touched,
// then read record by record into the importer's batches.
#include "programs/logadif/inputs.h"
#include "programs/logadif/logadif.h"
#include "programs/logadif/progress.h"
#include "qso/adx.h"
#include "qso/cabrillo.h"
#include "platform/visible.h"

namespace logadif {

namespace {

// A Cabrillo log: its QSO: lines as ADIF records, by the contest its
// CONTEST: line names (the table's rows, the log folder's own too).
bool import_cabrillo(Input& input, Importer& importer, std::FILE* err) {
  std::vector<contest::Contest> contests;
  std::string error;
  if (!contest::load(".", contests, error)) {
    platform::say(err, "logadif: %s\n", error.c_str());
    return false;
  }
  cabrillo::ReadResult got;
  cabrillo::read(input.file, input.name, contests, got);
  for (const std::string& e : got.errors) importer.refuse(e);
  for (const adif::Record& r : got.records)
    if (!importer.add(r)) return false;
  return true;
}

// The importer as read_inputs drives it: a Cabrillo log is read by its own reader.
struct ImportSink {
  Importer& importer;
  std::FILE* err;
  Begin begin(Input& in) {
    if (!importer.set_source(in.name)) return Begin::Failed;
    if (!in.cabrillo) return Begin::Read;
    return import_cabrillo(in, importer, err) ? Begin::Done : Begin::Failed;
  }
  void set_header(const std::vector<adif::Field>& h) { importer.set_header(h); }
  void refuse(const std::string& error) { importer.refuse(error); }
  bool add(const adif::Record& rec) { return importer.add(rec); }
  bool flush() { return importer.flush(); }
  const ImportCounts& counts() const { return importer.counts(); }
};

void summary(const ImportCounts& c, std::FILE* out) {
  platform::say(out, "logadif: %ld records read: %ld added, %ld duplicates skipped, %ld refused, %ld warnings\n",
               c.read, c.added, c.duplicates, c.refused, c.warnings);
  if (c.not_kept.empty()) return;
  std::fputs("logadif: fields not kept:", out);
  const char* sep = " ";
  for (const auto& [name, n] : c.not_kept) {
    platform::say(out, "%s%s %ld", sep, name.c_str(), n);
    sep = ", ";
  }
  std::fputc('\n', out);
}

}  // namespace

int import_files(const recmgr::Place& where, const std::vector<std::string>& files, BatchLimits limits,
                 std::FILE* in, std::FILE* out, std::FILE* err, bool as_log) {
  std::vector<Input> inputs;
  if (!open_inputs(files, in, err, inputs)) return kFailed;
  // Imported as a log, a report would add again every contact it confirms.
  for (const Input& i : inputs)
    if (!as_log && i.report != qsl::Report::None) {
      platform::say(err,
                    "logadif: %s is %s, which confirms contacts of the log: nothing was imported; "
                    "\"logadif confirm %s\" marks them confirmed (\"logadif import --as-log\" "
                    "adds its records as contacts)\n",
                    i.name.c_str(), qsl::report_name(i.report), i.own ? i.name.c_str() : "-");
      close_all(inputs);
      return kFailed;
    }
  qso::ContactLog log;
  if (!open_log(log, where, qso::ContactLog::Open::CreateMissing, err)) {
    close_all(inputs);
    return kFailed;
  }
  Importer importer(log, err, limits);
  cty::CountryFile places;
  if (load_places(places, err)) importer.set_places(&places);
  Progress progress(err, "imported");
  importer.set_progress(&progress);
  ImportSink sink{importer, err};
  const ReadEnd end = read_inputs(inputs, sink, progress, err, "contacts");
  log.close();
  close_all(inputs);
  summary(importer.counts(), out);
  if (end.failed || end.unreadable) return kFailed;
  return importer.counts().refused ? kRefused : kDone;
}

int import_command(const recmgr::Place& where, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err) {
  std::vector<std::string> files;
  bool as_log = false;
  for (const std::string& a : args) {
    if (a == "--as-log") {
      as_log = true;
    } else if (a.size() > 1 && a[0] == '-') {
      platform::say(err, "logadif: import takes no option %s\n", a.c_str());
      return kFailed;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fputs("logadif: import needs at least one FILE (- for standard input)\n", err);
    return kFailed;
  }
  return import_files(where, files, BatchLimits{5000, 0.25, 50000, 2.0}, in, out, err, as_log);
}

}  // namespace logadif
