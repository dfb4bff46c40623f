// SPDX-License-Identifier: MIT
// logadif import FILE...: every input is opened before the log is touched,
// then read record by record into the importer's batches.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

}  // namespace

void close_all(std::vector<Input>& inputs) {
  for (Input& i : inputs) {
    if (i.raw && i.file) std::fclose(i.file);
    std::FILE* under = i.raw ? i.raw : i.file;
    if (i.own && under) std::fclose(under);
  }
  inputs.clear();
}

namespace {

// A stream that gives the bytes already read from a file (to tell its form;
// standard input cannot seek back), then the rest of the file.
struct Replay {
  std::string start;
  size_t at = 0;
  std::FILE* rest;
};

ssize_t replay_read(void* cookie, char* buf, size_t size) {
  auto* r = static_cast<Replay*>(cookie);
  if (r->at < r->start.size()) {
    size_t n = std::min(size, r->start.size() - r->at);
    std::memcpy(buf, r->start.data() + r->at, n);
    r->at += n;
    return static_cast<ssize_t>(n);
  }
  size_t n = std::fread(buf, 1, size, r->rest);
  return n == 0 && std::ferror(r->rest) ? -1 : static_cast<ssize_t>(n);
}

int replay_close(void* cookie) {
  delete static_cast<Replay*>(cookie);
  return 0;
}

// Reads the start of the input, tells its form and puts the stream back
// together; false with the message said when it is no ADIF at all.
bool tell_form(Input& i, std::FILE* err) {
  auto* r = new Replay{std::string(4096, '\0'), 0, i.file};
  r->start.resize(std::fread(r->start.data(), 1, r->start.size(), i.file));
  i.form = adif::form_of(r->start);
  i.cabrillo = cabrillo::is_cabrillo(r->start);
  i.report = qsl::report_of(r->start, i.form);
  if (i.form == adif::Form::Neither && !i.cabrillo) {
    platform::say(err, "logadif: %s is neither ADIF (.adi), ADX nor Cabrillo: %s\n", i.name.c_str(),
                 r->start.empty() ? "it is empty" : "no ADIF field or XML declaration at its start");
    delete r;
    return false;
  }
  std::FILE* f = fopencookie(r, "rb", cookie_io_functions_t{replay_read, nullptr, nullptr, replay_close});
  if (!f) {
    delete r;
    platform::say(err, "logadif: cannot read %s: %s\n", i.name.c_str(), std::strerror(errno));
    return false;
  }
  i.raw = i.file;
  i.file = f;
  return true;
}

}  // namespace

bool open_inputs(const std::vector<std::string>& files, std::FILE* in, std::FILE* err,
                 std::vector<Input>& out) {
  for (const std::string& name : files) {
    Input i;
    if (name == "-") {
      i.name = "(standard input)";
      i.file = in;
    } else {
      i.name = name;
      i.file = std::fopen(name.c_str(), "rb");
      i.own = true;
      if (!i.file) {
        platform::say(err, "logadif: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
        close_all(out);
        return false;
      }
    }
    struct stat st;
    if (fstat(fileno(i.file), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        platform::say(err, "logadif: cannot read %s: it is a folder\n", name.c_str());
        if (i.own) std::fclose(i.file);
        close_all(out);
        return false;
      }
      i.sized = S_ISREG(st.st_mode);
      i.size = static_cast<uint64_t>(st.st_size);
    }
    out.push_back(i);
  }
  // Only once every input is open, so that a missing file is said first.
  for (Input& i : out)
    if (!tell_form(i, err)) {
      close_all(out);
      return false;
    }
  return true;
}

namespace {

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
