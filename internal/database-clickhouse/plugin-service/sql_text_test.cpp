#include "internal/database-clickhouse/plugin-service/sql_text.hpp"

#include <gtest/gtest.h>

namespace database_clickhouse::plugin_service {
namespace {

plugin_protocol::FieldValues Query(std::string sql, std::string table) {
  std::vector<plugin_protocol::FieldValue> out;
  if (!sql.empty()) out.push_back({.name = "sql", .value = sql, .multi_value = std::nullopt});
  if (!table.empty()) out.push_back({.name = "table", .value = table, .multi_value = std::nullopt});
  return out;
}

TEST(PrepareSqlTest, PrefersSqlThenTable) {
  struct Case {
    std::string sql, table, want;
  };
  const std::vector<Case> cases = {
      {"SELECT 1;;", "", "SELECT 1"},
      {"  SELECT 1 ; ", "", "SELECT 1 "},
      {"   ", "db.t", ""},
      {"", "db.t", "SELECT * FROM `db`.`t`"},
      {"", "t", "SELECT * FROM `t`"},
      {"", "a`b", "SELECT * FROM `a\\`b`"},
      {"", ".", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrepareSql(Query(c.sql, c.table)), c.want) << c.sql << "|" << c.table;
  }
  EXPECT_EQ(PrepareSql(std::nullopt), "");
}

TEST(PrepareSqlTest, FirstFieldOfANameWins) {
  plugin_protocol::FieldValues fields =
      std::vector<plugin_protocol::FieldValue>{{.name = "sql", .value = "SELECT 1", .multi_value = std::nullopt},
                                               {.name = "sql", .value = "SELECT 2", .multi_value = std::nullopt}};
  EXPECT_EQ(PrepareSql(fields), "SELECT 1");
}

TEST(SubqueryTest, WrapsWithAliasAndTrailingBlank) { EXPECT_EQ(Subquery("SELECT 1"), "(SELECT 1) t "); }

}  // namespace
}  // namespace database_clickhouse::plugin_service
