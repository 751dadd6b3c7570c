// Rendered statements run on the real server: they must parse and return the expected rows.
// Only SQL the old test server speaks is used here (no IS TRUE, ILIKE, FIRST/LAST, or WITH of
// a sub-query); those forms are covered as text.
#include <unistd.h>

#include <gtest/gtest.h>

#include "cache-connector/builder/aggregate.hpp"
#include "cache-connector/common/request_conversion.hpp"
#include "tests/support/clickhouse_http.hpp"
#include "tests/support/services.hpp"

namespace cache_connector::builder {
namespace {

using testsupport::ClickHouseHttpQuery;

// All tests share one database per suite. Its name carries the process id, so runs in parallel
// processes do not drop each other's tables.
class AggregateOnServer : public ::testing::Test {
 protected:
  // Without services, nothing is created and db_ stays empty, so TearDownTestSuite skips the drop
  // and SetUp skips each test. The data includes a region holding a quote and a backslash, and a
  // table and column whose names contain backticks, so that escaping is exercised.
  static void SetUpTestSuite() {
    if (!testsupport::LoadServices()) return;
    db_ = "builder_it_" + std::to_string(::getpid());
    const std::string statements[] = {
        "DROP DATABASE IF EXISTS " + db_,
        "CREATE DATABASE " + db_,
        "CREATE TABLE " + db_ +
            ".orders (customer_id UInt32, region String, status String, amount Float64, created Date, "
            "note Nullable(String)) ENGINE = Memory",
        "INSERT INTO " + db_ +
            ".orders VALUES (1, 'north', 'paid', 10, '2024-03-01', 'a'), (2, 'north', 'shipped', 5, '2024-03-02', "
            "NULL), (1, 'south', 'paid', 7, '2024-03-01', 'b'), (3, 'south', 'cancelled', 100, '2024-02-29', NULL), "
            "(2, 'O''Neil\\\\x', 'paid', 1.5, '2024-01-15', 'c')",
        "CREATE TABLE " + db_ + ".customers (cid UInt32, city String) ENGINE = Memory",
        "INSERT INTO " + db_ + ".customers VALUES (1, 'Rome'), (2, 'Oslo'), (3, 'Rome')",
        "CREATE TABLE " + db_ + ".`odd\\`name` (`col\\`x\\\\y` UInt8) ENGINE = Memory",
        "INSERT INTO " + db_ + ".`odd\\`name` VALUES (42)",
    };
    // ASSERT_TRUE returns from SetUpTestSuite at the first failing statement, and the statements
    // after it do not run.
    for (const auto& s : statements) {
      auto r = ClickHouseHttpQuery(s);
      ASSERT_TRUE(r.has_value()) << s << ": " << r.error().Message();
    }
  }
  static void TearDownTestSuite() {
    if (!db_.empty()) (void)ClickHouseHttpQuery("DROP DATABASE IF EXISTS " + db_);
  }
  void SetUp() override { REQUIRE_SERVICES(); }

  // Puts the test database in place of every string that starts with DB ("DB", "DB.orders").
  static std::string WithDb(std::string text) {
    // Replaces the quote plus DB, three characters, on each pass: "DB.orders" becomes
    // "builder_it_<pid>.orders". The inserted name does not start with DB, so the loop ends.
    for (std::size_t at; (at = text.find("\"DB")) != std::string::npos;) text.replace(at, 3, "\"" + db_);
    return text;
  }

  // Render and server errors are returned as text, so a failing EXPECT_EQ shows the reason and the
  // SQL. TabSeparatedRaw writes values unescaped, which is why O'Neil\x appears literally in the
  // expected rows.
  static std::string Rows(const Statement& statement) {
    auto sql = statement.ToSQL();
    if (!sql) return "render error: " + sql.error().Message();
    auto rows = ClickHouseHttpQuery(*sql + " FORMAT TabSeparatedRaw");
    return rows ? *rows : "server error: " + rows.error().Message() + " for " + *sql;
  }
  // A parse failure is recorded as a test failure and yields an empty group. BuildAggregate then
  // renders that group as the empty-group error text.
  static common::RuleGroup Rules(const std::string& json_text) {
    auto rules = common::RuleGroupFromJson(WithDb(json_text));
    EXPECT_TRUE(rules.has_value());
    return rules ? *rules : common::RuleGroup{};
  }
  static std::string Aggregate(const std::string& json_text) {
    return Rows(BuildAggregate("clickhouse", Rules(json_text)));
  }
  static std::string Count(const std::string& json_text) {
    return Rows(BuildAggregateCount("clickhouse", Rules(json_text)));
  }

  static inline std::string db_;
};

// Only paid or shipped rows are kept: north has 10+5 = 15 with an average of 7.5, south has 7, and
// O'Neil\x has 1.5. Direction 2 sorts them by amount from largest to smallest.
TEST_F(AggregateOnServer, GroupedQueryWithSortingPagingAndItsCount) {
  const std::string rules = R"([{
    "table_name": ["DB", "orders"],
    "column": [{"name": "region", "fun": "GROUP"}, {"name": "amount", "as": "total", "fun": "SUM"},
               {"name": "amount", "as": "avg_amount", "fun": "AVG"}],
    "group": ["region"],
    "filter": [{"name": "status", "action": "EQ", "value": "paid", "logical": "or"},
               {"name": "status", "action": "EQ", "value": "shipped"}],
    "sort": [{"name": "amount", "direction": 2}]
  }])";
  EXPECT_EQ(Aggregate(rules), "north\t15\t7.5\nsouth\t7\t7\nO'Neil\\x\t1.5\t1.5\n");
  EXPECT_EQ(Count(rules), "3\n");

  std::string paged = rules;
  // The paging keys are inserted before the final closing brace, inside the rule object.
  paged.insert(paged.rfind('}'), R"(, "limit": 1, "offset": 1)");
  EXPECT_EQ(Aggregate(paged), "south\t7\t7\n");
  EXPECT_EQ(Count(paged), "3\n");

  // An offset alone, and the largest limit with an offset, give every row after the offset.
  for (const char* paging : {R"(, "offset": 1)", R"(, "limit": 9223372036854775807, "offset": 1)"}) {
    std::string rest = rules;
    rest.insert(rest.rfind('}'), paging);
    EXPECT_EQ(Aggregate(rest), "south\t7\t7\nO'Neil\\x\t1.5\t1.5\n") << paging;
  }
}

TEST_F(AggregateOnServer, JoinedRulesGroupByTheJoinedTable) {
  // Customers are joined on cid = customer_id. Oslo, customer 2, has 5+1.5 = 6.5. Rome, customers
  // 1 and 3, has 10+7+100 = 117.
  EXPECT_EQ(Aggregate(R"([
    {"table_name": ["DB", "orders"], "column": [{"name": "amount", "as": "total", "fun": "SUM"}],
     "sort": [{"name": "amount", "direction": 1}]},
    {"table_name": ["DB", "customers"], "alias": "c", "join_type": "INNER", "foreign_key": ["cid"],
     "join_table": ["DB", "orders"], "join_column": ["customer_id"],
     "column": [{"name": "city", "fun": "GROUP"}], "group": ["city"]}
  ])"),
            "6.5\tOslo\n117\tRome\n");
}

TEST_F(AggregateOnServer, FiltersSelectTheExpectedRows) {
  struct Case {
    const char* filters;
    const char* count;
  };
  // Counts are over the five orders. IN ["a", null] matches note a plus the two null notes, giving
  // 3. In the last case the result is 3 because AND binds before OR: north (2 rows) or cancelled
  // with amount over 50 (1 row). Grouping left to right would give 1.
  const Case cases[] = {
      {R"([{"name": "status", "action": "NIN", "value": ["cancelled", null]}])", "4"},
      {R"([{"name": "status", "action": "NIN", "value": ["cancelled"]}])", "4"},
      {R"([{"name": "note", "action": "IN", "value": ["a", null]}])", "3"},
      {R"([{"name": "note", "action": "IN", "value": [null]}])", "2"},
      {R"([{"name": "note", "action": "NIN", "value": ["a"]}])", "4"},
      {R"([{"name": "note", "action": "NEQ", "value": "a"}])", "4"},
      {R"([{"name": "note", "action": "EQ", "value": null}])", "2"},
      {R"([{"name": "created", "action": "EQ", "value": "2024-03-01"}])", "2"},
      {R"([{"name": "created", "action": "GTE", "value": "2024-02-29"}])", "4"},
      {R"([{"name": "created", "table_name": "DB.orders", "action": "LT", "value": "2024-03-01"}])", "2"},
      {R"([{"name": "region", "action": "START_LIKE", "value": "nor"}])", "2"},
      {R"([{"name": "region", "action": "NEND_LIKE", "value": "th"}])", "1"},
      {R"([{"name": "amount", "action": "LIKE", "value": 1.5}])", "1"},
      {R"([{"name": "region", "action": "EQ", "value": "O'Neil\\x"}])", "1"},
      {R"([{"name": "amount", "action": "RANGE", "value": [5, 10]}])", "3"},
      {R"([{"name": "amount", "action": "NRANGE", "value": [5, 10]}])", "2"},
      {R"([{"name": "amount", "action": "GT", "value": 0.000001}])", "5"},
      {R"([{"name": "amount", "action": "GT", "value": 5e-324}])", "5"},  // a subnormal bound
      {R"([{"name": "region", "action": "IN", "value": ["north", "south"], "logical": "and"},
           {"child": [{"name": "status", "action": "EQ", "value": "paid", "logical": "or"},
                      {"name": "amount", "action": "GT", "value": 50}]}])",
       "3"},
      {R"([{"name": "region", "action": "EQ", "value": "north", "logical": "or"},
           {"name": "status", "action": "EQ", "value": "cancelled", "logical": "and"},
           {"name": "amount", "action": "GT", "value": 50}])",
       "3"},
  };
  // Each case's filter list is spliced into a rule that counts amount as n, so the single output
  // row is the number of matching orders.
  for (const auto& c : cases) {
    const std::string rules = std::string(R"([{"table_name": ["DB", "orders"],
        "column": [{"name": "amount", "as": "n", "fun": "COUNT"}], "filter": )") +
                              c.filters + "}]";
    EXPECT_EQ(Aggregate(rules), std::string(c.count) + "\n") << c.filters;
  }
}

// The distinct customer ids 1, 2 and 3 give 3. The median of 10, 5, 7, 100 and 1.5 is 7. The
// lowercase max is accepted.
TEST_F(AggregateOnServer, FunctionsSubQueriesAndOddNames) {
  EXPECT_EQ(Aggregate(R"([{"table_name": ["DB", "orders"], "alias": "o",
      "column": [{"name": "customer_id", "as": "customers", "fun": "COUNT_DISTINCT"},
                 {"name": "amount", "as": "med", "fun": "MEDIAN"}, {"name": "amount", "as": "low", "fun": "MIN"},
                 {"name": "amount", "as": "high", "fun": "max"}]}])"),
            "3\t7\t1.5\t100\n");
  // The sub-query yields 0 to 3, whose sum is 6.
  EXPECT_EQ(Aggregate(R"([{"from_query": "SELECT number AS x FROM system.numbers LIMIT 4", "alias": "q",
      "column": [{"name": "x", "as": "s", "fun": "SUM"}]}])"),
            "6\n");
  // Checks that names containing a backtick and a backslash are quoted correctly in FROM, the
  // output column and the IN filter, which matches only 42.
  EXPECT_EQ(Aggregate(R"([{"table_name": ["DB", "odd`name"], "column": [{"name": "col`x\\y", "as": "v"}],
      "filter": [{"name": "col`x\\y", "action": "IN", "value": [42, 7]}]}])"),
            "42\n");
}

}  // namespace
}  // namespace cache_connector::builder
