// SPDX-License-Identifier: MIT
#include "programs/logadif/inputs.h"

#include <sys/stat.h>

#include <algorithm>

#include "qso/cabrillo.h"

namespace logadif {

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

}  // namespace logadif
