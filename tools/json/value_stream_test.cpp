/*
 * Tests json::ValueStream, which hands out one parsed value after another from a body. Next gives
 * an error, an empty result at the end, or a value whose Root serializes to compact text; ReadAll
 * gathers these for each case.
 */
#include <gtest/gtest.h>

#include "tools/json/input.hpp"

namespace json {
namespace {

// Compact texts of every value until the end, or the error that stopped the stream.
struct Read {
  std::vector<std::string> values;
  std::string error;
};

// Collects values until Next reports the end with an empty inner result, or fails; the 100-step
// guard turns a stream that never ends into a test failure rather than a hang.
Read ReadAll(std::string_view body) {
  Read out;
  ValueStream stream(body);
  for (int guard = 0; guard < 100; ++guard) {
    auto next = stream.Next();
    if (!next) {
      out.error = next.error().Message();
      return out;
    }
    if (!*next) return out;
    out.values.push_back((*next)->Root().Serialize());
  }
  ADD_FAILURE() << "the stream did not end";
  return out;
}

TEST(ValueStream, ReadsValuesOneAfterAnotherWhateverSeparatesThem) {
  struct Case {
    std::string body;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"", {}},
      {" \r\n\t ", {}},
      {R"([{"name":"a"}])", {R"([{"name":"a"}])"}},
      {"[1,2][3]", {"[1,2]", "[3]"}},
      {"[1]\n\n[\"x\", null]\r\n\t[true]  ", {"[1]", R"(["x",null])", "[true]"}},
      {"7 {\"k\":1} \"s\"", {"7", R"({"k":1})", R"("s")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Read r = ReadAll(c.body);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.values, c.values);
  }
}

// Values before the malformed one still come out, and the error offset counts from the start of
// the body, as in "[1] x" where x is byte 4.
TEST(ValueStream, StopsAtAMalformedValueAfterTheGoodOnes) {
  struct Case {
    std::string body;
    std::size_t good;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"[1] [2", 1, "unexpected EOF"},
      {"[1] x", 1, "invalid character 'x' at offset 4"},
      {"[1]] [2]", 1, "invalid character ']' at offset 3"},
      {"[1] [2] [tru", 2, "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Read r = ReadAll(c.body);
    EXPECT_EQ(r.values.size(), c.good);
    EXPECT_TRUE(r.error.starts_with(c.error_prefix)) << r.error;
  }
}

}  // namespace
}  // namespace json
