// SPDX-License-Identifier: MIT
// logadif: moves contacts between the log and ADIF files (.adi): export
// writes the log out, import adds files' contacts to it.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "programs/logadif/importer.h"
#include "qso/cty.h"
#include "qso/log_export.h"
#include "recmgr/place.h"

namespace logadif {

// Exit statuses.
enum : int {
  kDone = 0,     // everything exported or imported (duplicates skipped count)
  kRefused = 1,  // some records were refused; the rest are in
  kFailed = 2,   // usage, an unreadable input, a log that cannot be opened
};

// The whole program: arguments as main gets them; in is standard input
// (import -), out standard output (export, the import summary), err for
// messages and the progress line.
int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

// One subcommand: the log run resolved, the words after its name.
using Command = int (*)(const recmgr::Place& log, const std::vector<std::string>& args, std::FILE* in,
                        std::FILE* out, std::FILE* err);
int export_command(const recmgr::Place& log, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err);
int import_command(const recmgr::Place& log, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err);
int cabrillo_command(const recmgr::Place& log, const std::vector<std::string>& args, std::FILE* in,
                     std::FILE* out, std::FILE* err);
int listen_command(const recmgr::Place& log, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err);
// Refreshes the contacts' entity, zones and continent from the country file
// in use, where they are the ones we filled.
int recompute_command(const recmgr::Place& log, const std::vector<std::string>& args, std::FILE* in,
                      std::FILE* out, std::FILE* err);
// Installs a country file into the log folder; the log itself is not opened.
int cty_command(const recmgr::Place& log, const std::vector<std::string>& args, std::FILE* in,
                std::FILE* out, std::FILE* err);

// import with batch limits of its own (tests). A confirmation service's
// report is refused (it confirms contacts: confirm) unless as_log.
int import_files(const recmgr::Place& log, const std::vector<std::string>& files, BatchLimits limits,
                 std::FILE* in, std::FILE* out, std::FILE* err, bool as_log = false);
int confirm_command(const recmgr::Place& log, const std::vector<std::string>& args, std::FILE* in,
                    std::FILE* out, std::FILE* err);

// The country file that import and listen fill the contacts' place from;
// false, said on err, when there is none (the contacts go in without).
bool load_places(cty::CountryFile& file, std::FILE* err);

// --from DATE or --to DATE (also --from=DATE) at args[i], MM/DD/YY, into
// range (i moves past its value). Other: args[i] is neither; Bad: said on err.
enum class DateOption { Other, Taken, Bad };
DateOption date_option(const std::vector<std::string>& args, size_t& i, qso::DateRange& range, std::FILE* err);
// False, said on err, when the --from date is after the --to date.
bool range_in_order(const qso::DateRange& range, std::FILE* err);

// Opens the log for a subcommand; false, with the reason on err, when it cannot.
bool open_log(qso::ContactLog& log, const recmgr::Place& where, qso::ContactLog::Open how,
              std::FILE* err);

}  // namespace logadif
