#include "tools/logging/stderr_line.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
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
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"))) << stamp;
}

}  // namespace
}  // namespace logging
