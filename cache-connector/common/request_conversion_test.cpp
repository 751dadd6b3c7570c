/*
 * Tests the conversion from rule-group JSON to builder rules. It checks that absent optional
 * fields stay absent while present empty ones stay present, that every field is copied, that
 * filter trees keep their shape and JSON values, that keys match in any letter case, that empty
 * and null groups give no rules, and that wrongly typed values are rejected.
 */
#include "cache-connector/common/request_conversion.hpp"

#include <gtest/gtest.h>

namespace cache_connector::common {
namespace {

RuleGroup Convert(std::string_view json_text) {
  auto rules = RuleGroupFromJson(json_text);
  // A failed parse fails the test and returns an empty group, so the size ASSERTs that follow stop
  // the test.
  EXPECT_TRUE(rules.has_value()) << (rules ? "" : rules.error().Message());
  return rules ? *rules : RuleGroup{};
}

// In the second rule, join_column [] and join_type "" are present and limit 0 is present, while
// foreign_key null and offset null are absent. Because ForeignKey is absent, MakeJoin would join
// nothing for this rule.
TEST(RequestConversion, AbsentJoinFieldsStayAbsentAndEmptyOnesStayPresent) {
  const auto rules = Convert(R"([
    {"table_name": ["t"]},
    {"table_name": ["u"], "join_column": [], "foreign_key": null, "join_table": ["t"], "join_type": "",
     "limit": 0, "offset": null}
  ])");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_FALSE(rules[0].JoinColumn.has_value());
  EXPECT_FALSE(rules[0].JoinType.has_value());
  EXPECT_FALSE(rules[0].Limit.has_value());
  ASSERT_TRUE(rules[1].JoinColumn.has_value());
  EXPECT_TRUE(rules[1].JoinColumn->empty());
  EXPECT_FALSE(rules[1].ForeignKey.has_value());
  EXPECT_EQ(rules[1].JoinTable, std::vector<std::string>{"t"});
  EXPECT_EQ(rules[1].JoinType, std::optional<std::string>(""));
  EXPECT_EQ(rules[1].Limit, std::optional<std::int64_t>(0));
  EXPECT_FALSE(rules[1].Offset.has_value());
}

// A limit of -1 is copied unchanged. Direction 0 is not kOrderAscending, so it sorts descending.
TEST(RequestConversion, CopiesEveryFieldInOrder) {
  const auto rules = Convert(R"([{
    "table_name": ["shop", "orders"], "from_query": "select 1", "alias": "o",
    "with": [{"alias": "recent", "table_name": "shop.orders", "query": "q",
              "columns": [{"name": "id", "as": "order_id"}, {"name": "total", "as": "amount"}]}],
    "group": ["region"], "column": [{"name": "amount", "as": "total", "fun": "SUM"}],
    "sort": [{"name": "amount", "direction": 0}], "select": ["region", "total"], "limit": -1, "offset": 20
  }])");
  ASSERT_EQ(rules.size(), 1u);
  const Rule& r = rules[0];
  EXPECT_EQ(r.TableName, (std::vector<std::string>{"shop", "orders"}));
  EXPECT_EQ(r.FromQuery, "select 1");
  EXPECT_EQ(r.Alias, "o");
  ASSERT_EQ(r.With.size(), 1u);
  EXPECT_EQ(r.With[0].Alias, "recent");
  EXPECT_EQ(r.With[0].TableName, "shop.orders");
  EXPECT_EQ(r.With[0].Query, "q");
  ASSERT_EQ(r.With[0].Columns.size(), 2u);
  EXPECT_EQ(r.With[0].Columns[1].Name, "total");
  EXPECT_EQ(r.With[0].Columns[1].As, "amount");
  EXPECT_EQ(r.Group, std::vector<std::string>{"region"});
  ASSERT_EQ(r.Column.size(), 1u);
  EXPECT_EQ(r.Column[0].Fun, "SUM");
  EXPECT_EQ(r.Column[0].As, "total");
  ASSERT_EQ(r.Sort.size(), 1u);
  EXPECT_EQ(r.Sort[0].Direction, 0);
  EXPECT_EQ(r.Sort[0].AggFN, "");
  EXPECT_EQ(r.Select, (std::vector<std::string>{"region", "total"}));
  EXPECT_EQ(r.Limit, std::optional<std::int64_t>(-1));
  EXPECT_EQ(r.Offset, std::optional<std::int64_t>(20));
}

// JSON numbers arrive as doubles, so 1 becomes 1.0. The object value is kept here; only rendering
// it later fails.
TEST(RequestConversion, FilterTreesKeepTheirShapeAndValues) {
  const auto rules = Convert(R"([{"filter": [
    {"name": "a", "action": "IN", "value": [1, null, "x"], "logical": "or", "group_uid": "g1", "table_name": "s"},
    {"group_uid": "g2", "child": [
      {"group_uid": "g3", "child": [{"name": "deep", "action": "EQ", "value": {"k": true}}]}]}
  ]}])");
  ASSERT_EQ(rules.size(), 1u);
  const auto& f = rules[0].Filter;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Name, "a");
  EXPECT_EQ(f[0].TableName, "s");
  EXPECT_EQ(f[0].Logical, "or");
  EXPECT_EQ(f[0].GroupUid, "g1");
  EXPECT_EQ(f[0].Value, json::Value(json::Array{1.0, nullptr, "x"}));
  // Checks the decoded type itself, not just equality with 1.0.
  ASSERT_TRUE(f[0].Value.Get<json::Array>()->at(0).Is<double>());
  EXPECT_EQ(f[1].GroupUid, "g2");
  ASSERT_EQ(f[1].Child.size(), 1u);
  EXPECT_EQ(f[1].Child[0].GroupUid, "g3");
  ASSERT_EQ(f[1].Child[0].Child.size(), 1u);
  EXPECT_EQ(f[1].Child[0].Child[0].Name, "deep");
  EXPECT_TRUE(f[1].Child[0].Child[0].Value.Is<json::Object>());
}

// Mixed-case and upper-case keys fill the same fields as their lower-case forms.
TEST(RequestConversion, KeysMatchInAnyLetterCase) {
  const auto rules = Convert(R"([{"Table_Name": ["t"], "ALIAS": "x", "Join_Column": []}])");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].TableName, std::vector<std::string>{"t"});
  EXPECT_EQ(rules[0].Alias, "x");
  EXPECT_TRUE(rules[0].JoinColumn.has_value());
}

TEST(RequestConversion, EmptyAndNullGroupsConvertToEmptyLists) {
  EXPECT_TRUE(Convert("[]").empty());
  // A top-level null counts as an absent list and gives no rules.
  EXPECT_TRUE(Convert("null").empty());
}

// In turn: table_name is a string and not a list, limit is fractional, limit is a string,
// direction is a string, and the top level is an object and not a list.
TEST(RequestConversion, ValuesOfTheWrongTypeAreRejected) {
  for (const char* text : {R"([{"table_name": "t"}])", R"([{"limit": 1.5}])", R"([{"limit": "10"}])",
                           R"([{"sort": [{"name": "a", "direction": "asc"}]}])", R"({"table_name": ["t"]})"}) {
    EXPECT_FALSE(RuleGroupFromJson(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace cache_connector::common
