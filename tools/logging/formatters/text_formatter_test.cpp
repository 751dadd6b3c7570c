/*
 * Tests the text formatter and the quoting rule with tables of cases. The suite sets the process
 * time zone before any test runs, so the rendered time is known. Each formatter case builds a
 * record at the same moment and compares everything after the time pair. The quote cases cover
 * each escape form, printable non-ASCII kept as it is, and malformed UTF-8 written byte by byte.
 */
#include "tools/logging/formatters/text_formatter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tools/logging/formatters/quote.hpp"

namespace logging {
namespace {

using namespace std::chrono;

class TextFormatterTest : public ::testing::Test {
 protected:
  // Local time five and a half hours east of UTC, so a UTC rendering would show.
  static void SetUpTestSuite() {
    // In POSIX TZ syntax, XST-5:30 puts local time at UTC plus 5:30; tzset makes localtime_r use
    // it.
    setenv("TZ", "XST-5:30", 1);
    tzset();
  }
  // 14:04:56.789 UTC; in the zone above it renders as 19:34:56, with the milliseconds dropped.
  static system_clock::time_point Moment() { return sys_days{year{2024} / March / 5} + 14h + 4min + 56s + 789ms; }
};

TEST_F(TextFormatterTest, WritesTheKeysInOrderWithTheQuotingRule) {
  struct Case {
    const char* name;
    Level level;
    std::string message;
    Fields fields = {};
    std::string want_after_time;
  };
  // In the third case the fields are listed out of order on purpose, and byte order puts uppercase
  // names before lowercase ones. Its Datetime value 1709647496789 is Moment() in epoch
  // milliseconds.
  const Case cases[] = {
      {.name = "single word message stays bare",
       .level = Level::Info,
       .message = "hello",
       .want_after_time = " logLevel=info message=hello\n"},
      {.name = "line break is escaped inside quotes",
       .level = Level::Error,
       .message = "first\nsecond",
       .want_after_time = " logLevel=error message=\"first\\nsecond\"\n"},
      {.name = "empty message is left out; fields in byte order",
       .level = Level::Warning,
       .message = "",
       .fields = {{"b", "1"}, {"a", "x"}, {"A", "2"}, {"Datetime", "1709647496789"}},
       .want_after_time = " logLevel=warning A=2 Datetime=1709647496789 a=x b=1\n"},
      {.name = "fixed key names get the fields prefix",
       .level = Level::Debug,
       .message = "m",
       .fields = {{"time", "t"}, {"message", "x y"}, {"logLevel", "l"}, {"level", "v"}},
       .want_after_time = " logLevel=debug message=m fields.logLevel=l fields.message=\"x y\" fields.time=t level=v\n"},
      {.name = "safe characters bare, others quoted, empty bare",
       .level = Level::Trace,
       .message = "plugin-service registry success",
       .fields = {{"safe", "a-b.c_d/e@f^g+H9"}, {"eq", "a=b"}, {"comma", "x,y"}, {"empty", ""}},
       .want_after_time = " logLevel=trace message=\"plugin-service registry success\" comma=\"x,y\" empty= eq=\"a=b\""
                          " safe=a-b.c_d/e@f^g+H9\n"},
      {.name = "printable non-ASCII is kept but still quoted",
       .level = Level::Panic,
       .message = "Grüße",
       .fields = {{"user", "日本"}},
       .want_after_time = " logLevel=panic message=\"Grüße\" user=\"日本\"\n"},
      {.name = "fatal level name",
       .level = Level::Fatal,
       .message = "bye",
       .want_after_time = " logLevel=fatal message=bye\n"},
  };
  for (const Case& c : cases) {
    // The context is empty and only TextFormatter runs, so no context step adds traceId or
    // Datetime.
    Record record{.time = Moment(), .level = c.level, .message = c.message, .fields = c.fields, .context = {}};
    auto line = TextFormatter().Format(record);
    ASSERT_TRUE(line.has_value()) << c.name;
    // The time value contains a blank, so it is always quoted.
    EXPECT_EQ(*line, "time=\"2024-03-05 19:34:56\"" + c.want_after_time) << c.name;
  }
}

TEST(QuoteTest, EscapesLikeGoQuoting) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Raw strings hold the expected escapes literally. The overlong, surrogate and truncated inputs
  // each fall back to one \xNN per byte.
  const Case cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\there\r\n", R"("tab\there\r\n")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string("nul\0end", 7), R"("nul\x00end")"},
      {"del\x7f", R"("del\x7f")"},
      {"héllo 😀", "\"héllo 😀\""},
      {"nb\u00a0sp", R"("nb\u00a0sp")"},
      {"zero\u200bwidth", R"("zero\u200bwidth")"},
      {"c1\u0085", R"("c1\u0085")"},
      {"tag\U000E0001", R"("tag\U000e0001")"},
      {"bad\xff", R"("bad\xff")"},
      {"cut\xe6\x97", R"("cut\xe6\x97")"},
      {"overlong\xc0\xaf", R"("overlong\xc0\xaf")"},
      {"surrogate\xed\xa0\x80", R"("surrogate\xed\xa0\x80")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(QuoteTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_FALSE(NeedsQuoting(""));
  EXPECT_FALSE(NeedsQuoting("Az09-._/@^+"));
  // Each of these holds at least one byte outside the bare set, including the non-ASCII ä.
  for (const char* s : {"a b", "a=b", "a\"", "a:b", "ä", "a\n", "a,b", "a%"}) EXPECT_TRUE(NeedsQuoting(s)) << s;
}

}  // namespace
}  // namespace logging
