// SPDX-License-Identifier: MIT
#include "qso/contest.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qso/contact.h"
#include "qso/contests_table.h"  // kShippedTable, made from share/qlog/contests.tab

namespace contest {

namespace {

// Reads contest definitions from text tables and answers questions about them: lookup by name, the
// exchange fields to ask for, whether a serial is sent. load() passes the built-in table and then
// the log folder's file to read_table(), which gives each row to read_row(), which in turn gives
// the two exchange columns to read_items(). The reason for a refusal travels back up in why, and
// read_table() puts the table name and line number before it. Field names are stored in upper
// case, so later code can compare them directly.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool field_name(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

// "FIELD:WIDTH[:r] ..." into items; false with why.
bool read_items(const std::string& text, std::vector<Item>& out, std::string& why) {
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    Item it;
    size_t c1 = w.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : w.find(':', c1 + 1);
    it.field = upper(w.substr(0, c1));
    // In "RST_SENT:3:r" the colons are at 8 and 10, so the width is the one character between
    // them. Without any colon the width stays empty and the item is refused below.
    std::string width = c1 == std::string::npos ? "" : w.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1);
    char* end = nullptr;
    long n = std::strtol(width.c_str(), &end, 10);
    std::string align = c2 == std::string::npos ? "" : w.substr(c2 + 1);
    // *end is not zero when something follows the number, so a width of 3x is refused. An empty
    // third part, as in NAME:5:, passes and means left-aligned.
    if (!field_name(it.field) || width.empty() || *end || n < 1 || n > 40 || (!align.empty() && align != "r")) {
      why = "bad exchange item " + w + " (FIELD:WIDTH or FIELD:WIDTH:r)";
      return false;
    }
    it.width = int(n);
    it.right = align == "r";
    out.push_back(it);
  }
  return true;
}

bool read_row(const std::string& line, Contest& c, std::string& why) {
  std::vector<std::string> cols;
  std::stringstream in(line);
  for (std::string col; std::getline(in, col, '|');) cols.push_back(trim(col));
  // getline yields no column after a final separator: "a|b|" gives two. Adding it back lets a row
  // with an empty received exchange reach its own message instead of a wrong column count.
  if (!line.empty() && line.back() == '|') cols.emplace_back();  // an empty last column
  if (cols.size() != 7) {
    why = "7 columns split by | expected, " + std::to_string(cols.size()) + " found";
    return false;
  }
  c.name = upper(cols[0]);
  c.adif_id = upper(cols[1]);
  c.cabrillo = upper(cols[2]);
  if (c.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos) {
    why = "bad contest name " + cols[0];
    return false;
  }
  if (c.name.empty() || c.adif_id.empty() || c.cabrillo.empty()) {
    why = "a name, a CONTEST_ID and a Cabrillo CONTEST are needed";
    return false;
  }
  char* end = nullptr;
  long w = std::strtol(cols[3].c_str(), &end, 10);
  if (cols[3].empty() || *end || w < 6 || w > 20) {
    why = "bad call width " + cols[3];
    return false;
  }
  c.call_width = int(w);
  if (strcasecmp(cols[4].c_str(), "once") == 0) c.dupe = Dupe::Once;
  else if (strcasecmp(cols[4].c_str(), "band") == 0) c.dupe = Dupe::Band;
  else if (strcasecmp(cols[4].c_str(), "band-mode") == 0) c.dupe = Dupe::BandMode;
  else {
    why = "bad dupe rule " + cols[4] + " (once, band or band-mode)";
    return false;
  }
  // Either exchange column may parse to no items; only the received one is then required to have
  // some.
  if (!read_items(cols[5], c.sent, why) || !read_items(cols[6], c.received, why)) return false;
  if (c.received.empty()) {
    why = "a received exchange is needed";
    return false;
  }
  return true;
}

}  // namespace

bool read_table(const std::string& text, const std::string& name, std::vector<Contest>& out, std::string& error) {
  // Rows collect in a copy, which takes the place of out only after the last line is accepted.
  std::vector<Contest> rows = out;
  std::istringstream in(text);
  long n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    Contest c;
    std::string why;
    if (!read_row(t, c, why)) {
      error = name + ":" + std::to_string(n) + ": " + why;
      return false;
    }
    bool replaced = false;
    for (Contest& r : rows)
      if (r.name == c.name) {
        // Overwriting in place keeps the row's position, so a replaced contest does not move in
        // the list names() gives.
        r = c;
        replaced = true;
      }
    if (!replaced) rows.push_back(c);
  }
  out = std::move(rows);
  return true;
}

bool load(const std::string& folder, std::vector<Contest>& out, std::string& error) {
  out.clear();
  if (!read_table(kShippedTable, "contests.tab (shipped)", out, error)) return false;
  std::string path = (folder.empty() ? std::string(".") : folder) + "/contests.tab";
  std::ifstream f(path);
  // A folder file that cannot be opened is no error: the shipped rows stand alone. If it opens but
  // has a bad line, load() returns false with the shipped rows still in out.
  if (!f) return true;
  std::stringstream text;
  text << f.rdbuf();
  return read_table(text.str(), path, out, error);
}

// The pointer leads into the caller's vector and is good only until that vector changes.
const Contest* find(const std::vector<Contest>& contests, const std::string& name) {
  for (const Contest& c : contests)
    if (strcasecmp(c.name.c_str(), name.c_str()) == 0) return &c;
  return nullptr;
}

std::string names(const std::vector<Contest>& contests) {
  std::string out;
  for (const Contest& c : contests) out += (out.empty() ? "" : " ") + c.name;
  return out;
}

namespace {

// A field the contact record holds (the reports): typed on the form.
bool on_the_form(const std::string& field) {
  for (const qso::ContactField& f : qso::kContactFields)
    if (f.adif && field == f.adif) return true;
  return false;
}

}  // namespace

std::vector<Offer> offers(const Contest& c, long serial, const std::string& exchange) {
  std::vector<Offer> out;
  for (const std::vector<Item>* items : {&c.sent, &c.received})
    for (const Item& it : *items) {
      if (on_the_form(it.field)) continue;
      bool seen = false;
      // The sent items come first, so a field in both exchanges is offered once, with the value of
      // the sent side.
      for (const Offer& o : out) seen = seen || o.field == it.field;
      if (seen) continue;
      std::string value;
      if (items == &c.sent && it.field == "STX" && serial > 0) value = std::to_string(serial);
      if (items == &c.sent && it.field == "STX_STRING") value = exchange;
      out.push_back({it.field, value});
    }
  return out;
}

bool sends_serial(const Contest& c) {
  for (const Item& it : c.sent)
    if (it.field == "STX") return true;
  return false;
}

}  // namespace contest
