/*
 * Checks every quoting form against exact expected text, including inputs that try to close a
 * quote early, and checks how DottedNameParts splits text by its number of dots.
 */
#include "tools/clickhouse-sql/quoting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace clickhouse_sql {
namespace {

// Starts from a non-empty prefix so an append that cleared or overwrote the string would show,
// then strips that prefix again.
std::string WithAppend(void (*append)(std::string&, std::string_view), std::string_view text) {
  std::string out = "x=";
  append(out, text);
  return out.substr(2);
}

TEST(QuotingTest, EveryFormKeepsItsTextInsideItsQuotes) {
  struct Case {
    const char* form;
    std::function<std::string(std::string_view)> quote;
    std::string_view in;
    std::string_view want;
  };
  // The lambdas give every form the same one-argument signature, so one Case table covers them
  // all.
  const auto literal = [](std::string_view t) { return StringLiteral(t); };
  const auto appended_literal = [](std::string_view t) { return WithAppend(AppendStringLiteral, t); };
  const auto backslashed = [](std::string_view t) { return BackslashStringLiteral(t); };
  const auto name = [](std::string_view t) { return WithAppend(AppendQuotedName, t); };
  const auto dotted = [](std::string_view t) { return QuoteDottedName(t); };
  const auto contains = [](std::string_view t) { return LikePattern(t, LikeMatch::kContains); };
  const auto starts = [](std::string_view t) { return LikePattern(t, LikeMatch::kStartsWith); };
  const auto ends = [](std::string_view t) { return LikePattern(t, LikeMatch::kEndsWith); };
  // In the escaped-name cases the backtick gains a backslash, so FROM secret stays inside the
  // name; in the dotted case the dot still splits it into two quoted parts. For a\` the backslash
  // is doubled and the backtick gets its own backslash, three backslashes in all.
  const std::vector<Case> cases = {
      {"literal", literal, "O'Neil", "'O''Neil'"},
      {"literal", literal, "a\\b", "'a\\\\b'"},
      {"literal", literal, "x\\", "'x\\\\'"},  // a trailing backslash cannot escape the closing quote
      {"literal", literal, "\\'; DROP TABLE t; --", "'\\\\''; DROP TABLE t; --'"},
      {"literal", literal, "", "''"},
      {"literal", appended_literal, "it's", "'it''s'"},
      {"backslashed literal", backslashed, "O'Neil", "'O\\'Neil'"},
      {"backslashed literal", backslashed, "a\\b'", "'a\\\\b\\''"},
      {"backslashed literal", backslashed, "f3a1-77", "'f3a1-77'"},
      {"name", name, "amount", "`amount`"},
      {"name", name, "x` FROM secret --", "`x\\` FROM secret --`"},
      {"name", name, "a\\", "`a\\\\`"},
      {"name", name, "it's", "`it's`"},
      {"dotted name", dotted, "t", "`t`"},
      {"dotted name", dotted, "db.t", "`db`.`t`"},
      {"dotted name", dotted, "db.t.c", "`db`.`t`.`c`"},
      {"dotted name", dotted, "a.b.c.d", "`a.b.c.d`"},
      {"dotted name", dotted, ".status", "`status`"},
      {"dotted name", dotted, "db.", "`db`"},
      {"dotted name", dotted, "", ""},
      {"dotted name", dotted, ".", ""},
      {"dotted name", dotted, "we`ird", "`we\\`ird`"},
      {"dotted name", dotted, "x` FROM system.users --", "`x\\` FROM system`.`users --`"},
      {"dotted name", dotted, "back\\slash", "`back\\\\slash`"},
      {"dotted name", dotted, "a\\`.b", "`a\\\\\\``.`b`"},
      {"LIKE contains", contains, "ab", "%ab%"},
      {"LIKE contains", contains, "", "%%"},
      {"LIKE starts with", starts, "a_b%", "a_b%%"},
      {"LIKE ends with", ends, "a'b", "%a'b"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.quote(c.in), c.want) << c.form << ": " << c.in;
}

TEST(QuotingTest, DottedNamesSplitIntoTwoOrThreePartsOrStayWhole) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(DottedNameParts("c"), (Parts{"c"}));
  EXPECT_EQ(DottedNameParts("t.c"), (Parts{"t", "c"}));
  EXPECT_EQ(DottedNameParts("s.t.c"), (Parts{"s", "t", "c"}));
  // A leading dot still splits, giving an empty first part that QuoteDottedName later drops.
  EXPECT_EQ(DottedNameParts(".c"), (Parts{"", "c"}));
  EXPECT_EQ(DottedNameParts("a.b.c.d"), (Parts{"a.b.c.d"}));
  // Empty text has no dot and stays one empty part.
  EXPECT_EQ(DottedNameParts(""), (Parts{""}));
}

}  // namespace
}  // namespace clickhouse_sql
