// SPDX-License-Identifier: MIT
// Cabrillo 3.0, the form contest sponsors take logs in: the header, one
// QSO: line per contact in the contest's columns, and the reader that
// turns a Cabrillo log back into ADIF records. docs/cabrillo.md has the
// layout of each contest's line and the mode and frequency rules.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "qso/adif.h"
#include "qso/contest.h"

namespace cabrillo {

// What the header says of the entrant; empty values are left out, but
// CALLSIGN, CONTEST and the categories are always written.
struct Header {
  std::string callsign;
  std::string operators;  // space-separated calls; the callsign when empty
  std::string category_operator = "SINGLE-OP";
  std::string category_band = "ALL";
  std::string category_mode;  // from the contest's contacts when empty
  std::string category_power = "HIGH";
  std::string category_assisted = "NON-ASSISTED";
  std::string category_station;
  std::string category_transmitter = "ONE";
  std::string location, club, name, email, soapbox;
  std::vector<std::string> address;  // one ADDRESS: line each
};

void write_header(const Header& h, const contest::Contest& c, std::string& out);

// The Cabrillo mode of an ADIF MODE: CW, PH, FM, RY or DG.
const char* mode_of(const std::string& adif_mode);

// The QSO: line of one contact (its ADIF fields) sent from mycall, ended by
// LF; missing gets the names of required fields the contact lacks (the
// line is still written, with those columns empty).
void write_qso(const contest::Contest& c, const adif::Record& contact, const std::string& mycall, std::string& out,
               std::vector<std::string>& missing);

void write_footer(std::string& out);

// Reads a Cabrillo log: contest names the row its QSO: lines follow (the
// row of the file's CONTEST: line when null). Each QSO: line becomes a
// record with CALL, QSO_DATE, TIME_ON, FREQ or BAND, MODE, STATION_CALLSIGN,
// CONTEST_ID and the exchange fields; a line that cannot be read goes to
// errors as "NAME:LINE: reason".
struct ReadResult {
  std::vector<adif::Record> records;
  std::vector<std::string> errors;
  std::string contest;  // the CONTEST: line's value
};
bool read(std::FILE* in, const std::string& name, const std::vector<contest::Contest>& contests, ReadResult& out);

// True when text (a file's start) is a Cabrillo log.
bool is_cabrillo(const std::string& start);

}  // namespace cabrillo
