// SPDX-License-Identifier: MIT
// The back ends a log can live in, one row each (place.cpp): the engine and
// the calls of place.h reach a storage only through this table.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "recmgr/place.h"
#include "recmgr/storage.h"

namespace recmgr {

struct Backend {
  const char* name;
  bool shared;  // holds the logs of a server (Place::server set)
  Res (*open)(const Place& where, std::unique_ptr<Storage>& out);
  Res (*create)(const Place& where, const std::vector<uint8_t>& spec, const Layout& layout);
  // A new log filled by a copy (storage.h, LogBuilder).
  Res (*build)(const Place& where, const std::vector<uint8_t>& spec, const Layout& layout,
               std::unique_ptr<LogBuilder>& out);
  int (*stop)(const Place& where);  // null: nothing resident to stop
  void (*remove)(const Place& where);
  const char* (*name_refusal)(const Place& where);  // null: no more words
};

// The row for a place; null when this build has none (no libpq).
const Backend* backend_of(const Place& where);

}  // namespace recmgr
