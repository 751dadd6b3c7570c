// What the HTTP link reads out of the server's own texts: the code an error answer starts with,
// and what the connection probe teaches about the server and the login.
#include <gtest/gtest.h>

#include "clickhouse-client/core/server_exception.hpp"
#include "clickhouse-client/http/error_code.hpp"
#include "clickhouse-client/http/server_state.hpp"

namespace clickhouse_client::http {
namespace {

TEST(LeadingErrorCode, ReadsTheCodeOfEveryServerVersionsErrorText) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> code;
  };
  const std::vector<Case> cases = {
      // 18.16, seen on the test server.
      {"Code: 164, e.displayText() = DB::Exception: Cannot override setting (max_block_size) in readonly mode, "
       "e.what() = DB::Exception",
       164},
      // Current servers (src/Common/Exception.cpp, getExceptionMessage).
      {"Code: 497. DB::Exception: reader: Not enough privileges. (ACCESS_DENIED) (version 24.3.1.1)", 497},
      {"Code: 452", 452},
      {"code: 164, lower case is not the server's", std::nullopt},
      {"Code: , no number", std::nullopt},
      {"Code: 12x. a number that runs into a word", std::nullopt},
      {"Code: 99999999999. wider than the server's codes", std::nullopt},
      {"  Code: 164. not at the start", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadingErrorCode(c.text), c.code) << c.text;
}

TEST(ServerErrorCode, FindsTheCodeOfEitherTransportAnywhereInTheChain) {
  const rt::Error native =
      rt::Error::Wrap(ServerError({.code = 452, .name = "DB::Exception", .message = "m"}), "start");
  const rt::Error http = rt::Error::Wrap(rt::Error::WithPayload(HttpErrorCode{164}, "Code: 164, ..."), "start");
  EXPECT_EQ(ServerErrorCode(native), 452);
  EXPECT_EQ(ServerErrorCode(http), 164);
  EXPECT_EQ(AsServerException(http), nullptr);  // an HTTP error stays a plain error
  EXPECT_EQ(ServerErrorCode(rt::Error::New("Code: 164, only in the text")), std::nullopt);
}

TEST(ServerState, LearnsFromTheProbeWhetherTheLoginMayChangeSettings) {
  struct Case {
    std::string answer;
    bool learnt;
    bool may_change;
    bool json_as_text;  // asked for on servers that have it, unless the login would refuse it
  };
  const std::vector<Case> cases = {
      {"18.16.1\tUTC\t1\n", true, false, false},
      {"18.16.1\tUTC\t0\n", true, true, false},
      {"25.3.2.39\tUTC\t1\n", true, false, false},
      {"25.3.2.39\tUTC\t0\n", true, true, true},
      {"24.3.1.1\tEurope/Berlin\t2\n", true, true, false},  // readonly = 2 allows settings
      {"25.3.2.39\tUTC\t\\N\n", true, true, true},          // no readonly level: the server's refusal tells
      {"25.3.2.39\tUTC\n", true, true, true},
      {"24.3.1.1\n", false, true, false},
      {"1\t2\t3\t4\n", false, true, false},
  };
  for (const auto& c : cases) {
    ServerState state;
    EXPECT_EQ(state.Learn(c.answer).has_value(), c.learnt) << c.answer;
    EXPECT_EQ(state.MayChangeSettings(), c.may_change) << c.answer;
    if (c.learnt) {
      EXPECT_EQ(state.Format().json_as_text, c.json_as_text) << c.answer;
    }
  }
}

}  // namespace
}  // namespace clickhouse_client::http
