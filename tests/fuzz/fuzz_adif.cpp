// SPDX-License-Identifier: MIT
// ADIF files as the input gives them (up to 256 KB: the reader's refills and
// long values), first through the reader, the mapping and the writer, then
// through the real import into a fresh log: the counts must add up, the log
// must check sound with exactly the contacts added, and a second import of
// the same file must add nothing and change no byte of the log.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/logadif/logadif.h"
#include "qso/adif.h"
#include "recmgr/recmgr.h"
#include "tests/fuzz/support/engine_ops.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/logcheck.h"

namespace {

[[noreturn]] void finding(const std::string& what, const std::string& output) {
  std::fprintf(stderr, "fuzz_adif: %s\n%s\n", what.c_str(), output.c_str());
  std::abort();
}

struct Import {
  int rc = 0;
  long read = -1, added = 0, duplicates = 0, refused = 0;
  std::string out, err;
};

Import import_file(const char* name) {
  char *o = nullptr, *e = nullptr;
  size_t on = 0, en = 0;
  std::FILE* out = open_memstream(&o, &on);
  std::FILE* err = open_memstream(&e, &en);
  char prog[] = "logadif", cmd[] = "import";
  std::string file = name;
  char* argv[] = {prog, cmd, file.data(), nullptr};
  Import r;
  r.rc = logadif::run(3, argv, stdin, out, err);
  std::fclose(out);
  std::fclose(err);
  r.out = o ? o : "";
  r.err = e ? e : "";
  std::free(o);
  std::free(e);
  recmgr::reset_state();
  size_t at = r.out.find("logadif: ");
  if (at != std::string::npos &&
      std::sscanf(r.out.c_str() + at, "logadif: %ld records read: %ld added, %ld duplicates skipped, %ld refused",
                  &r.read, &r.added, &r.duplicates, &r.refused) != 4)
    r.read = -1;
  return r;
}

void read_and_write_back(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  // fmemopen refuses a buffer of no bytes: an empty file is a real file.
  std::FILE* f = size ? fmemopen(bytes.data(), size, "r") : std::tmpfile();
  if (!f) return;
  adif::Reader reader(f, "fuzz.adi");
  adif::Record rec;
  std::string error, out;
  std::vector<std::string> warnings;
  for (int n = 0; n < 100000; ++n) {
    adif::ReadStatus st = reader.next(rec, error);
    if (st == adif::ReadStatus::End) break;
    if (st != adif::ReadStatus::Record) continue;
    qso::ContactRecord c{};
    adif::ImportResult r = adif::to_contact(rec, c);
    if (r.ok) {
      out.clear();
      adif::write_contact(c, out, warnings);
    }
  }
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qlogfuzz::enter_scratch_folder();
  unsetenv("QLOG_SERVER");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  read_and_write_back(data, size);

  qlogfuzz::remove_log("QLOG.DAT");
  if (!qlogfuzz::write_file("in.adi", std::string(reinterpret_cast<const char*>(data), size))) return 0;
  Import first = import_file("in.adi");
  if (first.read < 0) {
    // A file refused whole (empty, or in no form the import reads) adds nothing.
    if (first.rc != logadif::kFailed) finding("no summary from the import (status " + std::to_string(first.rc) + ")", first.out + first.err);
    if (access("QLOG.DAT", F_OK) == 0 && !qlogtest::check_log("QLOG.DAT").records.empty())
      finding("a refused file added contacts", first.err);
    recmgr::reset_state();
    return 0;
  }
  if (first.read != first.added + first.duplicates + first.refused) finding("the counts do not add up", first.out);
  if (access("QLOG.DAT", F_OK) != 0) return 0;
  qlogtest::LogCheck c = qlogtest::check_log("QLOG.DAT");
  recmgr::reset_state();
  if (!c.ok()) finding("unsound log after the import: " + c.problem, first.out);
  if (long(c.records.size()) != first.added)
    finding(std::to_string(first.added) + " added, but the log holds " + std::to_string(c.records.size()), first.out);

  const std::string before = qlogfuzz::read_file("QLOG.DAT");
  Import second = import_file("in.adi");
  if (second.added != 0) finding("a second import added " + std::to_string(second.added), second.out + second.err);
  if (second.read != first.read) finding("a second import read another number of records", second.out);
  if (qlogfuzz::read_file("QLOG.DAT") != before) finding("a second import changed the log", second.out);
  return 0;
}
