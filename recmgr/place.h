// SPDX-License-Identifier: MIT
// Where a log is: a local file, or a log on the shared server. A program
// resolves it once from its arguments and settings and hands it down; the
// back ends that can hold a log are one table (place.cpp).
#pragma once
#include <string>

#include "recmgr/status.h"

namespace recmgr {

struct Place {
  std::string server;  // libpq connection string; empty: the local file
  std::string path;    // the file, or the log's name on the server
  bool shared() const { return !server.empty(); }
};

// QLOG_SERVER, the log server's connection string ("" when unset), from the
// environment or the settings file: the one reading of the setting. The string may hold a password: use it, never show it.
std::string server_setting();
// The log path names under the settings: on the server when QLOG_SERVER is set.
Place place_of(const std::string& path);

// Whether this build has a back end for the place (a build without libpq
// has no server). When not, the record manager's calls give S_NOT_LOADED
// and no_backend() says why.
bool has_backend(const Place& where);
Status no_backend(const Place& where);

// The record manager's open, create and stop for a log at a given place
// (BTRV's open, create and stop take the place from place_of). spec: the
// file definition the caller expects (open: nullptr to take the stored one)
// or creates the log with (create), kSpecBytes long.
int open_at(const Place& where, void* pos_block, const void* spec);
int create_at(const Place& where, const void* spec);
int stop_at(const Place& where);

// Takes back a log its maker could not finish (the file and what lies
// beside it, or the server's table).
void remove_log(const Place& where);
// Why the place's back end cannot take its name, in words; null when it can
// (or when the back end says nothing more than S_BAD_NAME).
const char* name_refusal(const Place& where);

}  // namespace recmgr
