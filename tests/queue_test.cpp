// SPDX-License-Identifier: MIT
// The listener's durable queue: what is appended comes back in order after
// a reopen, a write cut short ends it there, one listener holds it, and an
// empty queue leaves no file.
#include "programs/logadif/queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

using logadif::ContactQueue;
using logadif::QueuedContact;

std::vector<std::string> texts(const ContactQueue& q) {
  std::vector<std::string> out;
  std::string error;
  for (size_t i = 0; i < q.size(); ++i) {
    QueuedContact c;
    EXPECT_TRUE(q.at(i, c, error)) << error;
    out.push_back(std::to_string(c.tag) + ":" + c.text);
  }
  return out;
}

TEST(ContactQueue, KeepsWhatWaitsAcrossAReopenAndEndsAtATornWrite) {
  qlogtest::Scenario sc;
  const std::string path = sc.path("q");
  std::string error;
  {
    ContactQueue q;
    ASSERT_TRUE(q.open(path, error)) << error;
    ASSERT_TRUE(q.append({{12, "<call:4>W1AW<eor>"}, {5, "<call:5>K1ABC<eor>"}, {12, ""}}, error)) << error;
    ASSERT_TRUE(q.written(1, error)) << error;
    // A second listener in the folder is refused while this one holds it.
    ContactQueue other;
    EXPECT_FALSE(other.open(path, error));
    EXPECT_NE(error.find("in use by another logadif listen"), std::string::npos) << error;
  }
  ASSERT_TRUE(sc.exists("q")) << "a queue with contacts stays";
  // A crash in the middle of an append: a length and half a text.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const char torn[] = "\x40\0\0\0\x0c\0\0\0\0\0\0\0<call:";
  ASSERT_EQ(write(fd, torn, sizeof torn - 1), static_cast<ssize_t>(sizeof torn - 1));
  close(fd);
  {
    ContactQueue q;
    ASSERT_TRUE(q.open(path, error)) << error;
    EXPECT_EQ(texts(q), (std::vector<std::string>{"5:<call:5>K1ABC<eor>", "12:"}));
    ASSERT_TRUE(q.append({{12, "<call:5>G3XYZ<eor>"}}, error)) << error;
    EXPECT_EQ(texts(q).back(), "12:<call:5>G3XYZ<eor>");
    ASSERT_TRUE(q.written(3, error)) << error;
    EXPECT_EQ(q.size(), 0u);
  }
  EXPECT_FALSE(sc.exists("q")) << "an empty queue leaves no file";
  // A file that is no queue is never taken for one, nor changed.
  {
    int f = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(f, "SQLite format 3\0", 16), 16);
    close(f);
    ContactQueue q;
    EXPECT_FALSE(q.open(path, error));
    EXPECT_NE(error.find("is not a queue"), std::string::npos) << error;
  }
  EXPECT_TRUE(sc.exists("q"));
}

}  // namespace
