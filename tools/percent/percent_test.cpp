/*
 * Checks Decode under both plus rules, with an embedded zero byte, a bare or truncated '%' and
 * non-hex digits. Then it checks form encoding, stable sorting of repeated keys, the empty query,
 * and a decode round trip.
 */
#include "tools/percent/percent.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PercentDecodeTest, DecodesEscapesAndRejectsBrokenOnes) {
  struct Case {
    std::string_view in;
    percent::Plus plus;
    std::optional<std::string> want;
  };
  // The zero-byte case builds its expected string with an explicit length, since a C string would
  // end at that byte.
  const std::vector<Case> cases = {
      {"a%20b%2Fc", percent::Plus::kLiteral, "a b/c"},
      {"%e2%82%AC", percent::Plus::kLiteral, "\xe2\x82\xac"},
      {"%00x", percent::Plus::kLiteral, std::string("\0x", 2)},
      {"a+b%2B", percent::Plus::kLiteral, "a+b+"},
      {"a+b%2B", percent::Plus::kSpace, "a b+"},
      {"", percent::Plus::kSpace, ""},
      {"%", percent::Plus::kLiteral, std::nullopt},
      {"ab%4", percent::Plus::kLiteral, std::nullopt},
      {"%zz", percent::Plus::kSpace, std::nullopt},
      {"%4g", percent::Plus::kLiteral, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percent::Decode(c.in, c.plus), c.want) << c.in;
}

TEST(PercentEncodeQueryTest, EncodesInFormStyleWithKeysInOrder) {
  EXPECT_EQ(percent::EncodeQueryComponent("a b+c/d~e_f.g-h%"), "a+b%2Bc%2Fd~e_f.g-h%25");
  EXPECT_EQ(percent::EncodeQueryComponent("\xe2\x82\xac"), "%E2%82%AC");
  // Stable: the two values of "type" keep their order, the keys come out sorted.
  EXPECT_EQ(percent::EncodeQuery({{"type", "plugin_sql"}, {"limit", "5"}, {"type", "a b"}, {"has_front_url", "false"}}),
            "has_front_url=false&limit=5&type=plugin_sql&type=a+b");
  EXPECT_EQ(percent::EncodeQuery({}), "");
  // A blank encodes to '+', so the round trip holds only when Decode reads '+' as a blank, hence
  // Plus::kSpace.
  for (const std::string text : {"", "x", "a b&c=d", "\x01\xff"}) {
    EXPECT_EQ(percent::Decode(percent::EncodeQueryComponent(text), percent::Plus::kSpace), text);
  }
}

}  // namespace
