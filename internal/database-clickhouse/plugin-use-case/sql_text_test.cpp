/*
 * Checks the exact SQL text written by the preview and table-list builders. This covers how
 * negative and out-of-range limits and offsets are rendered, and how names and search text are
 * quoted.
 */
#include <gtest/gtest.h>

#include "internal/database-clickhouse/plugin-use-case/page_query.hpp"
#include "internal/database-clickhouse/plugin-use-case/table_list_query.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

TEST(PageQueryTest, WritesOnlyTheClausesThatApply) {
  using plugin_protocol::SortOrder;
  struct Case {
    std::string order_by;
    SortOrder sort;
    std::int64_t limit, offset;
    std::string want;
  };
  // A limit of 0, or -1 read as the largest number, gives INT64_MAX minus the offset, so 0 with
  // offset 5 writes 9223372036854775802. An offset of -1 gives LIMIT 0 OFFSET INT64_MAX. Any sort
  // value other than Desc writes ASC, and a backtick in the name is escaped so the whole text
  // stays one quoted name.
  const std::vector<Case> cases = {
      {"", SortOrder::Desc, 0, 0, "SELECT * FROM (q) t "},
      {"a", SortOrder::Desc, 10, 20, "SELECT * FROM (q) t  ORDER BY `a` DESC LIMIT 10 OFFSET 20"},
      {"a", SortOrder::Asc, 0, 5, "SELECT * FROM (q) t  ORDER BY `a` ASC LIMIT 9223372036854775802 OFFSET 5"},
      {"t.a", static_cast<SortOrder>(0), 3, 0, "SELECT * FROM (q) t  ORDER BY `t`.`a` ASC LIMIT 3"},
      {"", SortOrder::Asc, -1, 0, "SELECT * FROM (q) t  LIMIT 9223372036854775807"},
      {"a", SortOrder::Desc, -1, 10, "SELECT * FROM (q) t  ORDER BY `a` DESC LIMIT 9223372036854775797 OFFSET 10"},
      {"", SortOrder::Asc, 3, -1, "SELECT * FROM (q) t  LIMIT 0 OFFSET 9223372036854775807"},
      {"a` DESC, (SELECT 1) --", SortOrder::Asc, 0, 0, "SELECT * FROM (q) t  ORDER BY `a\\` DESC, (SELECT 1) --` ASC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageQuery("(q) t ", c.order_by, c.sort, c.limit, c.offset), c.want) << c.order_by;
  }
  EXPECT_EQ(CountQuery("(q) t "), "SELECT COUNT(*) FROM (q) t ");
}

TEST(TableListQueryTest, SearchIsAlwaysAQuotedValue) {
  EXPECT_EQ(SearchCondition(""), "");
  // The search is lowercased, with single quotes and backslashes doubled. _ and % pass through
  // into the ILIKE pattern unchanged.
  EXPECT_EQ(SearchCondition("Sales"), "(name ILIKE '%sales%')");
  EXPECT_EQ(SearchCondition("o'Brien\\x"), "(name ILIKE '%o''brien\\\\x%')");
  EXPECT_EQ(SearchCondition("a_b%"), "(name ILIKE '%a_b%%')");
  EXPECT_EQ(TableCountQuery(""),
            "SELECT COUNT(*) FROM system.tables WHERE database NOT IN ('system', 'INFORMATION_SCHEMA', "
            "'information_schema')");
  EXPECT_EQ(TableCountQuery("x"),
            "SELECT COUNT(*) FROM system.tables WHERE database NOT IN ('system', 'INFORMATION_SCHEMA', "
            "'information_schema') AND (name ILIKE '%x%')");
  // The second argument is the offset and the third is the limit.
  EXPECT_EQ(TableListQuery("", 20, 10),
            "SELECT database AS table_schema, table AS table_name, name AS column_name, type AS data_type FROM "
            "system.columns WHERE (database, table) IN (SELECT database, name FROM system.tables WHERE database NOT "
            "IN ('system', 'INFORMATION_SCHEMA', 'information_schema') ORDER BY database, name LIMIT 10 OFFSET 20) "
            "ORDER BY table_schema, table_name, column_name, data_type");
  // Negative values are written as signed numbers, and an INT64_MAX limit is cut to INT64_MAX
  // minus the offset.
  EXPECT_NE(TableListQuery("", -1, -2).find("LIMIT -2 OFFSET -1"), std::string::npos);
  EXPECT_NE(TableListQuery("", 10, INT64_MAX).find("LIMIT 9223372036854775797 OFFSET 10"), std::string::npos);
}

}  // namespace
}  // namespace database_clickhouse::plugin_use_case
