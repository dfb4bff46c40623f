// SPDX-License-Identifier: MIT
// logstat: award standings of the log (DXCC, WAZ, WAS, VUCC, contacts by
// year and band) as text, CSV or a page of tables and charts.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "qso/contact.h"
#include "programs/logstat/standings.h"

namespace logstat {

enum : int {
  kDone = 0,
  kFailed = 2,  // usage, no country file, a log that cannot be read
};

int run(int argc, char** argv, std::FILE* out, std::FILE* err);

// Reads every contact of the log (QLOG.DAT here, or the server's when
// QLOG_SERVER is set) in contact-number order, without locks, as logadif
// export does; where names the log for messages. False, with the reason on
// err, when it cannot be read. Each contact comes with its kept fields.
bool read_log(std::string& where,
              const std::function<void(const qso::ContactRecord&, const std::string& kept)>& each,
              std::FILE* err);

// The three forms of the standings. source names the log and country file.
void write_text(const Standings& s, const std::string& source, std::FILE* out);
void write_csv(const Standings& s, std::FILE* out);
std::string html_page(const Standings& s, const std::string& source);

}  // namespace logstat
