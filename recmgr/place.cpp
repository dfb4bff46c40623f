// SPDX-License-Identifier: MIT
#include "recmgr/place.h"

#include <unistd.h>

#include "platform/settings.h"
#include "recmgr/backends.h"
#include "recmgr/pg_storage.h"
#include "recmgr/recmgr.h"

namespace recmgr {

namespace {

// Picks the back end that holds a log and passes calls on to it. A place takes its server from the
// settings, and whether that string is empty selects one row of a constant table, whose functions
// then do the work. A build without the server row finds none for a shared place, so callers must
// check the lookup for null.
void remove_file(const Place& where) {
  // The empty tail is the log itself. A file that is not there just makes unlink fail, and the
  // result is ignored.
  for (const char* tail : {"", ".lck", "-wal", "-shm", "-journal"})
    unlink((where.path + tail).c_str());
}

// Initializers are positional and must keep the order of Backend's fields. A null stop makes
// stop_at return S_NOT_LOADED; remove is called without a null check, so each row needs one.
constexpr Backend kBackends[] = {
    {"local file", false,
     [](const Place& w, std::unique_ptr<Storage>& out) { return open_sqlite_storage(w.path, out); },
     [](const Place& w, const std::vector<uint8_t>& spec, const Layout& layout) {
       return create_sqlite_storage(w.path, spec, layout);
     },
     [](const Place& w, const std::vector<uint8_t>& spec, const Layout& layout, std::unique_ptr<LogBuilder>& out) {
       return build_sqlite_log(w.path, spec, layout, out);
     },
     nullptr, remove_file, nullptr},
#ifdef QLOG_HAVE_PG_STORAGE
    {"log server", true,
     [](const Place& w, std::unique_ptr<Storage>& out) { return open_pg_storage(w.server, w.path, out); },
     [](const Place& w, const std::vector<uint8_t>& spec, const Layout& layout) {
       return create_pg_storage(w.server, w.path, spec, layout);
     },
     [](const Place& w, const std::vector<uint8_t>& spec, const Layout& layout, std::unique_ptr<LogBuilder>& out) {
       return build_pg_log(w.server, w.path, spec, layout, out);
     },
     [](const Place& w) { return stop_pg_server(w.server); },
     [](const Place& w) { drop_pg_storage(w.server, w.path); },
     [](const Place& w) { return pg_name_refusal(w.path); }},
#endif
};

}  // namespace

std::string server_setting() {
  const char* s = platform::setting("QLOG_SERVER");
  // An unset setting becomes "", which Place::shared() reads as the local file.
  return s ? s : "";
}

Place place_of(const std::string& path) { return Place{server_setting(), path}; }

const Backend* backend_of(const Place& where) {
  for (const Backend& b : kBackends)
    if (b.shared == where.shared()) return &b;
  return nullptr;
}

bool has_backend(const Place& where) { return backend_of(where) != nullptr; }

Status no_backend(const Place& where) {
  (void)where;
  return Status(S_NOT_LOADED, "this build has no shared log server support (it was built without libpq)");
}

void remove_log(const Place& where) {
  // With no back end for the place, nothing is removed and the caller is not told.
  if (const Backend* b = backend_of(where)) b->remove(where);
}

const char* name_refusal(const Place& where) {
  const Backend* b = backend_of(where);
  return b && b->name_refusal ? b->name_refusal(where) : nullptr;
}

}  // namespace recmgr
