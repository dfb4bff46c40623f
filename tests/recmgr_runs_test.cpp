// SPDX-License-Identifier: MIT
// Runs of gets without the lock, which read rows ahead: the same records,
// order and statuses as gets one by one, and no change missed that this
// process made or that another station made a moment before.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/recmgr_fixture.h"

namespace rmtest {
namespace {

using qso::ContactRecord;
using RecmgrRuns = EngineTest;

// Enough records for several reads ahead of growing size; call signs with
// runs of duplicates so that key 2 orders by sequence too.
void fill(File& f, int n) {
  for (int i = 1; i <= n; i++) {
    std::string call = "K";  // appended: GCC 12 warns falsely on "K" + string
    call += std::to_string(i % 37);
    ContactRecord c = contact(i, call.c_str());
    ASSERT_EQ(f.insert(&c), 0);
  }
}

// Contact numbers and the final status of a walk: first (last) and then
// next (previous) until a status, with or without the lock.
std::vector<int> walk(File& f, int key, bool forward, bool lock) {
  int w = lock ? int(data::B_WAIT) : 0;
  ContactRecord r;
  std::vector<int> out;
  int s = f.get((forward ? data::B_GET_FIRST : data::B_GET_LAST) + w, &r, key);
  for (; s == 0; s = f.get((forward ? data::B_GET_NEXT : data::B_GET_PREV) + w, &r, key))
    out.push_back(int(r.contactno));
  out.push_back(-s);
  return out;
}

TEST_P(RecmgrRuns, SameRecordsOrderAndStatusesAsSingleGets) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  ASSERT_NO_FATAL_FAILURE(fill(f, 300));
  for (int key : {0, 2})
    for (bool forward : {true, false}) {
      std::vector<int> locked = walk(f, key, forward, true);
      ASSERT_EQ(locked.size(), 301u);
      EXPECT_EQ(locked.back(), -9);
      EXPECT_EQ(walk(f, key, forward, false), locked) << key << forward;
    }
  // Turning round in the middle of a run goes back over the same records.
  ContactRecord r;
  ASSERT_EQ(f.get(data::B_GET_FIRST, &r, 2), 0);
  std::vector<int> ahead;
  for (int i = 0; i < 100; i++) {
    ASSERT_EQ(f.get(data::B_GET_NEXT, &r, 2), 0);
    ahead.push_back(int(r.contactno));
  }
  for (int i = 98; i >= 0; i--) {
    ASSERT_EQ(f.get(data::B_GET_PREV, &r, 2), 0);
    EXPECT_EQ(int(r.contactno), ahead[size_t(i)]);
  }
}

TEST_P(RecmgrRuns, WritesOfThisProcessShowAtOnce) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File reader, writer;
  ASSERT_EQ(reader.open(path), 0);
  ASSERT_EQ(writer.open(path), 0);
  ASSERT_NO_FATAL_FAILURE(fill(writer, 40));
  ContactRecord r;
  ASSERT_EQ(reader.get(data::B_GET_FIRST, &r, 0), 0);
  for (int i = 0; i < 20; i++) ASSERT_EQ(reader.get(data::B_GET_NEXT, &r, 0), 0);
  ASSERT_EQ(int(r.contactno), 21);
  // Ahead of the reader: 22 deleted, 23 changed.
  for (int no : {22, 23}) {
    writer.set_key(&no, 4);
    ASSERT_EQ(writer.get(data::B_GET_EQUAL, &r, 0), 0);
    if (no == 22) {
      ASSERT_EQ(writer.remove(0), 0);
    } else {
      std::memcpy(r.comment1, "changed", 7);
      ASSERT_EQ(writer.update(&r, 0), 0);
    }
  }
  ASSERT_EQ(reader.get(data::B_GET_NEXT, &r, 0), 0);
  EXPECT_EQ(int(r.contactno), 23);
  EXPECT_EQ(std::string(r.comment1, 7), "changed");
}

TEST_P(RecmgrRuns, AnotherStationsChangeShowsAMomentLater) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  ASSERT_NO_FATAL_FAILURE(fill(f, 40));
  ContactRecord r;
  ASSERT_EQ(f.get(data::B_GET_FIRST, &r, 0), 0);
  for (int i = 0; i < 20; i++) ASSERT_EQ(f.get(data::B_GET_NEXT, &r, 0), 0);
  // Another station deletes the next record.
  pid_t pid = fork();
  if (pid == 0) {
    File other;  // the parent's open files are left alone
    ContactRecord o;
    int no = 22;
    other.set_key(&no, 4);
    bool ok = other.open(path) == 0 && other.get(data::B_GET_EQUAL, &o, 0) == 0 && other.remove(0) == 0;
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  usleep(200 * 1000);  // longer than rows read ahead are handed out
  ASSERT_EQ(f.get(data::B_GET_NEXT, &r, 0), 0);
  EXPECT_EQ(int(r.contactno), 23);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecmgrRuns, ::testing::ValuesIn(qlogtest::backends()), backend_name);

}  // namespace
}  // namespace rmtest
