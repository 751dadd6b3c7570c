/*
 * Tests ParseStat on synthetic stat lines, including odd command names and short or broken lines.
 * Then it reads this process and the machine for real and counts open descriptors exactly.
 */
#include "tools/procfs/procfs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace procfs {
namespace {

// Fields 3 to 44 of a stat line: field n holds n * 10, so a parse that is off by one shows.
std::string StatLine(std::string comm, std::size_t last_field = 44) {
  std::string line = "4242 (" + comm + ")";
  // Field 3 is the state S; field 14 becomes 140 and field 42 becomes 420.
  for (std::size_t n = 3; n <= last_field; ++n) line += " " + (n == 3 ? std::string("S") : std::to_string(n * 10));
  return line + "\n";
}

TEST(Procfs, ParsesTheStatFieldsAfterACommandNameWithBlanksAndParentheses) {
  // The empty name and "a) (b c" check that parsing starts after the last parenthesis.
  for (const std::string comm : {"worker", "a) (b c", ""}) {
    SCOPED_TRACE(comm);
    auto s = ParseStat(StatLine(comm));
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->utime_ticks, 140u);
    EXPECT_EQ(s->stime_ticks, 150u);
    EXPECT_EQ(s->num_threads, 200);
    EXPECT_EQ(s->start_ticks, 220u);
    EXPECT_EQ(s->vsize_bytes, 230u);
    EXPECT_EQ(s->rss_pages, 240);
    EXPECT_EQ(s->blkio_ticks, 420u);
  }
}

TEST(Procfs, AnOldShortStatLineHasNoBlockIoTimeAndABrokenOneIsAnError) {
  // Ending at field 30 leaves out field 42, so blkio_ticks stays 0.
  auto short_line = ParseStat(StatLine("old", 30));
  ASSERT_TRUE(short_line);
  EXPECT_EQ(short_line->blkio_ticks, 0u);
  // A line with no parenthesis, a line ending before field 22, and a non-numeric field 14 are each
  // errors.
  EXPECT_FALSE(ParseStat("4242 worker S 1 2 3"));
  EXPECT_FALSE(ParseStat(StatLine("x", 20)));
  std::string bad = StatLine("x");
  bad.replace(bad.find(" 140 "), 5, " 1x0 ");
  EXPECT_FALSE(ParseStat(bad));
}

TEST(Procfs, ReadsThisProcess) {
  // A second thread lives while the stat is read, so at least two threads are counted.
  std::jthread extra([] { ::usleep(100 * 1000); });
  auto s = ReadSelfStat();
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_GE(s->num_threads, 2);
  EXPECT_GT(s->vsize_bytes, 0u);
  EXPECT_GT(s->rss_pages, 0);
  auto by_pid = ReadStat(::getpid());
  ASSERT_TRUE(by_pid);
  EXPECT_EQ(by_pid->start_ticks, s->start_ticks);

  auto rss = ResidentBytes(::getpid());
  ASSERT_TRUE(rss);
  EXPECT_GT(*rss, 0u);
  auto total = MemTotalBytes();
  ASSERT_TRUE(total);
  EXPECT_GT(*total, *rss);
  auto boot = BootTimeSeconds();
  ASSERT_TRUE(boot);
  EXPECT_GT(*boot, 1'000'000'000u);
  EXPECT_LT(*boot, static_cast<std::uint64_t>(::time(nullptr)));
}

TEST(Procfs, CountsOpenDescriptorsExactly) {
  auto before = CountSelfOpenFds();
  ASSERT_TRUE(before);
  // These are opened between the two counts and closed only after the second count.
  const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  auto during = CountSelfOpenFds();
  ::close(a);
  ::close(b);
  ASSERT_TRUE(during);
  EXPECT_EQ(*during, *before + 2);
}

TEST(Procfs, AProcessThatDoesNotExistIsAnError) {
  EXPECT_TRUE(ProcessExists(::getpid()));
  // A pid taken to be absent; the error names its /proc path in decimal.
  auto missing = ProcessExists(0x3fffffff);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("/proc/1073741823"), std::string::npos);
  EXPECT_FALSE(ReadStat(0x3fffffff));
  EXPECT_FALSE(ReadFile("/proc/self/no-such-file"));
}

}  // namespace
}  // namespace procfs
