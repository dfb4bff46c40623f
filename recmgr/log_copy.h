// SPDX-License-Identifier: MIT
// A whole log copied into a new one, between back ends (a local file and
// the log server): every row as stored and the log's counters, at the
// storage's own bulk speed. Format of what is carried: docs/recmgr.md.
#pragma once
#include <functional>

#include "recmgr/place.h"
#include "recmgr/status.h"

namespace recmgr {

// How far a copy got when it failed.
enum class CopyStage { Opening, Creating, Copying };

// Copies the log at from into a new log at to: its file definition, every
// row (record, variable part, key values, sequence numbers, row id) as one
// snapshot of the source holds it, in id order, and the counter of new rows
// and sequence numbers, so that the copy numbers and orders on as the
// source would. Stations may go on working on the source. The target
// appears whole when the copy ends, or not at all (Exists when a log of
// that name is there, or appears meanwhile). copied counts the rows;
// progress, when given, is called with it every few thousand rows. On a
// failure stage says where.
Status copy_log(const Place& from, const Place& to, long* copied, CopyStage* stage,
                const std::function<void(long)>& progress = {});

}  // namespace recmgr
