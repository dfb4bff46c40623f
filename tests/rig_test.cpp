// SPDX-License-Identifier: MIT
// The rigctld client: its reply parser, and the real client against a real
// rigctld, a port nobody listens on and a listener that never answers.
#include "platform/rig.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/rigctld.h"

namespace {

using platform::RigReading;

TEST(RigReply, PlainExtendedAndRefusedForms) {
  struct Case {
    const char* reply;
    bool complete;
    bool has_frequency;
    double hz;
    const char* mode;   // nullptr: no mode
  } cases[] = {
      {"14074000\nUSB\n2400\n", true, true, 14074000, "USB"},
      {"7040000.000000\r\nCWR\r\n500\r\n", true, true, 7040000, "CWR"},
      {"get_freq:\nFrequency: 14074000\nRPRT 0\nget_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n", true, true,
       14074000, "USB"},
      {"RPRT -11\nRPRT -11\n", true, false, 0, nullptr},
      {"RPRT -1\nPKTUSB\n3000\n", true, false, 0, "PKTUSB"},
      {"get_freq:\nRPRT -5\nget_mode:\nMode: FM\nPassband: 15000\nRPRT 0\n", true, false, 0, "FM"},
      // Answers that do not parse are left out.
      {"fourteen\nU S B\n2400\n", true, false, 0, nullptr},
      {"-5\nVERYLONGMODENAME1\n0\n", true, false, 0, nullptr},
      {"nan\nAM\n8000\n", true, false, 0, "AM"},
      // Cut off: what came whole is kept; a line without its end is not read.
      {"14074000\nUSB\n", false, true, 14074000, "USB"},
      {"14074000\nUS", false, true, 14074000, nullptr},
      {"1407", false, false, 0, nullptr},
      {"", false, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    RigReading r;
    bool complete = platform::parse_rig_reply(c.reply, strlen(c.reply), r);
    EXPECT_EQ(complete, c.complete) << c.reply;
    EXPECT_EQ(r.has_frequency, c.has_frequency) << c.reply;
    if (c.has_frequency) {
      EXPECT_EQ(r.hz, c.hz) << c.reply;
    }
    EXPECT_EQ(r.has_mode, c.mode != nullptr) << c.reply;
    if (c.mode) {
      EXPECT_STREQ(r.mode, c.mode) << c.reply;
    }
  }
}

TEST(RigReply, NeverReadsPastTheGivenLength) {
  // The buffer goes on with a line end the parser must not see.
  const char text[] = "14074000\nUSB\n2400\n";
  RigReading r;
  EXPECT_FALSE(platform::parse_rig_reply(text, strlen(text) - 1, r));
  EXPECT_TRUE(r.has_mode);
}

TEST(RealRig, ReadsTheDummyRadio) {
  if (!qlogtest::Rigctld::installed()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  qlogtest::Rigctld rig;
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.set(14074000, "USB", 2400));
  RigReading r;
  ASSERT_TRUE(platform::real_rig().read(rig.address().c_str(), r));
  EXPECT_TRUE(r.has_frequency);
  EXPECT_EQ(r.hz, 14074000);
  EXPECT_STREQ(r.mode, "USB");

  ASSERT_TRUE(rig.set(7030000, "CWR", 500));
  std::string by_name = "localhost:" + std::to_string(rig.port());
  ASSERT_TRUE(platform::real_rig().read(by_name.c_str(), r));
  EXPECT_EQ(r.hz, 7030000);
  EXPECT_STREQ(r.mode, "CWR");

  rig.stop();
  EXPECT_FALSE(platform::real_rig().read(rig.address().c_str(), r));
  EXPECT_FALSE(r.has_frequency);
}

// A loopback listener that accepts nothing by itself; its address in address.
void silent_listener(int& fd, std::string& address) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

TEST(RealRig, AListenerThatNeverAnswersIsNoAnswer) {
  int fd = -1;
  std::string address;
  ASSERT_NO_FATAL_FAILURE(silent_listener(fd, address));
  RigReading r;
  EXPECT_FALSE(platform::real_rig().read(address.c_str(), r));   // connected, then silence
  close(fd);
}

// A radio slower than the deadline: its reply is taken at the next read,
// while that read's own question goes unanswered in time.
TEST(RealRig, AReplyAfterTheDeadlineIsTakenAtTheNextRead) {
  int fd = -1;
  std::string address;
  ASSERT_NO_FATAL_FAILURE(silent_listener(fd, address));
  RigReading r;
  EXPECT_FALSE(platform::real_rig().read(address.c_str(), r));
  // The radio answers the first question now, after the deadline.
  int first = accept(fd, nullptr, nullptr);
  ASSERT_GE(first, 0);
  const char reply[] = "7030000\nCW\n500\n";
  ASSERT_EQ(write(first, reply, sizeof reply - 1), static_cast<ssize_t>(sizeof reply - 1));
  EXPECT_TRUE(platform::real_rig().read(address.c_str(), r));
  EXPECT_TRUE(r.has_frequency);
  EXPECT_EQ(r.hz, 7030000);
  EXPECT_STREQ(r.mode, "CW");
  close(first);
  close(fd);
}

TEST(RealRig, AddressesThatCannotBeUsed) {
  for (const char* address : {"", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:99999", "127.0.0.1:45x",
                              "[::1", "[::1]x", "no-such-host.invalid:4532"}) {
    RigReading r;
    EXPECT_FALSE(platform::real_rig().read(address, r)) << address;
  }
}

}  // namespace
