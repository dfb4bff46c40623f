// SPDX-License-Identifier: MIT
#include "qso/qsl_report.h"

#include <cstdio>
#include <cstring>

namespace qsl {

namespace {

// How each service names itself: the banner its reports begin with, or the
// PROGRAMID of their header (compared in any case; a PROGRAMID by its start).
struct Sign {
  Report report;
  const char* text;
  bool banner;  // free text before the header's fields, else a PROGRAMID
};
// Rows are tried in order and the first match wins. A banner may stand anywhere in the text before
// the first field, whereas a PROGRAMID must begin with its text.
constexpr Sign kSigns[] = {
    {Report::Lotw, "ARRL Logbook of the World Status Report", true},
    {Report::Lotw, "LoTW", false},
    {Report::Eqsl, "Received eQSLs for", true},
    {Report::Eqsl, "ADIF 3 Export from eQSL.cc", true},
    {Report::Eqsl, "eQSL.cc DownloadInBox", false},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where needle starts in hay, in any case; npos for nowhere.
size_t find_nocase(const std::string& hay, const char* needle, size_t from = 0) {
  const size_t n = std::strlen(needle);
  // Testing i + n against the size keeps hay[i + k] in range and gives npos when needle is the
  // longer.
  for (size_t i = from; i + n <= hay.size(); ++i) {
    size_t k = 0;
    while (k < n && lower(hay[i + k]) == lower(needle[k])) ++k;
    if (k == n) return i;
  }
  return std::string::npos;
}

bool starts_nocase(const std::string& value, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (value.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(value[i]) != lower(prefix[i])) return false;
  return true;
}

Report of_program(const std::string& program) {
  std::string p = program;
  while (!p.empty() && p.front() == ' ') p.erase(0, 1);
  for (const Sign& s : kSigns)
    if (!s.banner && starts_nocase(p, s.text)) return s.report;
  return Report::None;
}

bool lotw_fields(const std::vector<adif::Field>& fields) {
  // The prefix is compared in upper case only; a name shorter than nine characters simply differs.
  for (const adif::Field& f : fields)
    if (f.name.compare(0, 9, "APP_LOTW_") == 0) return true;
  return false;
}

bool yes(const adif::Field* f) { return f && received(f->value); }

// Drops blanks wherever they stand, so "2024 03 15" becomes "20240315"; the date itself is not
// checked. A missing field gives an empty string.
std::string date_of(const adif::Record& rec, const char* name) {
  const adif::Field* f = rec.find(name);
  if (!f) return "";
  std::string d;
  for (char c : f->value)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') d += c;
  return d;
}

}  // namespace

// Tries the clues from strongest to weakest, each only while found is still None: for ADI the
// banner, PROGRAMID, the header's APP_LOTW_ fields, then those of the first record; for ADX
// PROGRAMID, then the first record.
Report report_of(const std::string& start, adif::Form form) {
  if (form == adif::Form::Neither) return Report::None;
  // fmemopen takes a writable buffer, hence the copy, which must live until fclose.
  std::string text = start;
  // fmemopen may refuse a size of 0, so empty text is opened as one byte, the string's terminating
  // null.
  std::FILE* f = fmemopen(text.data(), text.size() ? text.size() : 1, "rb");
  if (!f) return Report::None;
  adif::Record first;
  std::string error;
  Report found = Report::None;
  if (form == adif::Form::Adi) {
    // The banner stands before the header's first field.
    const size_t eoh = find_nocase(start, "<EOH>");
    // Without <EOH> there is no header, so head is empty and no banner can match inside a record.
    const std::string head = start.substr(0, eoh == std::string::npos ? 0 : eoh);
    const std::string before = head.substr(0, head.find('<'));
    for (const Sign& s : kSigns)
      if (found == Report::None && s.banner && find_nocase(before, s.text) != std::string::npos) found = s.report;
    adif::Reader reader(f, "");
    // Runs before header() is consulted; its status also tells whether first holds a record for
    // the last check.
    adif::ReadStatus st = reader.next(first, error);
    for (const adif::Field& h : reader.header())
      if (found == Report::None && h.name == "PROGRAMID") found = of_program(h.value);
    if (found == Report::None && lotw_fields(reader.header())) found = Report::Lotw;
    if (found == Report::None && st == adif::ReadStatus::Record && lotw_fields(first.fields)) found = Report::Lotw;
  } else {
    const size_t at = find_nocase(start, "<PROGRAMID>");
    if (at != std::string::npos) {
      const size_t from = at + std::strlen("<PROGRAMID>");
      // "<PROGRAMID>LoTW</PROGRAMID>" gives "LoTW". When no '<' follows, the count is huge and
      // substr takes the rest of the text.
      found = of_program(start.substr(from, start.find('<', from) - from));
    }
    adif::AdxReader reader(f, "");
    if (found == Report::None && reader.next(first, error) == adif::ReadStatus::Record &&
        lotw_fields(first.fields))
      found = Report::Lotw;
  }
  // The readers that use f went out of scope with their branches, so none outlives the stream.
  std::fclose(f);
  return found;
}

const char* report_name(Report r) {
  switch (r) {
    case Report::Lotw: return "LoTW's QSL report";
    case Report::Eqsl: return "an eQSL inbox";
    case Report::None: break;
  }
  return nullptr;
}

bool received(std::string_view v) {
  const size_t b = v.find_first_not_of(" \t\r\n");
  // The first and last non-blank must be the same character, so " Y " passes but "YES" and an
  // empty value do not.
  if (b == std::string_view::npos || v.find_last_not_of(" \t\r\n") != b) return false;
  const char c = lower(v[b]);
  return c == 'y' || c == 'v';
}

const Fields& fields_of(awards::Confirmation kind) {
  for (const Fields& f : awards::kConfirmationFields)
    if (f.kind == kind) return f;
  // A kind without a row gets the first one, so the reference returned is valid for any kind.
  return awards::kConfirmationFields[0];
}

void confirmations_of(const adif::Record& rec, Report from, std::vector<Confirmation>& out) {
  out.clear();
  auto add = [&](awards::Confirmation kind, const char* date_field) {
    // Keeps the first confirmation of a kind, and with it the first date.
    for (const Confirmation& c : out)
      if (c.kind == kind) return;
    out.push_back({kind, date_of(rec, date_field)});
  };
  const Fields& lotw = fields_of(awards::kLotw);
  const Fields& eqsl = fields_of(awards::kEqsl);
  const Fields& card = fields_of(awards::kCard);
  switch (from) {
    case Report::Lotw:
      // LoTW says its own confirmation with the card's field names.
      if (yes(rec.find(lotw.received)) || yes(rec.find("QSL_RCVD")))
        add(awards::kLotw, rec.find(lotw.date) ? lotw.date : card.date);
      break;
    case Report::Eqsl: {
      // Every record of the inbox is an eQSL the other station sent, unless
      // it says otherwise.
      const adif::Field* said = rec.find(eqsl.received);
      // A missing flag counts as received here, unlike in the other cases; a flag such as N drops
      // the record.
      if (!said || yes(said)) add(awards::kEqsl, rec.find(eqsl.date) ? eqsl.date : card.date);
      break;
    }
    case Report::None:
      // Each flag is paired with its own date field and none stands in for another, so one record
      // can give up to three confirmations.
      if (yes(rec.find("QSL_RCVD"))) add(awards::kCard, card.date);
      if (yes(rec.find(lotw.received))) add(awards::kLotw, lotw.date);
      if (yes(rec.find(eqsl.received))) add(awards::kEqsl, eqsl.date);
      break;
  }
}

}  // namespace qsl
