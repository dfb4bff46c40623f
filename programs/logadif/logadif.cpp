// SPDX-License-Identifier: MIT
#include "programs/logadif/logadif.h"

#include <cstring>

#include "qso/cli.h"
#include "recmgr/recmgr.h"
#include "platform/visible.h"

namespace logadif {

namespace {

const char kHelp[] =
    "Usage: logadif export [--adx] [--from MM/DD/YY] [--to MM/DD/YY] [FILE]\n"
    "       logadif import [--as-log] FILE...\n"
    "       logadif confirm FILE...\n"
    "       logadif cabrillo --contest NAME [--from MM/DD/YY --to MM/DD/YY] [--call CALL]\n"
    "                [--operators CALLS] [--category KEY=VALUE]... [--soapbox TEXT] [FILE]\n"
    "       logadif listen [[HOST:]PORT]\n"
    "       logadif recompute\n"
    "       logadif cty [--force] FILE\n"
    "       logadif --help | --version\n"
    "Moves contacts between the log and ADIF files (ADIF 3.1, .adi or ADX), and\n"
    "reads contest logs in Cabrillo; takes\n"
    "the contacts digital-mode programs log as they send them.\n"
    "\n"
    "  export   writes the log's contacts in contact-number order to FILE, or\n"
    "           to standard output when FILE is - or missing; --from and --to\n"
    "           keep only the contacts of those dates (both days included).\n"
    "           FILE is replaced only once the export is complete. --adx\n"
    "           writes ADIF's XML form.\n"
    "  import   adds the contacts of each FILE (- reads standard input: .adi,\n"
    "           ADX or a Cabrillo log, told by its content) to the\n"
    "           log, creating the log when there is none. A contact with the\n"
    "           call sign, date, begin time and band of one in the log (or\n"
    "           earlier in the import) is skipped as a duplicate, so importing\n"
    "           a file again adds nothing. A contact keeps the number it was\n"
    "           exported with (APP_QLOG_CONTACTNO) when the log does not hold\n"
    "           it yet; others get the next number after the log's highest.\n"
    "           A record that cannot be read is refused with FILE:LINE: why,\n"
    "           and the import goes on. Contacts go in by batches: an import\n"
    "           that is stopped keeps the batches it finished, and running it\n"
    "           again completes it. Contacts without an entity code, country,\n"
    "           zones or continent (DXCC, COUNTRY, CQZ, ITUZ, CONT) get those of\n"
    "           their call from the country file.\n"
    "           A confirmation report (below) is refused, exit status 2,\n"
    "           unless --as-log takes its records as contacts.\n"
    "  confirm  marks the contacts that each FILE confirms: LoTW's QSL report\n"
    "           (lotwreport.adi), an eQSL inbox download, or any ADIF file\n"
    "           with received confirmations. A record confirms the one\n"
    "           contact of the same call sign (a portable call only itself),\n"
    "           band and mode group (CW, phone, data, image) begun within 30\n"
    "           minutes of it. The contact gets the confirmation (LoTW's and\n"
    "           eQSL's are kept fields, a card is QSL received) and the\n"
    "           report's grid, zones, state and DXCC when it lacks them;\n"
    "           nothing it holds is changed (a value that differs is listed).\n"
    "           Each record not matched is listed as FILE:LINE: call date\n"
    "           time band. It never adds a contact.\n"
    "  cabrillo writes the contacts of a contest (by their CONTEST_ID, or those of\n"
    "           the days --from and --to name) as a Cabrillo 3.0 log, the QSO:\n"
    "           lines in the columns of the contest's row of contests.tab; a\n"
    "           contact missing part of its exchange is listed, the log still\n"
    "           written, and the exit status is 1. Your call from --call or\n"
    "           QLOG_CALLSIGN; NAME, ADDRESS, EMAIL from QLOG_NAME, QLOG_ADDRESS\n"
    "           (lines split by |), QLOG_EMAIL; the fixed sent exchange from\n"
    "           QLOG_EXCHANGE.\n"
    "  listen   takes the contacts digital-mode programs log, as they send\n"
    "           them over UDP (\"Logged ADIF\" messages), and adds each as\n"
    "           import does, printing one line per contact. It listens on\n"
    "           127.0.0.1:2237 unless told otherwise; a multicast group such as\n"
    "           239.255.0.1 is joined. It never sends. Ctrl-C or SIGTERM ends it\n"
    "           with a count.\n"
    "  recompute sets those five fields again from the country file in use\n"
    "           (after logadif cty), where they still hold what the logbook\n"
    "           filled in: a value the file or the operator gave is kept. It\n"
    "           goes by batches and says how many contacts changed.\n"
    "  cty      checks FILE, a country file (cty.dat) you downloaded, and\n"
    "           installs it as cty.dat in the log folder, where the programs\n"
    "           look for it; a damaged file is refused with its line, an\n"
    "           older one than that copy is refused unless --force is given.\n"
    "\n"
    "The log is QLOG.DAT in the current folder, or, when QLOG_SERVER names a\n"
    "log server (a libpq connection string), the shared log QLOG.DAT on it.\n"
    "While standard error is a terminal a progress line is shown there; a\n"
    "summary ends each run. The mapping between ADIF fields and the log is in\n"
    "man logadif and /usr/share/doc/qsolog/adif.md (share/doc/qsolog under\n"
    "another installation prefix).\n"
    "\n"
    "Exit status: 0 all exported or imported (duplicates skipped included),\n"
    "1 some records were refused (the rest are in), 2 usage error, an input\n"
    "that cannot be read, or a log that cannot be opened.\n";

// The first word names the subcommand.
struct Subcommand {
  const char* name;
  Command run;
};
constexpr Subcommand kCommands[] = {
    {"export", export_command},
    {"import", import_command},
    {"confirm", confirm_command},
    {"cabrillo", cabrillo_command},
    {"listen", listen_command},
    {"recompute", recompute_command},
    {"cty", cty_command},
};

}  // namespace

bool load_places(cty::CountryFile& file, std::FILE* err) {
  std::string used, error;
  if (cty::load_default(file, used, error)) return true;
  platform::say(err, "logadif: %s; contacts go in without their entity and zones\n", error.c_str());
  return false;
}

DateOption date_option(const std::vector<std::string>& args, size_t& i, qso::DateRange& range, std::FILE* err) {
  const std::string& a = args[i];
  const bool is_from = a == "--from" || a.rfind("--from=", 0) == 0;
  if (!is_from && a != "--to" && a.rfind("--to=", 0) != 0) return DateOption::Other;
  std::string value;
  size_t eq = a.find('=');
  if (eq != std::string::npos) {
    value = a.substr(eq + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    platform::say(err, "logadif: %s needs a date (MM/DD/YY)\n", a.c_str());
    return DateOption::Bad;
  }
  long day = qso::parse_day(value);
  if (day == 0) {
    platform::say(err, "logadif: %s is no date: give it as MM/DD/YY\n", value.c_str());
    return DateOption::Bad;
  }
  (is_from ? range.from : range.to) = day;
  return DateOption::Taken;
}

bool range_in_order(const qso::DateRange& range, std::FILE* err) {
  if (range.from <= range.to) return true;
  std::fputs("logadif: the --from date is after the --to date\n", err);
  return false;
}

bool open_log(qso::ContactLog& log, const recmgr::Place& where, qso::ContactLog::Open how,
              std::FILE* err) {
  qso::Status st = log.open(where, how);
  if (st.ok()) return true;
  if (st.is(recmgr::S_NO_FILE))
    platform::say(err, "logadif: there is no log here: %s is missing\n", log.where().c_str());
  else if (!st.message().empty())
    platform::say(err, "logadif: %s\n", st.describe().c_str());
  else
    platform::say(err, "logadif: cannot open %s: %s\n", log.where().c_str(), st.describe().c_str());
  return false;
}

int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (qso::help_or_version(argc, argv, "logadif", kHelp, out)) return kDone;
  if (argc >= 2) {
    for (const Subcommand& c : kCommands) {
      if (std::strcmp(argv[1], c.name) != 0) continue;
      std::vector<std::string> args(argv + 2, argv + argc);
      return c.run(qso::log_place(), args, in, out, err);
    }
    platform::say(err, "logadif: unknown command %s\n", argv[1]);
  }
  std::fputs(kHelp, err);
  return kFailed;
}

}  // namespace logadif
