#include "programs/logadif/logadif.h"

#include <cstring>

namespace logadif {

namespace {

const char kHelp[] =
    "Usage: logadif export [--from MM/DD/YY] [--to MM/DD/YY] [FILE]\n"
    "       logadif import FILE...\n"
    "       logadif listen [[HOST:]PORT]\n"
    "       logadif --help | --version\n"
    "Moves contacts between the log and ADIF files (ADIF 3.1, .adi), and takes\n"
    "the contacts digital-mode programs log as they send them.\n"
    "\n"
    "  export   writes the log's contacts in contact-number order to FILE, or\n"
    "           to standard output when FILE is - or missing; --from and --to\n"
    "           keep only the contacts of those dates (both days included).\n"
    "           FILE is replaced only once the export is complete.\n"
    "  import   adds the contacts of each FILE (- reads standard input) to the\n"
    "           log, creating the log when there is none. A contact with the\n"
    "           call sign, date, begin time and band of one in the log (or\n"
    "           earlier in the import) is skipped as a duplicate, so importing\n"
    "           a file again adds nothing. A contact keeps the number it was\n"
    "           exported with (APP_QLOG_CONTACTNO) when the log does not hold\n"
    "           it yet; others get the next number after the log's highest.\n"
    "           A record that cannot be read is refused with FILE:LINE: why,\n"
    "           and the import goes on. Contacts go in by batches: an import\n"
    "           that is stopped keeps the batches it finished, and running it\n"
    "           again completes it.\n"
    "  listen   takes the contacts digital-mode programs log, as they send\n"
    "           them over UDP (\"Logged ADIF\" messages), and adds each as\n"
    "           import does, printing one line per contact. It listens on\n"
    "           127.0.0.1:2237 unless told otherwise; a multicast group such as\n"
    "           239.255.0.1 is joined. It never sends. Ctrl-C or SIGTERM ends it\n"
    "           with a count.\n"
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
    {"listen", listen_command},
};

}  // namespace

int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, out);
    return kDone;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(out, "logadif %s\n", QLOG_VERSION);
    return kDone;
  }
  if (argc >= 2) {
    for (const Subcommand& c : kCommands) {
      if (std::strcmp(argv[1], c.name) != 0) continue;
      std::vector<std::string> args(argv + 2, argv + argc);
      return c.run(args, in, out, err);
    }
    std::fprintf(err, "logadif: unknown command %s\n", argv[1]);
  }
  std::fputs(kHelp, err);
  return kFailed;
}

}  // namespace logadif
