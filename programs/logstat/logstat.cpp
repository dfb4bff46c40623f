// SPDX-License-Identifier: MIT
#include "programs/logstat/logstat.h"

#include <string>

#include "platform/progress_line.h"
#include "platform/visible.h"
#include "qso/cli.h"
#include "qso/log_export.h"

namespace logstat {

namespace {

const char kHelp[] =
    "Usage: logstat [--csv] [--html FILE]\n"
    "       logstat --help | --version\n"
    "Award standings of the log: DXCC entities worked and confirmed, overall,\n"
    "by band (160 m to 6 m) and by mode group (CW, phone, data); WAZ (CQ\n"
    "zones); WAS (US states) and VUCC (grid fields, 6 m and up) when the log\n"
    "holds states and grids; contacts by year and band; the entities worked.\n"
    "\n"
    "  --csv        the standings as CSV (table,row,column,value) instead of\n"
    "               text\n"
    "  --html FILE  also write one self-contained page, tables and charts, to\n"
    "               FILE (replaced only once it is complete)\n"
    "\n"
    "A contact counts as confirmed for an award when it has a confirmation\n"
    "that award accepts: every award here takes a card (QSL received) and\n"
    "LoTW (LOTW_QSL_RCVD), none eQSL. States and grids are the contacts'\n"
    "STATE and GRIDSQUARE; a DXCC entity or CQ zone the contact was given\n"
    "(DXCC, CQZ) counts in place of its call's.\n"
    "\n"
    "The log is QLOG.DAT in the current folder, or the shared log on the\n"
    "server QLOG_SERVER names. The country file is the one QLOG_CTY names,\n"
    "else cty.dat here, else tlf's or xlog's, else the one shipped with the\n"
    "logbook (see logadif cty to install a newer one).\n"
    "\n"
    "Exit status: 0 done, 2 usage error, no country file, or a log that\n"
    "cannot be read (nothing written then).\n";

// The progress line, redrawn every so many contacts.
struct Progress {
  platform::ProgressLine line;
  long shown = 0;
  explicit Progress(std::FILE* e) : line(e) {}
  void update(long n) {
    if (!line.on() || n - shown < 50000) return;
    shown = n;
    line.show("logstat: %ld contacts read", n);
  }
  void clear() { line.clear(); }
};

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (qso::help_or_version(argc, argv, "logstat", kHelp, out)) return kDone;
  bool csv = false;
  std::string html;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--csv") {
      csv = true;
    } else if (a == "--html" || a.rfind("--html=", 0) == 0) {
      if (a.size() > 6) {
        html = a.substr(7);
      } else if (i + 1 < argc) {
        html = argv[++i];
      }
      if (html.empty()) {
        std::fputs("logstat: --html needs the FILE to write\n", err);
        return kFailed;
      }
    } else {
      platform::say(err, "logstat: unknown option %s\n", a.c_str());
      std::fputs(kHelp, err);
      return kFailed;
    }
  }

  cty::CountryFile file;
  std::string used, error;
  if (!cty::load_default(file, used, error)) {
    platform::say(err, "logstat: %s\n", error.c_str());
    return kFailed;
  }
  Standings s(file);
  Progress progress(err);
  std::string where;
  bool ok = read_log(
      where, [&](const qso::ContactRecord& rec, const std::string& kept) {
        s.add(from_record(rec, kept));
        progress.update(s.contacts);
      },
      err);
  progress.clear();
  if (!ok) return kFailed;

  std::string source = where + ", country file " + used;
  if (!html.empty()) {
    qso::ExportFile page("logstat");
    if (!page.open(html, out, err)) return kFailed;
    bool written = page.write(html_page(s, source));
    if (!page.finish(written)) return kFailed;
  }
  if (csv)
    write_csv(s, out);
  else
    write_text(s, source, out);
  if (!html.empty()) platform::say(err, "logstat: the page is in %s\n", html.c_str());
  return kDone;
}

}  // namespace logstat
