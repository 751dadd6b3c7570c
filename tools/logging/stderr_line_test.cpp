#include "tools/logging/stderr_line.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace logging {
namespace {

// Standard error pointed at a temporary file for the life of the object.
class CapturedStderr {
 public:
  CapturedStderr() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) { ::dup2(::fileno(file_), STDERR_FILENO); }
  ~CapturedStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string Text() const {
    std::string out(static_cast<std::size_t>(::lseek(::fileno(file_), 0, SEEK_END)), '\0');
    (void)::pread(::fileno(file_), out.data(), out.size(), 0);
    return out;
  }

 private:
  std::FILE* file_;
  int saved_;
};

TEST(StderrLineTest, WritesEachLineWithExactlyOneNewline) {
  struct Case {
    std::string line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", "\n"},
      {"\n", "\n"},
      {"log file maintenance failed", "log file maintenance failed\n"},
      {"already ended\n", "already ended\n"},
      {"two\nlines", "two\nlines\n"},
      {"ends in blank\n ", "ends in blank\n \n"},
      {"\xC3\xA9t\xC3\xA9\r", "\xC3\xA9t\xC3\xA9\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    std::string got;
    {
      CapturedStderr err;
      WriteStderrLine(c.line);
      got = err.Text();
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(StderrLineTest, StampIsLocalDateAndTimeFollowedByABlank) {
  const std::string stamp = LocalStamp();
  // "2006/01/02 15:04:05 ": a digit wherever the layout has 'd'. Checked by hand: std::regex
  // trips g++ 12's uninitialised-use warning at -O1, which CI's build treats as an error.
  constexpr std::string_view kLayout = "dddd/dd/dd dd:dd:dd ";
  ASSERT_EQ(stamp.size(), kLayout.size()) << stamp;
  for (std::size_t i = 0; i < kLayout.size(); ++i) {
    if (kLayout[i] == 'd') {
      EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
    } else {
      EXPECT_EQ(stamp[i], kLayout[i]) << stamp;
    }
  }
}

}  // namespace
}  // namespace logging
