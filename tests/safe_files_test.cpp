// SPDX-License-Identifier: MIT
// Files made in a folder another user may write: names and symlinks planted
// there are never opened or written through, and every file has its final
// mode from the first byte (new logs, backups, exports, reports, the help
// scratch file and the help compaction's new pair).
#include "platform/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/help/helpfile.h"
#include "framework/report/output.h"
#include "programs/logadif/logadif.h"
#include "qso/backup.h"
#include "recmgr/place.h"
#include "recmgr/recmgr.h"
#include "recmgr/status.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

namespace ks = platform::ks;

// The exact bytes behind each planted symlink. Victim::untouched compares the file with them, so a
// write that followed a link shows up as changed content.
const char kPlanted[] = "the victim's own bytes\n";

// lstat looks at the entry itself and does not follow a symlink. The mask 07777 keeps setuid,
// setgid and sticky beside the permission bits, so a comparison with 0664 also fails if one of
// those is set. A failed lstat gives -1, which the tests read as "gone".
int mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A missing path gives false just as a plain file does, so the tests that expect no link also read
// the content.
bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The chmod at the end gives the exact mode whatever the umask, which fopen alone would not. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  chmod(path.c_str(), mode);
}

// Sets the umask for one test.
struct Umask {
  // umask() returns the mask it replaces, and the destructor puts that one back. The mask belongs
  // to the whole process, so one left behind would change the modes of files made by later tests.
  explicit Umask(mode_t m) : old(umask(m)) {}
  ~Umask() { umask(old); }
  mode_t old;
};

// The victim: a file elsewhere that a planted symlink points to.
struct Victim {
  // Must stay declared before path: members are initialised in the order of declaration, and
  // path's initialiser already uses sc.
  qlogtest::Scenario& sc;
  std::string path = sc.path("victim/precious.txt");
  explicit Victim(qlogtest::Scenario& s) : sc(s) {
    mkdir(sc.path("victim").c_str(), 0700);
    put(path, kPlanted, 0600);
  }
  void plant(const std::string& link) const { ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0) << link; }
  // Content and mode are both compared, so a chmod that followed the link is caught as well as a
  // write.
  bool untouched() const { return qlogtest::read_text(path) == kPlanted && mode_of(path) == 0600; }
};

// The recmgr state is reset after the run, so the next run or check does not start from what this
// one left behind.
qlogtest::CliResult run_logadif(std::vector<std::string> args) {
  auto r = qlogtest::run_cli("logadif", std::move(args), [](int argc, char** argv, std::FILE* out, std::FILE* err) {
    return logadif::run(argc, argv, stdin, out, err);
  });
  recmgr::reset_state();
  return r;
}

}  // namespace

TEST(SafeFiles, NewFilesNeverOpenAPlantedNameAndHaveTheirModeWhateverTheUmask) {
  qlogtest::Scenario sc;
  Victim v(sc);
  // A plain open with 0664 would end as 0600 under this mask (0664 & ~077), so the 0664 expected
  // below proves that the mode is set regardless of it.
  Umask mask(077);
  // A name already taken, by a file or a symlink, is refused, never opened.
  v.plant(sc.path("taken"));
  EXPECT_EQ(platform::create_exclusive(sc.path("taken"), 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(v.untouched());

  int fd = platform::create_exclusive(sc.path("shared"), 0664);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(mode_of(sc.path("shared")), 0664) << "the umask must not take the group's bits";

  std::set<std::string> names;
  for (int i = 0; i < 20; i++) {
    std::string name;
    int f = platform::create_new_file(sc.path("QLOG.DAT"), 0600, name);
    ASSERT_GE(f, 0);
    close(f);
    EXPECT_EQ(name.compare(0, sc.path("QLOG.DAT.").size(), sc.path("QLOG.DAT.")), 0) << name;
    // The name is the given path, a dot and exactly eight more characters. The set drops
    // duplicates, so its size stays 20 only if no two of the names are equal.
    EXPECT_EQ(name.size(), sc.path("QLOG.DAT.").size() + 8) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u) << "names must be random";

  std::string folder;
  ASSERT_TRUE(platform::create_private_folder(sc.path("x"), folder));
  EXPECT_EQ(mode_of(folder), 0700);
  // A file inside makes the folder non-empty, which a bare rmdir would refuse to remove.
  put(folder + "/a", "a");
  platform::remove_private_folder(folder);
  EXPECT_EQ(mode_of(folder), -1);
}

// The names the earlier builds used for their temporary files are planted as
// symlinks (any random name would be too late to plant: it is made with
// O_EXCL in a private folder).
TEST(SafeFiles, ANewLogAndABackupNeverWriteThroughPlantedNamesAndKeepTheLogsMode) {
  qlogtest::Scenario sc;
  Victim v(sc);
  qlogtest::EnvVar local{"QLOG_SERVER", std::nullopt};
  const std::string log = sc.path("QLOG.DAT"), copy = sc.path("copy.DAT");
  // Six links in all. With process id 1234 the log gets QLOG.DAT.new1234, QLOG.DAT.new1234-journal
  // and QLOG.DAT.new1234-wal, the last two being the names SQLite gives its side files; the copy
  // gets the same three.
  for (const std::string& name : {log, copy})
    for (const char* ext : {"", "-journal", "-wal"}) v.plant(name + ".new" + std::to_string(getpid()) + ext);
  {
    Umask mask(002);  // a group that shares the folder
    ASSERT_EQ(rmtest::create(log, rmtest::log_spec()), 0);
  }
  EXPECT_EQ(mode_of(log), 0664);
  rmtest::File f;
  ASSERT_EQ(f.open(log), 0);
  auto r = rmtest::contact(1, "W1AW");
  ASSERT_EQ(f.insert(&r), 0);
  f.close();
  recmgr::reset_state();

  // The log is narrowed to 0600 and the mask then opened to 0, which takes no bits away. The 0600
  // found on the copy can therefore only come from the log's mode, not from the umask.
  ASSERT_EQ(chmod(log.c_str(), 0600), 0);
  Umask open_mask(0);
  long records = 0;
  recmgr::Status st = qso::write_backup(recmgr::Place{"", log}, copy, &records);
  ASSERT_TRUE(st.ok()) << st.describe();
  EXPECT_EQ(records, 1);
  EXPECT_EQ(mode_of(copy), 0600);
  EXPECT_TRUE(v.untouched());
  // Nothing is left of the private folders they were built in.
  std::vector<std::string> folders;
  if (DIR* d = opendir(sc.dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_type == DT_DIR && e->d_name[0] != '.' && std::string(e->d_name) != "victim")
        folders.push_back(e->d_name);
    closedir(d);
  }
  // folders[0] is evaluated only when the check fails, and then the vector has at least one
  // element.
  EXPECT_TRUE(folders.empty()) << folders[0];
}

TEST(SafeFiles, AnExportReplacesASymlinkNeverItsTargetAndKeepsAFilesMode) {
  qlogtest::Scenario sc;
  Victim v(sc);
  qlogtest::EnvVar local{"QLOG_SERVER", std::nullopt};
  qlogtest::write_contacts({rmtest::contact(1, "W1AW", "261220", 1200)});
  v.plant(sc.path("linked.adi"));
  put(sc.path("private.adi"), "old\n", 0600);
  Umask mask(022);
  for (const char* name : {"linked.adi", "private.adi"}) {
    SCOPED_TRACE(name);
    auto r = run_logadif({"export", sc.path(name)});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(is_link(sc.path(name)));
    EXPECT_NE(qlogtest::read_text(sc.path(name)).find("<CALL:4>W1AW"), std::string::npos);
  }
  EXPECT_EQ(mode_of(sc.path("private.adi")), 0600);
  // The linked name becomes a new file with 0666 & ~022 = 0644 and does not take over the 0600 of
  // the link's target. The plain file above keeps the 0600 it had.
  EXPECT_EQ(mode_of(sc.path("linked.adi")), 0644);
  EXPECT_TRUE(v.untouched());
}

TEST(SafeFiles, AReportToDiskReplacesASymlinkNeverItsTargetAndKeepsAFilesMode) {
  qlogtest::Scenario sc;
  Victim v(sc);
  v.plant(sc.path("LINKED.TXT"));
  put(sc.path("PRIVATE.TXT"), "old\n", 0600);
  for (const char* name : {"LINKED", "PRIVATE"}) {
    SCOPED_TRACE(name);
    // The answers are queued before the run, and report_open reads them: D for disk, then the name
    // without its extension. The file is looked for with .TXT added.
    sc.term.key(ks::chr('D')).type(name).key(ks::Enter);
    sc.run([&] {
      ASSERT_EQ(report::report_open(), 3);
      report::report_puts("a report line\n");
      report::report_close();
    });
    const std::string file = sc.path(std::string(name) + ".TXT");
    EXPECT_FALSE(is_link(file));
    EXPECT_EQ(qlogtest::read_text(file), "a report line\n\n");
  }
  EXPECT_EQ(mode_of(sc.path("PRIVATE.TXT")), 0600);
  EXPECT_TRUE(v.untouched());
}

TEST(SafeFiles, TheHelpScratchFileIsMadeNewAndPrivateAndNeverReadThroughASymlink) {
  qlogtest::Scenario sc;
  Victim v(sc);
  std::memcpy(help::helpfile().text, "help text\r\n\f", 12);
  v.plant(sc.path("txtedit.txt"));
  std::vector<std::string> said;
  for (int i = 0; i < 2; i++) {
    // Each checkpoint copies row 23 before the Enter behind it is read, so the message is caught
    // while it still stands on the screen.
    sc.term.then([&] { said.push_back(sc.term.text(23)); });
    sc.term.key(ks::Enter);
  }
  help::write_scratch("txtedit.txt", 12);
  ASSERT_FALSE(said.empty());
  // "File exists" is the system's text for EEXIST: the name was refused because the link already
  // holds it.
  EXPECT_NE(said[0].find("Cannot make txtedit.txt: File exists"), std::string::npos) << said[0];
  EXPECT_TRUE(v.untouched());
  EXPECT_EQ(help::read_scratch("txtedit.txt"), 0) << "read through the symlink";

  ASSERT_EQ(unlink(sc.path("txtedit.txt").c_str()), 0);
  Umask mask(0);
  // Filled again, so that the second write does not depend on what read_scratch left in the
  // buffer.
  std::memcpy(help::helpfile().text, "help text\r\n\f", 12);
  help::write_scratch("txtedit.txt", 12);
  EXPECT_EQ(mode_of(sc.path("txtedit.txt")), 0600);
  // Twelve bytes went in and ten come back: the carriage return and the form feed are not in the
  // file.
  EXPECT_EQ(sc.read_file("txtedit.txt"), "help text\n");
}
