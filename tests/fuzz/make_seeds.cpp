// SPDX-License-Identifier: MIT
// Makes the seed files and the seed corpus of the fuzz targets from what the
// programs themselves write: a small QLOG.DAT typed into logedit, the help
// index the help layer builds, the log's file definition, key scripts.
//   make_seeds SOURCE_DIR   (writes SOURCE_DIR/tests/fuzz/seeds and corpus)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/data/btrv.h"
#include "framework/help/helpfile.h"
#include "qso/adif.h"
#include "programs/logedit/logedit.h"
#include "recmgr/recmgr.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/datagrams.h"
#include "tests/support/logcheck.h"

namespace {

std::string top;

std::string file_bytes(const std::string& path) { return qlogfuzz::read_file(path.c_str()); }

void put(const std::string& rel, const std::string& bytes) {
  std::string path = top + "/tests/fuzz/" + rel;
  std::string dir = path.substr(0, path.rfind('/'));
  std::string cmd = "mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0 || !qlogfuzz::write_file(path.c_str(), bytes)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? qlogfuzz::kSeparator : "") + parts[i];
  return out;
}

// Keys as the fuzz targets read them: control bytes stand for keys.
const std::string E = "\r", T = "\t", X = "\x1b", F1 = std::string(1, '\x00'), Dn = "\x07";

const std::string kContact1 = "12/20/26" + E + "1400" + E + "N2XYZ" + E + "14.025" + E + "599" + E +
                              "579" + E + "CW" + E + "1410" + E + "100" + E + "y" + E + "n" + E +
                              "first" + E + E;
const std::string kContact2 = "12/21/26" + E + "0930" + E + "W1AW" + E + "7.040" + E + "589" + E +
                              "599" + E + "SSB" + E + "0945" + E + "5" + E + "n" + E + "y" + E +
                              "second" + E + "seen" + E;

// The log: three contacts typed into logedit, its file definition, and the
// same contacts as ADIF.
bool seed_log() {
  qlogtest::Scenario sc;
  sc.os.fixed_clock = true;
  sc.os.clock.tm_year = 126;
  sc.os.clock.tm_mon = 11;
  sc.os.clock.tm_mday = 20;
  qlogfuzz::add_keys(sc.term, "a" + kContact1 + kContact2 + kContact1 + X + X);
  qlogfuzz::run(sc, logedit::run);
  put("seeds/QLOG.DAT", file_bytes(sc.path("QLOG.DAT")));
  // The file definition the log was made with, as stat gives it.
  uint8_t pb[data::kPosBlockSize] = {}, key[256];
  uint16_t len = 0;
  std::string path = sc.path("QLOG.DAT");
  std::vector<uint8_t> spec(data::kSpecSize);
  if (data::BTRV(data::B_OPEN, pb, nullptr, &len, path.data(), 0) != 0) return false;
  len = data::kSpecSize;
  if (data::BTRV(data::B_STAT, pb, spec.data(), &len, key, 0) != 0) return false;
  len = 0;
  data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
  recmgr::reset_state();
  std::string rec = "261220" + std::string("\x07\0\0\0", 4) + "K1ABC";
  rec.resize(qso::kRecordLength, '\0');
  put("corpus/fuzz_create/log", join({std::string(spec.begin(), spec.end()), rec}));
  put("corpus/fuzz_logfile/log", file_bytes(sc.path("QLOG.DAT")));
  // The same contacts as an ADIF file the way the writer makes it.
  qlogtest::LogCheck log = qlogtest::check_log(sc.path("QLOG.DAT"));
  recmgr::reset_state();
  std::string adi;
  std::vector<std::string> warnings;
  adif::write_header(adi, "20261220 090000");
  for (const auto& c : log.records) adif::write_contact(c, adi, warnings);
  put("corpus/fuzz_adif/log.adi", adi);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds SOURCE_DIR\n");
    return 2;
  }
  char* abs = realpath(argv[1], nullptr);   // the scenarios change folder
  if (!abs) return 2;
  top = abs;
  std::free(abs);
  std::string help_dir = top + "/share/help/";

  if (!seed_log()) return 1;

  // The help files as shipped, and the index the help layer builds for one.
  for (const char* p : {"logedit", "listrep", "fullrep", "logmenu"})
    put(std::string("seeds/") + p + ".hlp", file_bytes(help_dir + p + ".hlp"));
  std::string ndx;
  {
    qlogtest::Scenario sc;
    qlogfuzz::write_file("logedit.hlp", file_bytes(help_dir + "logedit.hlp"));
    qlogfuzz::run(sc, [] {
      if (help::help_open("logedit", 1)) help::help_close("logedit");
    });
    ndx = file_bytes(sc.path("logedit.ndx"));
  }
  std::string hlp = file_bytes(help_dir + "logedit.hlp");
  // Help number 25 (its first key picks it), scrolled every way.
  put("corpus/fuzz_helpfile/view", join({hlp, ndx, "\x18" "\x07\x07\x0c\x0b\x05\x01\x04\x02" + X, ""}));
  // F2 opens the options (0x11): Enter edits, two Downs save the setup,
  // two Ups resize, one Up moves.
  put("corpus/fuzz_helpfile/edit",
      join({hlp, ndx, "\x04\x11\x0d\x11\x07\x07\x0d" + X + X, "New text\nline two\n"}));
  put("corpus/fuzz_helpfile/resize",
      join({hlp, ndx, "\x06\x11\x06\x06\x0d\x04\x04\x07\x0d\x11\x06\x0d\x02\x02\x0d" + X + X, ""}));
  put("corpus/fuzz_helpfile/noindex", join({hlp, "", "\x02\x07" + X + X, ""}));

  put("corpus/fuzz_convert/dates", join({"12/20/26", "mm/dd/yy", "zz,zzz,zz9", "1234.5", "261220"}));
  put("corpus/fuzz_convert/long", join({"Dec 5 1989", "dd mmm yyyy ddd", "$$$,$$9.99-", "-7", "891205"}));
  put("corpus/fuzz_convert/empty", join({"", "", "9999", "0", ""}));

  put("corpus/fuzz_check/real", join({"F2", "14.025", "\x0a" "12.5" + E}));
  put("corpus/fuzz_check/whole", join({"I", "2460", "\x04" "599" + E}));
  put("corpus/fuzz_check/yesno", join({"Y", "x", "\x01y" + E}));
  put("corpus/fuzz_check/letters", join({"AU", "w1aw", "\x09" "K1ABC" + E}));
  put("corpus/fuzz_check/date", join({"D", "13/45/89", "\x08" "12/20/26" + E}));

  // Key scripts: byte 0 picks logedit, listrep, fullrep or logmenu.
  put("corpus/fuzz_programs/logedit_add", std::string(1, '\0') + "a" + kContact2 + X + X);
  put("corpus/fuzz_programs/logedit_change",
      std::string(1, '\0') + "c" + E + "e2" + E + E + "1315" + E + X + E + X + X);
  put("corpus/fuzz_programs/logedit_delete", std::string(1, '\0') + "d" + Dn + Dn + E + "pW" + E + E + X + X);
  put("corpus/fuzz_programs/logedit_inquire",
      std::string(1, '\0') + "i" + E + "p1" + E + E + E + T + X + F1 + X + X);
  put("corpus/fuzz_programs/listrep", std::string(1, '\1') + E + E + E + X + X + X);
  put("corpus/fuzz_programs/fullrep", std::string(1, '\2') + E + E + E + X + X + X);
  put("corpus/fuzz_programs/logmenu", std::string(1, '\3') + Dn + Dn + F1 + X + E);
  for (const char* f : {"broken.adi", "header.adi", "noheader.adi", "utf8_bytes.adi", "utf8_chars.adi"})
    put(std::string("corpus/fuzz_adif/") + f, file_bytes(top + "/tests/fixtures/adif/" + f));
  // Datagrams as a digital-mode program sends them: a logged contact, and
  // a message of another type.
  put("corpus/fuzz_datagram/logged",
      qlogtest::logged_adif({{"CALL", "K1ABC"}, {"QSO_DATE", "20261220"}, {"TIME_ON", "093015"},
                             {"FREQ", "14.074"}, {"MODE", "FT8"}, {"RST_SENT", "-10"}, {"RST_RCVD", "+03"}}));
  put("corpus/fuzz_datagram/status", qlogtest::datagram(1, "WSJT-X", {"14074000", "FT8"}));
  std::printf("seeds written under %s/tests/fuzz\n", top.c_str());
  return 0;
}
