// SPDX-License-Identifier: MIT
// The standings as text (80 columns), CSV and one HTML page with SVG charts.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/visible.h"
#include "programs/logstat/logstat.h"

namespace logstat {

namespace {

using awards::kBandCount;
using awards::kBands;
using Count = Standings::Count;

// Band names without the "m", for narrow columns.
std::string short_band(int b) {
  std::string n = kBands[b];
  return n.substr(0, n.size() - 1);
}

// A count in width characters with a space before it; past that, in
// thousands ("12k"): the CSV has every figure exact.
std::string cell(long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*ld", width, v);
  if (static_cast<int>(std::strlen(buf)) >= width && v >= 1000)
    std::snprintf(buf, sizeof buf, "%*ldk", width - 1, v / 1000);
  return buf;
}

std::vector<const Mark*> sorted_entities(const Standings& s, std::vector<int>& slots) {
  slots.clear();
  for (int i = 0; i < awards::kEntitySlots; ++i)
    if (s.entities[i].worked && s.entity_of[i]) slots.push_back(i);
  std::sort(slots.begin(), slots.end(), [&](int a, int b) {
    return s.entity_of[a]->prefix < s.entity_of[b]->prefix;
  });
  std::vector<const Mark*> out;
  for (int i : slots) out.push_back(&s.entities[i]);
  return out;
}

std::vector<Mark> to_vector(const std::map<std::string, Mark>& m) {
  std::vector<Mark> v;
  for (const auto& [k, mark] : m) v.push_back(mark);
  return v;
}

// ---- Text ----

void text_award(std::FILE* out, const char* title, const std::vector<Mark>& marks, int of, bool groups) {
  Count all = Standings::total(marks);
  std::fprintf(out, "%-28s %9s %10s\n", title, "worked", "confirmed");
  char of_text[24] = "";
  if (of > 0) std::snprintf(of_text, sizeof of_text, "   of %d", of);
  std::fprintf(out, "  %-26s %9d %10d%s\n", "Mixed", all.worked, all.confirmed, of_text);
  if (groups)
    for (int g = 0; g < awards::kModeGroups; ++g) {
      Count c = Standings::in_group(marks, g);
      std::fprintf(out, "  %-26s %9d %10d\n", awards::kModeGroupNames[g], c.worked, c.confirmed);
    }
  std::fprintf(out, "  %-11s", "by band");
  for (int b = 0; b < kBandCount; ++b) std::fprintf(out, "%6s", kBands[b]);
  std::fputs("\n", out);
  for (int conf = 0; conf < 2; ++conf) {
    std::fprintf(out, "  %-11s", conf ? "confirmed" : "worked");
    for (int b = 0; b < kBandCount; ++b) {
      Count c = Standings::on_band(marks, b);
      std::fputs(cell(conf ? c.confirmed : c.worked, 6).c_str(), out);
    }
    std::fputs("\n", out);
  }
  std::fputs("\n", out);
}

}  // namespace

void write_text(const Standings& s, const std::string& source, std::FILE* out) {
  std::fprintf(out, "Award standings: %ld contacts\n", s.contacts);
  platform::say(out, "(%.74s)\n", source.c_str());
  std::fputs("Confirmed: a card or LoTW counts for every award, eQSL for none.\n\n", out);

  text_award(out, "DXCC entities", s.entities, 0, true);
  if (s.no_entity)
    std::fprintf(out, "  %ld %s for no entity (/MM, /AM, no prefix known)\n\n", s.no_entity,
                 s.no_entity == 1 ? "contact counts" : "contacts count");
  text_award(out, "WAZ (CQ zones)", s.zones, 40, true);
  if (!s.states.empty()) text_award(out, "WAS (US states)", to_vector(s.states), 50, true);
  if (!s.fields.empty()) text_award(out, "VUCC (grid fields, 6 m up)", to_vector(s.fields), 0, false);

  std::fputs("Contacts by year and band\n", out);
  std::fprintf(out, "  %-4s", "year");
  for (int b = 0; b < kBandCount; ++b) std::fprintf(out, "%5s", short_band(b).c_str());
  std::fprintf(out, "%6s%8s\n", "other", "total");
  for (const auto& [year, n] : s.years) {
    if (year)
      std::fprintf(out, "  %-4d", year);
    else
      std::fprintf(out, "  %-4s", "none");
    for (int b = 0; b < kBandCount; ++b) std::fputs(cell(n[b], 5).c_str(), out);
    std::fprintf(out, "%s%s\n", cell(n[kBandCount], 6).c_str(), cell(n[kBandCount + 1], 8).c_str());
  }
  std::fputs("\n", out);

  std::vector<int> slots;
  std::vector<const Mark*> marks = sorted_entities(s, slots);
  std::fputs("DXCC entities worked (C confirmed, W worked)\n", out);
  std::fprintf(out, "  %-6s %-20s %-2s %3s", "prefix", "entity", "", "all");
  for (int b = 0; b < kBandCount; ++b) std::fprintf(out, " %3s", short_band(b).c_str());
  std::fputs("\n", out);
  for (size_t i = 0; i < marks.size(); ++i) {
    const cty::Entity* e = s.entity_of[slots[i]];
    // The names come from the country file: shown visibly, a '?' a control.
    const platform::Visible keep_columns{platform::Visible::utf8, platform::Visible::question};
    std::fprintf(out, "  %-6.6s %-20.20s %-2.2s %3s", platform::visible(e->prefix, keep_columns).c_str(),
                 platform::visible(e->name, keep_columns).c_str(), e->cont, marks[i]->confirmed ? "C" : "W");
    for (int b = 0; b < kBandCount; ++b) {
      const char* m = (marks[i]->bands_confirmed >> b) & 1 ? "C" : (marks[i]->bands_worked >> b) & 1 ? "W" : ".";
      std::fprintf(out, " %3s", m);
    }
    std::fputs("\n", out);
  }
}

// ---- CSV ----

namespace {

std::string csv_field(const std::string& text) {
  std::string v = platform::visible(text);
  if (v.find_first_of(",\"\n") == std::string::npos) return v;
  std::string q = "\"";
  for (char c : v) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

void csv_row(std::FILE* out, const std::string& table, const std::string& row, const std::string& col,
             long value) {
  std::fprintf(out, "%s,%s,%s,%ld\n", csv_field(table).c_str(), csv_field(row).c_str(),
               csv_field(col).c_str(), value);
}

void csv_award(std::FILE* out, const char* table, const std::vector<Mark>& marks) {
  Count all = Standings::total(marks);
  csv_row(out, table, "mixed", "worked", all.worked);
  csv_row(out, table, "mixed", "confirmed", all.confirmed);
  for (int g = 0; g < awards::kModeGroups; ++g) {
    Count c = Standings::in_group(marks, g);
    std::string name = awards::kModeGroupNames[g];
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    csv_row(out, table, name, "worked", c.worked);
    csv_row(out, table, name, "confirmed", c.confirmed);
  }
  for (int b = 0; b < kBandCount; ++b) {
    Count c = Standings::on_band(marks, b);
    csv_row(out, table, kBands[b], "worked", c.worked);
    csv_row(out, table, kBands[b], "confirmed", c.confirmed);
  }
}

}  // namespace

void write_csv(const Standings& s, std::FILE* out) {
  std::fputs("table,row,column,value\n", out);
  csv_row(out, "log", "contacts", "count", s.contacts);
  csv_row(out, "log", "no entity", "count", s.no_entity);
  csv_row(out, "log", "other bands", "count", s.no_band);
  csv_award(out, "dxcc", s.entities);
  csv_award(out, "waz", s.zones);
  if (!s.states.empty()) csv_award(out, "was", to_vector(s.states));
  if (!s.fields.empty()) csv_award(out, "vucc", to_vector(s.fields));
  for (const auto& [year, n] : s.years) {
    std::string y = year ? std::to_string(year) : "none";
    for (int b = 0; b < kBandCount; ++b) csv_row(out, "year", y, kBands[b], n[b]);
    csv_row(out, "year", y, "other", n[kBandCount]);
    csv_row(out, "year", y, "total", n[kBandCount + 1]);
  }
  std::vector<int> slots;
  std::vector<const Mark*> marks = sorted_entities(s, slots);
  for (size_t i = 0; i < marks.size(); ++i) {
    const cty::Entity* e = s.entity_of[slots[i]];
    std::string row = e->prefix + " " + e->name;
    csv_row(out, "entity", row, "adif", e->adif);
    csv_row(out, "entity", row, "confirmed", marks[i]->confirmed ? 1 : 0);
    for (int b = 0; b < kBandCount; ++b)
      if ((marks[i]->bands_worked >> b) & 1)
        csv_row(out, "entity", row, kBands[b], (marks[i]->bands_confirmed >> b) & 1 ? 2 : 1);
  }
}

// ---- HTML ----

namespace {

std::string esc(const std::string& text) {
  std::string o;
  for (unsigned char c : platform::visible(text)) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&#39;"; break;
      default:
        if (c >= 0x20 && c != 0x7f) o += static_cast<char>(c);
    }
  }
  return o;
}

constexpr const char* kColours[kBandCount + 1] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                                  "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                                  "#bcbd22", "#17becf", "#393b79", "#c7c7c7"};

struct Page {
  std::string h;
  void add(const std::string& s) { h += s; }
  void addf(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    h += buf;
  }
};

void html_award(Page& p, const char* title, const std::vector<Mark>& marks, bool groups) {
  Count all = Standings::total(marks);
  p.add("<h2>" + esc(title) + "</h2>\n<table><tr><th></th><th>worked</th><th>confirmed</th></tr>\n");
  p.add("<tr><td>Mixed</td><td>" + std::to_string(all.worked) + "</td><td>" +
        std::to_string(all.confirmed) + "</td></tr>\n");
  if (groups)
    for (int g = 0; g < awards::kModeGroups; ++g) {
      Count c = Standings::in_group(marks, g);
      p.add(std::string("<tr><td>") + awards::kModeGroupNames[g] + "</td><td>" + std::to_string(c.worked) +
            "</td><td>" + std::to_string(c.confirmed) + "</td></tr>\n");
    }
  p.add("</table>\n<table><tr><th></th>");
  for (int b = 0; b < kBandCount; ++b) p.add(std::string("<th>") + kBands[b] + "</th>");
  p.add("</tr>\n");
  for (int conf = 0; conf < 2; ++conf) {
    p.add(conf ? "<tr><td>confirmed</td>" : "<tr><td>worked</td>");
    for (int b = 0; b < kBandCount; ++b) {
      Count c = Standings::on_band(marks, b);
      p.add("<td>" + std::to_string(conf ? c.confirmed : c.worked) + "</td>");
    }
    p.add("</tr>\n");
  }
  p.add("</table>\n");
}

// An SVG chart's opening, title and, for bar charts, the base line.
void svg_open(Page& p, const char* id, double w, double h, const char* title) {
  p.add(std::string("<svg id=\"") + id + "\" xmlns=\"http://www.w3.org/2000/svg\"");
  p.addf(" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" role=\"img\">\n", w, h, w, h);
  p.add(std::string("<title>") + title + "</title>\n");
}

void base_line(Page& p, double x1, double x2, double y) {
  p.addf("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"#000\"/>\n", x1, y, x2, y);
}

// Contacts by year, one stacked bar a year, a colour a band.
void chart_years(Page& p, const Standings& s) {
  const double w = 720, h = 260, left = 50, bottom = 30, top = 10;
  long most = 1;
  for (const auto& [y, n] : s.years) most = std::max(most, n[kBandCount + 1]);
  size_t count = std::max<size_t>(s.years.size(), 1);
  double slot = (w - left - 10) / static_cast<double>(count);
  svg_open(p, "years", w, h + 40, "Contacts by year and band");
  base_line(p, left, w - 10, h - bottom);
  p.addf("<text x=\"4\" y=\"%.0f\" font-size=\"11\">%.0f</text>\n", top + 10, static_cast<double>(most));
  size_t i = 0;
  for (const auto& [year, n] : s.years) {
    double x = left + static_cast<double>(i) * slot + slot * 0.15, bw = slot * 0.7, y = h - bottom;
    for (int b = 0; b <= kBandCount; ++b) {
      double bh = (h - bottom - top) * static_cast<double>(n[b]) / static_cast<double>(most);
      if (bh <= 0) continue;
      y -= bh;
      p.addf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"", x, y, bw, bh);
      p.add(std::string(" fill=\"") + kColours[b] + "\"/>\n");
    }
    p.addf("<text x=\"%.1f\" y=\"%.0f\" font-size=\"11\" text-anchor=\"middle\">", x + bw / 2, h - bottom + 14);
    p.add((year ? std::to_string(year) : std::string("none")) + "</text>\n");
    ++i;
  }
  for (int b = 0; b <= kBandCount; ++b) {
    double x = left + b * 55.0;
    p.addf("<rect x=\"%.0f\" y=\"%.0f\" width=\"10\" height=\"10\"", x, h + 12);
    p.add(std::string(" fill=\"") + kColours[b] + "\"/>");
    p.addf("<text x=\"%.0f\" y=\"%.0f\" font-size=\"11\">", x + 13, h + 21);
    p.add(std::string(b < kBandCount ? kBands[b] : "other") + "</text>\n");
  }
  p.add("</svg>\n");
}

// Entities worked and confirmed on each band.
void chart_bands(Page& p, const Standings& s) {
  const double w = 720, h = 240, left = 50, bottom = 30, top = 10;
  int most = 1;
  for (int b = 0; b < kBandCount; ++b) most = std::max(most, Standings::on_band(s.entities, b).worked);
  double slot = (w - left - 10) / kBandCount;
  svg_open(p, "bands", w, h + 20, "DXCC entities by band");
  base_line(p, left, w - 10, h - bottom);
  for (int b = 0; b < kBandCount; ++b) {
    Count c = Standings::on_band(s.entities, b);
    double x = left + b * slot + slot * 0.1, bw = slot * 0.38, base = h - bottom, span = h - bottom - top;
    double hw = span * c.worked / most, hc = span * c.confirmed / most;
    p.addf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#1f77b4\"/>\n", x, base - hw, bw, hw);
    p.addf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#2ca02c\"/>\n", x + bw, base - hc,
           bw, hc);
    p.addf("<text x=\"%.1f\" y=\"%.0f\" font-size=\"11\" text-anchor=\"middle\">", x + bw, base + 14);
    p.add(std::string(kBands[b]) + "</text>\n");
    p.addf("<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" text-anchor=\"middle\">%.0f</text>\n", x + bw / 2,
           base - hw - 2, c.worked);
  }
  p.addf("<rect x=\"%.0f\" y=\"%.0f\" width=\"10\" height=\"10\" fill=\"#1f77b4\"/>", left, h + 2);
  p.addf("<text x=\"%.0f\" y=\"%.0f\" font-size=\"11\">worked</text>", left + 13, h + 11);
  p.addf("<rect x=\"%.0f\" y=\"%.0f\" width=\"10\" height=\"10\" fill=\"#2ca02c\"/>", left + 80, h + 2);
  p.addf("<text x=\"%.0f\" y=\"%.0f\" font-size=\"11\">confirmed</text>\n", left + 93, h + 11);
  p.add("</svg>\n");
}

// The 18 x 18 Maidenhead fields of the world, those worked filled.
void chart_fields(Page& p, const Standings& s) {
  const double cell_w = 36, cell_h = 18;
  bool worked[18][18] = {};
  for (const auto& [grid, m] : s.fields) {
    int lon = grid[0] - 'A', lat = grid[1] - 'A';
    if (lon >= 0 && lon < 18 && lat >= 0 && lat < 18) worked[lon][lat] = true;
  }
  svg_open(p, "fields", 18 * cell_w + 2, 18 * cell_h + 2, "Grid fields worked");
  for (int lat = 17; lat >= 0; --lat)
    for (int lon = 0; lon < 18; ++lon) {
      double x = 1 + lon * cell_w, y = 1 + (17 - lat) * cell_h;
      p.addf("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\"", x, y, cell_w, cell_h);
      p.add(worked[lon][lat] ? " fill=\"#2ca02c\"" : " fill=\"#eef3f8\"");
      p.add(" stroke=\"#9ab\"/>");
      char name[3] = {static_cast<char>('A' + lon), static_cast<char>('A' + lat), 0};
      p.addf("<text x=\"%.0f\" y=\"%.0f\" font-size=\"9\" fill=\"#567\">", x + 11, y + 12);
      p.add(std::string(name) + "</text>\n");
    }
  p.add("</svg>\n");
}

}  // namespace

std::string html_page(const Standings& s, const std::string& source) {
  Page p;
  p.add("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Award standings</title>\n"
        "<style>body{font-family:sans-serif;margin:2em;color:#123}table{border-collapse:collapse;"
        "margin:.5em 0 1em}td,th{border:1px solid #bcd;padding:2px 8px;text-align:right}"
        "td:first-child,th:first-child,.l{text-align:left}h2{margin-top:1.5em}svg{display:block;"
        "margin:.5em 0;background:#fff}</style>\n</head><body>\n");
  p.add("<h1>Award standings</h1>\n<p>" + std::to_string(s.contacts) + " contacts (" + esc(source) +
        "). Confirmed: a card or LoTW counts for every award, eQSL for none.</p>\n");
  html_award(p, "DXCC entities", s.entities, true);
  if (s.no_entity)
    p.add("<p>" + std::to_string(s.no_entity) + (s.no_entity == 1 ? " contact counts" : " contacts count") +
          " for no entity (/MM, /AM, no prefix known).</p>\n");
  p.add("<h2>DXCC entities by band</h2>\n");
  chart_bands(p, s);
  html_award(p, "WAZ (CQ zones)", s.zones, true);
  if (!s.states.empty()) html_award(p, "WAS (US states)", to_vector(s.states), true);
  if (!s.fields.empty()) html_award(p, "VUCC (grid fields, 6 m up)", to_vector(s.fields), false);

  p.add("<h2>Contacts by year and band</h2>\n");
  chart_years(p, s);
  p.add("<table><tr><th>year</th>");
  for (int b = 0; b < kBandCount; ++b) p.add(std::string("<th>") + kBands[b] + "</th>");
  p.add("<th>other</th><th>total</th></tr>\n");
  for (const auto& [year, n] : s.years) {
    p.add("<tr><td>" + (year ? std::to_string(year) : std::string("none")) + "</td>");
    for (int b = 0; b <= kBandCount + 1; ++b) p.add("<td>" + std::to_string(n[b]) + "</td>");
    p.add("</tr>\n");
  }
  p.add("</table>\n<h2>Grid fields worked</h2>\n");
  if (s.fields.empty()) p.add("<p>The log keeps no grid locators yet: no field is marked.</p>\n");
  chart_fields(p, s);

  p.add("<h2>DXCC entities worked</h2>\n<table><tr><th>prefix</th><th class=\"l\">entity</th>"
        "<th>continent</th><th>all</th>");
  for (int b = 0; b < kBandCount; ++b) p.add(std::string("<th>") + kBands[b] + "</th>");
  p.add("</tr>\n");
  std::vector<int> slots;
  std::vector<const Mark*> marks = sorted_entities(s, slots);
  for (size_t i = 0; i < marks.size(); ++i) {
    const cty::Entity* e = s.entity_of[slots[i]];
    p.add("<tr><td>" + esc(e->prefix) + "</td><td class=\"l\">" + esc(e->name) + "</td><td>" + esc(e->cont) +
          "</td><td>" + (marks[i]->confirmed ? "C" : "W") + "</td>");
    for (int b = 0; b < kBandCount; ++b)
      p.add((marks[i]->bands_confirmed >> b) & 1 ? "<td>C</td>" : (marks[i]->bands_worked >> b) & 1 ? "<td>W</td>" : "<td></td>");
    p.add("</tr>\n");
  }
  p.add("</table>\n</body></html>\n");
  return p.h;
}

}  // namespace logstat
