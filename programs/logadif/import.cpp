// logadif import FILE...: every input is opened before the log is touched,
// then read record by record into the importer's batches.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "programs/logadif/logadif.h"
#include "programs/logadif/progress.h"
#include "platform/visible.h"

namespace logadif {

namespace {

struct Input {
  std::string name;  // as messages show it
  std::FILE* file = nullptr;
  bool own = false;
  uint64_t size = 0;
  bool sized = false;  // a regular file: its size is known
};

void close_all(std::vector<Input>& inputs) {
  for (Input& i : inputs)
    if (i.own && i.file) std::fclose(i.file);
  inputs.clear();
}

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
  return true;
}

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

int import_files(const std::vector<std::string>& files, BatchLimits limits, std::FILE* in,
                 std::FILE* out, std::FILE* err) {
  std::vector<Input> inputs;
  if (!open_inputs(files, in, err, inputs)) return kFailed;
  uint64_t total = 0;
  bool sized = true;
  for (const Input& i : inputs) {
    total += i.size;
    sized = sized && i.sized;
  }
  Log log;
  if (!log.open(true, err)) {
    close_all(inputs);
    return kFailed;
  }
  Importer importer(log, err, limits);
  Progress progress(err, "imported");
  importer.set_progress(&progress);
  bool failed = false, unreadable = false;
  uint64_t done = 0;
  adif::Record rec;
  std::string error;
  for (Input& input : inputs) {
    if (!importer.set_source(input.name)) {
      failed = true;
      break;
    }
    adif::Reader reader(input.file, input.name);
    for (;;) {
      adif::ReadStatus s = reader.next(rec, error);
      if (s == adif::ReadStatus::End) break;
      if (s == adif::ReadStatus::Broken) {
        importer.refuse(error);
      } else if (!importer.add(rec)) {
        failed = true;
        break;
      }
      double fraction = sized && total ? double(done + reader.bytes_read()) / double(total) : -1;
      progress.update(importer.counts().read, fraction);
    }
    done += reader.bytes_read();
    if (!failed && std::ferror(input.file)) {
      progress.clear();
      platform::say(err, "logadif: %s: read error: %s; the contacts read before it are kept\n",
                   input.name.c_str(), std::strerror(errno));
      unreadable = true;
    }
    if (failed || unreadable) break;
  }
  if (!failed && !importer.flush()) failed = true;
  progress.clear();
  log.close();
  close_all(inputs);
  summary(importer.counts(), out);
  if (failed || unreadable) return kFailed;
  return importer.counts().refused ? kRefused : kDone;
}

int import_command(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
                   std::FILE* err) {
  if (args.empty()) {
    std::fputs("logadif: import needs at least one FILE (- for standard input)\n", err);
    return kFailed;
  }
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-') {
      platform::say(err, "logadif: import takes no option %s\n", a.c_str());
      return kFailed;
    }
  return import_files(args, BatchLimits{}, in, out, err);
}

}  // namespace logadif
