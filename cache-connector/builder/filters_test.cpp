/*
 * Tests the filter builder from end to end. Each case is a JSON filter list that RuleGroupFromJson
 * turns into one rule, MakeFiltersDeep turns into a condition, and the ClickHouse dialect writes
 * as SQL text, which is then compared with the expected string. Condition folds parse failures and
 * rendering errors into its returned string, so a single EXPECT_EQ checks a written condition, an
 * empty result and an error alike. The tables cover how nodes link into AND-groups, every action
 * of a single node, casting calendar dates, the order left after null removal, and cast type names
 * taken from BuildOptions.
 */
#include "cache-connector/builder/filters.hpp"

#include <gtest/gtest.h>

#include "cache-connector/builder/dialect/clickhouse/clickhouse_dialect.hpp"
#include "cache-connector/common/request_conversion.hpp"

namespace cache_connector::builder {
namespace {

// The condition of a filter list given as JSON, as written in a WHERE clause; "" when it
// writes nothing.
std::string Condition(const std::string& filters_json) {
  // The filter list becomes the "filter" field of a group holding one rule, so at(0) is that rule.
  auto rules = common::RuleGroupFromJson(R"([{"filter": )" + filters_json + "}]");
  // A malformed test input returns text beginning "bad test input:", which matches no expected
  // condition, so the case fails and shows the parse error.
  if (!rules) return "bad test input: " + rules.error().Message();
  std::string out;
  // Default BuildOptions give the TEXT and DATE casts seen in the expected strings. An empty
  // OR-list writes nothing, which leaves out as "".
  auto s = dialect::clickhouse::AppendExpression(out, MakeFiltersDeep(rules->at(0).Filter, common::BuildOptions{}));
  // A rendering failure, such as an object value, comes back as "error: " plus the message, and
  // the error cases match that text.
  return s ? out : "error: " + s.error().Message();
}

// name is printed when a case fails; an empty condition means the list writes nothing.
struct ConditionCase {
  const char* name;
  const char* filters;
  const char* condition;
};

// Trace of the worked example: country's "and" joins it to the group, so both share one AND-group.
// The group's "or" starts a new group, which holds deleted. Inside the group, age's "or" separates
// it from vip. The result is (country AND (age OR vip)) OR (deleted IS NULL).
TEST(Filters, TreesBecomeConditions) {
  const ConditionCase cases[] = {
      {"worked example: AND binds tighter than OR, groups nest",
       R"([{"name": "country", "action": "EQ", "value": "DE", "logical": "and"},
           {"logical": "or", "child": [{"name": "age", "action": "GTE", "value": 18, "logical": "or"},
                                       {"name": "vip", "action": "EQ", "value": true}]},
           {"name": "deleted", "action": "EQ", "value": null}])",
       "(((`country` = 'DE') AND ((`age` >= 18) OR (`vip` IS TRUE))) OR (`deleted` IS NULL))"},
      {"or, and: a OR (b AND c)",
       R"([{"name": "a", "action": "EQ", "value": 1, "logical": "or"},
           {"name": "b", "action": "EQ", "value": 2, "logical": "and"}, {"name": "c", "action": "EQ", "value": 3}])",
       "((`a` = 1) OR ((`b` = 2) AND (`c` = 3)))"},
      {"the link belongs to the node before: (a AND b) OR c",
       R"([{"name": "a", "action": "EQ", "value": 1, "logical": "and"},
           {"name": "b", "action": "EQ", "value": 2, "logical": "or"}, {"name": "c", "action": "EQ", "value": 3}])",
       "(((`a` = 1) AND (`b` = 2)) OR (`c` = 3))"},
      {"a node without condition still passes on its own OR",
       R"([{"name": "a", "action": "EQ", "value": 1}, {"name": "x", "action": "BOGUS", "logical": "OR"},
           {"name": "b", "action": "EQ", "value": 2}])",
       "((`a` = 1) OR (`b` = 2))"},
      {"a skipped node's AND wins over the OR before it",
       R"([{"name": "a", "action": "EQ", "value": 1, "logical": "or"}, {"name": "x", "action": "eq", "logical": "and"},
           {"name": "b", "action": "EQ", "value": 2}])",
       "((`a` = 1) AND (`b` = 2))"},
      {"an empty group takes part in the linking",
       R"([{"name": "a", "action": "EQ", "value": 1, "logical": "or"}, {"logical": "and", "child": []},
           {"name": "b", "action": "EQ", "value": 2}])",
       "((`a` = 1) AND (`b` = 2))"},
      {"a group whose children yield nothing takes part too",
       R"([{"name": "a", "action": "EQ", "value": 1, "logical": "or"},
           {"logical": "and", "child": [{"name": "x", "action": "NOPE"}]}, {"name": "b", "action": "EQ", "value": 2}])",
       "((`a` = 1) OR (`b` = 2))"},
      {"nothing yields no condition", R"([{"name": "a", "action": "eq", "value": 1}, {"name": "b"}])", ""},
      {"qualified columns", R"([{"name": "status", "table_name": "db.sales", "action": "EQ", "value": "x"}])",
       "(`db`.`sales`.`status` = 'x')"},
      {"empty qualifier", R"([{"name": "status", "table_name": "", "action": "EQ", "value": "x"}])",
       "(`status` = 'x')"},
  };
  // Nodes that yield no condition (unknown action, lower-case "eq", no action, empty children) are
  // left out, but the cases pin down how their link words still affect their neighbours. A dotted
  // table_name is quoted part by part, and an empty one leaves the column unqualified.
  for (const auto& c : cases) EXPECT_EQ(Condition(c.filters), c.condition) << c.name;
}

// EQ with null or a boolean uses IS forms. NEQ appends OR IS NULL, so rows whose column is null
// also match. NEQ keeps a null inside its list, but IN and NIN remove it. IN then adds OR IS NULL,
// while NIN with a removed null drops that term. RANGE needs exactly two members; any other shape
// yields nothing. Nested arrays count only when non-empty and free of nulls. LIKE values are not
// escaped for % or _, only for quotes and backslashes. An unknown action, or one differing in case
// or whitespace, yields nothing.
TEST(Filters, EveryActionOfOneNode) {
  struct Case {
    const char* action;
    const char* value;
    const char* condition;
  };
  const Case cases[] = {
      {"EQ", "1.5", "(`c` = 1.5)"},
      {"EQ", R"("x")", "(`c` = 'x')"},
      {"EQ", "false", "(`c` IS FALSE)"},
      {"EQ", "true", "(`c` IS TRUE)"},
      {"EQ", "[1, 2]", "(`c` IN (1, 2))"},
      {"EQ", "null", "(`c` IS NULL)"},
      {"NEQ", R"("x")", "((`c` != 'x') OR (`c` IS NULL))"},
      {"NEQ", "null", "(`c` IS NOT NULL)"},
      {"NEQ", "true", "((`c` IS NOT TRUE) OR (`c` IS NULL))"},
      {"NEQ", "false", "((`c` IS NOT FALSE) OR (`c` IS NULL))"},
      {"NEQ", "[1, null]", "((`c` NOT IN (1, NULL)) OR (`c` IS NULL))"},
      {"GT", "5", "(`c` > 5)"},
      {"GTE", "100000000", "(`c` >= 100000000)"},
      {"LT", "0.001", "(`c` < 0.001)"},
      {"LTE", "-2", "(`c` <= -2)"},
      {"GT", "null", "(`c` > NULL)"},
      {"GT", "[1, 2]", "(`c` > (1, 2))"},
      {"RANGE", "[1, 5]", "((`c` >= 1) AND (`c` <= 5))"},
      {"DATE_RANGE", R"(["2024-01-01", "2024-12-31"])", "((`c` >= '2024-01-01') AND (`c` <= '2024-12-31'))"},
      {"RANGE", "[1]", ""},
      {"RANGE", "[1, 2, 3]", ""},
      {"RANGE", "5", ""},
      {"NRANGE", "[1, 5]", "((`c` < 1) OR (`c` > 5))"},
      {"NDATE_RANGE", R"(["2024-01-01", "2024-12-31"])", "((`c` < '2024-01-01') OR (`c` > '2024-12-31'))"},
      {"IN", R"(["a", null, "b"])", "((`c` IN ('a', 'b')) OR (`c` IS NULL))"},
      {"IN", "[1, null, 2, 3]", "((`c` IN (1, 3, 2)) OR (`c` IS NULL))"},
      {"IN", "[null, 1, null, 2]", "((`c` IN (2, 1)) OR (`c` IS NULL))"},
      {"IN", "[null]", "(`c` IS NULL)"},
      {"IN", "[null, null]", "(`c` IS NULL)"},
      {"IN", "[]", "(`c` IN ())"},
      {"IN", "[[]]", ""},
      {"IN", "[1, [2, null]]", ""},
      {"IN", "[1, [2, 3]]", "(`c` IN (1, (2, 3)))"},
      {"IN", R"("x")", "(`c` IN ('x'))"},
      {"IN", "null", "(`c` IS NULL)"},
      {"NIN", R"(["a", null])", "(`c` NOT IN ('a'))"},
      {"NIN", "[null]", "(`c` IS NOT NULL)"},
      {"NIN", "[1, 2]", "((`c` NOT IN (1, 2)) OR (`c` IS NULL))"},
      {"NIN", "3", "((`c` NOT IN (3)) OR (`c` IS NULL))"},
      {"NIN", "null", "(`c` IS NOT NULL)"},
      {"NIN", "[[]]", ""},
      {"LIKE", R"("ab")", "(CAST(`c` AS TEXT) LIKE '%ab%')"},
      {"NLIKE", R"("ab")", "(CAST(`c` AS TEXT) NOT LIKE '%ab%')"},
      {"LIKE_I", R"("ab")", "(CAST(`c` AS TEXT) ILIKE '%ab%')"},
      {"NLIKE_I", R"("ab")", "(CAST(`c` AS TEXT) NOT ILIKE '%ab%')"},
      {"START_LIKE", R"("ab'c")", "(CAST(`c` AS TEXT) LIKE 'ab''c%')"},
      {"NSTART_LIKE", R"("a\\b")", "(CAST(`c` AS TEXT) NOT LIKE 'a\\\\b%')"},
      {"START_LIKE_I", R"("ab")", "(CAST(`c` AS TEXT) ILIKE 'ab%')"},
      {"NSTART_LIKE_I", R"("ab")", "(CAST(`c` AS TEXT) NOT ILIKE 'ab%')"},
      {"END_LIKE", R"("a_b%")", "(CAST(`c` AS TEXT) LIKE '%a_b%')"},
      {"NEND_LIKE", R"("ab")", "(CAST(`c` AS TEXT) NOT LIKE '%ab')"},
      {"END_LIKE_I", R"("ab")", "(CAST(`c` AS TEXT) ILIKE '%ab')"},
      {"NEND_LIKE_I", R"("ab")", "(CAST(`c` AS TEXT) NOT ILIKE '%ab')"},
      {"LIKE", "1000000", "(CAST(`c` AS TEXT) LIKE '%1e+06%')"},
      {"LIKE", "123456", "(CAST(`c` AS TEXT) LIKE '%123456%')"},
      {"LIKE", "2.5", "(CAST(`c` AS TEXT) LIKE '%2.5%')"},
      {"LIKE", "0.0001", "(CAST(`c` AS TEXT) LIKE '%0.0001%')"},
      {"LIKE", "0.000015", "(CAST(`c` AS TEXT) LIKE '%1.5e-05%')"},
      {"LIKE", "-12345678", "(CAST(`c` AS TEXT) LIKE '%-1.2345678e+07%')"},
      {"LIKE", "true", "(CAST(`c` AS TEXT) LIKE '%true%')"},
      {"LIKE", "null", "(CAST(`c` AS TEXT) LIKE '%%')"},
      // A date-like pattern compares the column's text, so the column is not made a date.
      {"START_LIKE", R"("2024-03-01")", "(CAST(`c` AS TEXT) LIKE '2024-03-01%')"},
      {"LIKE", "[1]", "error: a LIKE filter needs a single value, not an array"},
      {"LIKE", R"({"a": 1})", "error: a LIKE filter needs a single value, not an object"},
      {"EQ", R"({"a": 1})", "error: cannot write an object value as an SQL literal"},
      {"IN", R"([1, {"a": 1}])", "error: cannot write an object value as an SQL literal"},
      {"IN", R"({"a": 1})", "error: cannot write an object value as an SQL literal"},
      {"eq", "1", ""},
      {"EQ ", "1", ""},
      {"CONTAINS", "1", ""},
  };
  // Each case becomes a one-node list on column c, with the value pasted in as raw JSON.
  for (const auto& c : cases) {
    const std::string filters =
        std::string(R"([{"name": "c", "action": ")") + c.action + R"(", "value": )" + c.value + "}]";
    // Printing action and value names the failing row, since the actions repeat.
    EXPECT_EQ(Condition(filters), c.condition) << c.action << " " << c.value;
  }
}

// Only a string that is exactly YYYY-MM-DD and names a real day casts the column to DateType.
// 2000-02-29 counts because 2000 is divisible by 400; 1900-02-29 does not because 1900 is
// divisible by 100 but not by 400. Other strings, and the number 20240101, are compared as
// written.
TEST(Filters, CalendarDatesCastTheColumn) {
  struct Case {
    const char* value;
    const char* condition;
  };
  const Case cases[] = {
      {R"("2024-03-01")", "(CAST(`created` AS DATE) = '2024-03-01')"},
      {R"("2024-02-29")", "(CAST(`created` AS DATE) = '2024-02-29')"},
      {R"("2000-02-29")", "(CAST(`created` AS DATE) = '2000-02-29')"},
      {R"("2023-02-29")", "(`created` = '2023-02-29')"},
      {R"("1900-02-29")", "(`created` = '1900-02-29')"},
      {R"("2024-02-30")", "(`created` = '2024-02-30')"},
      {R"("2024-04-31")", "(`created` = '2024-04-31')"},
      {R"("2024-13-01")", "(`created` = '2024-13-01')"},
      {R"("2024-00-10")", "(`created` = '2024-00-10')"},
      {R"("2024-01-00")", "(`created` = '2024-01-00')"},
      {R"("2024-1-01")", "(`created` = '2024-1-01')"},
      {R"(" 2024-01-01")", "(`created` = ' 2024-01-01')"},
      {R"("2024-01-01T00:00:00")", "(`created` = '2024-01-01T00:00:00')"},
      {R"("+024-01-01")", "(`created` = '+024-01-01')"},
      {"20240101", "(`created` = 20240101)"},
  };
  // The expected text shows the uncast column whenever IsValueDate rejects the string.
  for (const auto& c : cases) {
    EXPECT_EQ(Condition(std::string(R"([{"name": "created", "action": "EQ", "value": )") + c.value + "}]"),
              c.condition);
  }
  // Any action but the LIKE family compares as a date.
  EXPECT_EQ(Condition(R"([{"name": "d", "action": "IN", "value": "2024-03-01"}])"),
            "(CAST(`d` AS DATE) IN ('2024-03-01'))");
  // A GT comparison with a date string casts in the same way as EQ and IN.
  EXPECT_EQ(Condition(R"([{"name": "d", "action": "GT", "value": "2024-03-01"}])"),
            "(CAST(`d` AS DATE) > '2024-03-01')");
}

// Trace for [1, null, 2, 3]: the null at index 1 takes the last member, 3, and the array shrinks
// to [1, 3, 2]. For [null, a, null, b, c], index 0 takes c, giving [c, a, null, b], then index 2
// takes b, giving [c, a, b].
TEST(Filters, NullRemovalMovesTheLastMemberIntoTheGap) {
  auto f = FilterNull(json::Array{1.0, nullptr, 2.0, 3.0});
  EXPECT_TRUE(f.had_nulls);
  EXPECT_TRUE(f.usable);
  EXPECT_EQ(f.members, (json::Array{1.0, 3.0, 2.0}));

  f = FilterNull(json::Array{nullptr, "a", nullptr, "b", "c"});
  EXPECT_EQ(f.members, (json::Array{"c", "a", "b"}));

  // An empty nested array has no nulls but is not usable, so the whole list is marked unusable.
  f = FilterNull(json::Array{"a", json::Array{}});
  EXPECT_FALSE(f.had_nulls);
  EXPECT_FALSE(f.usable);
}

// TextType and DateType replace the default casts. An empty ParseDateExpr asks for no special
// date-time handling.
TEST(Filters, CastTypesComeFromTheOptions) {
  auto rules = common::RuleGroupFromJson(
      R"([{"filter": [{"name": "d", "action": "EQ", "value": "2024-01-02", "logical": "or"},
                      {"name": "s", "action": "LIKE", "value": "x"}]}])");
  ASSERT_TRUE(rules.has_value());
  std::string out;
  ASSERT_TRUE(dialect::clickhouse::AppendExpression(
      out, MakeFiltersDeep(rules->at(0).Filter,
                           common::BuildOptions{.TextType = "String", .DateType = "Date32", .ParseDateExpr = ""})));
  // Both casts carry the option names, and the d node's "or" places the two nodes in separate
  // AND-groups.
  EXPECT_EQ(out, "((CAST(`d` AS Date32) = '2024-01-02') OR (CAST(`s` AS String) LIKE '%x%'))");
}

}  // namespace
}  // namespace cache_connector::builder
