/*
 * Checks the ClickHouse aggregate builder by exact output. Each case parses a JSON rule group,
 * renders BuildAggregate or BuildAggregateCount, and compares the SQL against a fixed string; on
 * failure it compares the error text, prefixed with "error: ". In every expected statement, the
 * outer SELECT reads from the inner query aliased `t1`. The cases fix how rules merge, how names
 * are split and quoted, when joins and filters appear, and which message each failure gives.
 * GetPath is also checked on its own through the dialect's expression writer.
 */
#include "cache-connector/builder/aggregate.hpp"

#include <gtest/gtest.h>

#include "cache-connector/builder/column_paths.hpp"
#include "cache-connector/builder/dialect/clickhouse/clickhouse_dialect.hpp"
#include "cache-connector/common/request_conversion.hpp"

namespace cache_connector::builder {
namespace {

// A JSON parse failure is recorded as a test failure and an empty group is returned instead. That
// group then renders the empty-group error, so the case fails visibly rather than crashing.
common::RuleGroup Rules(std::string_view json_text) {
  auto rules = common::RuleGroupFromJson(json_text);
  EXPECT_TRUE(rules.has_value()) << (rules ? "" : rules.error().Message());
  return rules ? *rules : common::RuleGroup{};
}

// Folds success and failure into one string so a single EXPECT_EQ can compare either outcome.
std::string Text(const Statement& statement) {
  auto sql = statement.ToSQL();
  return sql ? *sql : "error: " + sql.error().Message();
}

std::string Aggregate(std::string_view json_text) { return Text(BuildAggregate("clickhouse", Rules(json_text))); }
std::string Count(std::string_view json_text) { return Text(BuildAggregateCount("clickhouse", Rules(json_text))); }

// One rule with two status filters joined by or, a sort on amount with direction 2, limit 10,
// offset 20 and one WITH entry.
constexpr const char* kOrdersGroup = R"([{
  "table_name": ["shop", "orders"],
  "column": [{"name": "region", "fun": "GROUP"}, {"name": "amount", "as": "total", "fun": "SUM"},
             {"name": "amount", "as": "avg_amount", "fun": "AVG"}],
  "group": ["region"],
  "filter": [{"name": "status", "action": "EQ", "value": "paid", "logical": "or"},
             {"name": "status", "action": "EQ", "value": "shipped"}],
  "sort": [{"name": "amount", "direction": 2}],
  "limit": 10, "offset": 20,
  "with": [{"alias": "recent", "table_name": "shop.orders_2024"}]
}])";

// Shared by the aggregate and count expectations. Columns are qualified by the table path
// shop.orders, while the filters have no table_name and stay unqualified.
constexpr const char* kOrdersInner =
    "SELECT `shop`.`orders`.`region`, SUM(`shop`.`orders`.`amount`) AS `total`, AVG(`shop`.`orders`.`amount`) AS "
    "`avg_amount` FROM `shop`.`orders` WHERE ((`status` = 'paid') OR (`status` = 'shipped')) GROUP BY "
    "`shop`.`orders`.`region`";

// The outer list names each column by its alias, or else by its name. The sort key amount matches
// the first column named amount, whose alias is total, so it sorts by `total`; direction 2 gives
// DESC. The count keeps WITH and the inner query but drops ORDER BY, LIMIT and OFFSET.
TEST(Aggregate, WorkedExampleRendersTheAggregateAndTheCount) {
  EXPECT_EQ(Aggregate(kOrdersGroup), std::string("WITH recent AS (SELECT * FROM `shop`.`orders_2024`) SELECT `region`, "
                                                 "`total`, `avg_amount` FROM (") +
                                         kOrdersInner + ") AS `t1` ORDER BY `total` DESC LIMIT 10 OFFSET 20");
  EXPECT_EQ(Count(kOrdersGroup),
            std::string("WITH recent AS (SELECT * FROM `shop`.`orders_2024`) SELECT COUNT(*) FROM (") + kOrdersInner +
                ") AS `t1`");
}

// The second rule joins through its alias c: foreign_key is qualified by c and join_column by the
// join_table path. Its column is written through the alias, but GROUP BY uses the table path
// `shop`.`customers`. The first rule's SUM column gets no GROUP BY of its own.
TEST(Aggregate, WorkedJoinExample) {
  EXPECT_EQ(Aggregate(R"([
    {"table_name": ["shop", "orders"], "column": [{"name": "amount", "as": "total", "fun": "SUM"}]},
    {"table_name": ["shop", "customers"], "alias": "c", "join_type": "INNER", "foreign_key": ["id"],
     "join_table": ["shop", "orders"], "join_column": ["customer_id"],
     "column": [{"name": "city", "fun": "GROUP"}], "group": ["city"]}
  ])"),
            "SELECT `total`, `city` FROM (SELECT SUM(`shop`.`orders`.`amount`) AS `total`, `c`.`city` FROM "
            "`shop`.`orders` INNER JOIN `shop`.`customers` AS `c` ON (`c`.`id` = `shop`.`orders`.`customer_id`) "
            "GROUP BY `shop`.`customers`.`city`) AS `t1`");
}

// name labels a failing case. sql holds the expected SQL, or the expected message in the error
// test.
struct SqlCase {
  const char* name;
  const char* rules;
  const char* sql;
};

// The last rule's limit replaces earlier ones, and a limit of zero removes it. An offset with no
// limit gets a limit of INT64_MAX minus the offset: 9223372036854775807 - 3 = 9223372036854775804.
// A limit that would pass the signed range with its offset is cut the same way, so the maximum
// limit with offset 10 becomes 9223372036854775797. Only direction 1 gives ASC; 0, 2 and -1 all
// give DESC.
TEST(Aggregate, StatementAssembly) {
  const SqlCase cases[] = {
      {"no columns and no select", R"([{"table_name": ["t"]}])", "SELECT * FROM (SELECT * FROM `t`) AS `t1`"},
      {"select of a later rule replaces the column list",
       R"([{"table_name": ["t"], "column": [{"name": "a"}, {"name": "b", "as": "bb"}]},
           {"table_name": ["u"], "select": ["region"]}])",
       "SELECT `region` FROM (SELECT `t`.`a`, `t`.`b` AS `bb` FROM `t`) AS `t1`"},
      {"select texts are dotted names", R"([{"table_name": ["t"], "select": ["t.a", "x.y.z", "a.b.c.d"]}])",
       "SELECT `t`.`a`, `x`.`y`.`z`, `a.b.c.d` FROM (SELECT * FROM `t`) AS `t1`"},
      {"the last limit wins", R"([{"table_name": ["t"], "limit": 5}, {"table_name": ["u"], "limit": 7}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1` LIMIT 7"},
      {"a later limit of 0 removes it", R"([{"table_name": ["t"], "limit": 5}, {"table_name": ["u"], "limit": 0}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1`"},
      {"limit 0 and offset 0 write nothing", R"([{"table_name": ["t"], "limit": 0, "offset": 0}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1`"},
      {"negative limit", R"([{"table_name": ["t"], "limit": -1}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1` LIMIT -1"},
      {"offset without limit: old servers parse no OFFSET alone",
       R"([{"table_name": ["t"], "offset": 3}, {"table_name": ["u"]}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1` LIMIT 9223372036854775804 OFFSET 3"},
      {"limit and offset never add up past the signed range",
       R"([{"table_name": ["t"], "limit": 9223372036854775807, "offset": 10}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1` LIMIT 9223372036854775797 OFFSET 10"},
      {"negative numbers keep their sign", R"([{"table_name": ["t"], "limit": -1, "offset": 2}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1` LIMIT -1 OFFSET 2"},
      {"directions: 1 ascends, 0 and 2 descend",
       R"([{"table_name": ["t"], "sort": [{"name": "a", "direction": 1}, {"name": "b", "direction": 0},
                                          {"name": "c", "direction": 2}, {"name": "d", "direction": -1}]}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1` ORDER BY `a` ASC, `b` DESC, `c` DESC, `d` DESC"},
      {"a sort key matching no column is a dotted name",
       R"([{"table_name": ["t"], "sort": [{"name": "sales.amount", "direction": 1}]}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1` ORDER BY `sales`.`amount` ASC"},
      {"sort finds the first column of a name; a column without alias sorts by the key",
       R"([{"table_name": ["t"], "column": [{"name": "a", "fun": "SUM"}, {"name": "a", "as": "x", "fun": "AVG"},
                                            {"name": "b", "as": "bb"}],
            "sort": [{"name": "a", "direction": 1}, {"name": "b", "direction": 1}]}])",
       "SELECT `a`, `x`, `bb` FROM (SELECT SUM(`t`.`a`), AVG(`t`.`a`) AS `x`, `t`.`b` AS `bb` FROM `t`) AS `t1` "
       "ORDER BY `a` ASC, `bb` ASC"},
      {"sort terms of every rule in order",
       R"([{"table_name": ["t"], "sort": [{"name": "a", "direction": 1}]},
           {"table_name": ["u"], "column": [{"name": "b", "as": "bee"}], "sort": [{"name": "b", "direction": 2}]}])",
       "SELECT `bee` FROM (SELECT `u`.`b` AS `bee` FROM `t`) AS `t1` ORDER BY `a` ASC, `bee` DESC"},
      {"from query with alias", R"([{"from_query": "select 1 as x", "alias": "q", "column": [{"name": "x"}]}])",
       "SELECT `x` FROM (SELECT `q`.`x` FROM (select 1 as x) AS `q`) AS `t1`"},
      {"from query without alias uses the table path",
       R"([{"from_query": "select 1 as x", "table_name": ["t"], "column": [{"name": "x"}]}])",
       "SELECT `x` FROM (SELECT `t`.`x` FROM `t`) AS `t1`"},
      {"table with alias", R"([{"table_name": ["db", "t"], "alias": "a", "column": [{"name": "x"}], "group": ["x"]}])",
       "SELECT `x` FROM (SELECT `a`.`x` FROM `db`.`t` AS `a` GROUP BY `db`.`t`.`x`) AS `t1`"},
      {"from query with alias groups unqualified",
       R"([{"from_query": "select 1 as x", "alias": "q", "column": [{"name": "x", "fun": "GROUP"}], "group": ["x"]}])",
       "SELECT `x` FROM (SELECT `q`.`x` FROM (select 1 as x) AS `q` GROUP BY `x`) AS `t1`"},
      {"with: query in parentheses", R"j([{"table_name": ["t"], "with": [{"alias": "w", "query": "(select 1)"}]}])j",
       "WITH w AS (select 1) SELECT * FROM (SELECT * FROM `t`) AS `t1`"},
      {"with: query as it stands", R"([{"table_name": ["t"], "with": [{"alias": "w", "query": "select 1"}]}])",
       "WITH w AS select 1 SELECT * FROM (SELECT * FROM `t`) AS `t1`"},
      {"with: columns of a table",
       R"([{"table_name": ["t"], "with": [{"alias": "recent", "table_name": "shop.orders",
            "columns": [{"name": "id", "as": "order_id"}, {"name": "total", "as": "amount"}]}]}])",
       "WITH recent AS (SELECT `id` AS `order_id`, `total` AS `amount` FROM `shop`.`orders`) SELECT * FROM "
       "(SELECT * FROM `t`) AS `t1`"},
      {"with: names taken whole, star bare, empty entries skipped, every rule in order",
       R"j([{"table_name": ["t"], "with": [{"alias": "a", "table_name": "x",
            "columns": [{"name": "p.q", "as": "r.s"}, {"name": "*", "as": "all"}]}, {"alias": "nothing"}]},
           {"table_name": ["u"], "with": [{"alias": "a", "query": "(select 2)"}]}])j",
       "WITH a AS (SELECT `p.q` AS `r.s`, * AS `all` FROM `x`), a AS (select 2) SELECT * FROM (SELECT * FROM `t`) "
       "AS `t1`"},
      {"filters of several rules are ANDed",
       R"([{"table_name": ["t"], "filter": [{"name": "a", "action": "EQ", "value": 1, "logical": "or"},
                                            {"name": "b", "action": "EQ", "value": 2}]},
           {"table_name": ["u"], "filter": [{"name": "c", "action": "GT", "value": 3}]},
           {"table_name": ["v"], "filter": [{"name": "d", "action": "unknown"}]}])",
       "SELECT * FROM (SELECT * FROM `t` WHERE (((`a` = 1) OR (`b` = 2)) AND (`c` > 3))) AS `t1`"},
      {"filters that yield nothing leave out WHERE",
       R"([{"table_name": ["t"], "filter": [{"name": "a", "action": "RANGE", "value": [1]}]}])",
       "SELECT * FROM (SELECT * FROM `t`) AS `t1`"},
      {"string values are escaped",
       R"([{"table_name": ["t"], "filter": [{"name": "n", "action": "EQ", "value": "O'Neil"},
                                            {"name": "p", "action": "EQ", "value": "a\\b"}]}])",
       "SELECT * FROM (SELECT * FROM `t` WHERE ((`n` = 'O''Neil') AND (`p` = 'a\\\\b'))) AS `t1`"},
      {"names from the request cannot leave their quotes",
       R"([{"table_name": ["t` WHERE 1 --"], "column": [{"name": "a`b", "as": "c\\"}],
            "filter": [{"name": "x`", "action": "EQ", "value": 1}]}])",
       "SELECT `c\\\\` FROM (SELECT `t\\` WHERE 1 --`.`a\\`b` AS `c\\\\` FROM `t\\` WHERE 1 --` WHERE (`x\\`` = 1)) "
       "AS `t1`"},
  };
  // Only the first rule's table appears in FROM, even when a later rule's columns are qualified by
  // its own table, as `u`.`b` shows. A select list replaces the outer column list, and the
  // four-piece a.b.c.d stays one name. In literals a quote or backslash is doubled. In names a
  // backtick gets a backslash and a backslash is doubled, so t` WHERE 1 -- stays one quoted name.
  for (const auto& c : cases) EXPECT_EQ(Aggregate(c.rules), c.sql) << c.name;
}

// Sort, limit, offset and select shape only the outer statement, so the count drops them and keeps
// the inner query with its GROUP BY.
TEST(Aggregate, CountIgnoresOrderingAndPaging) {
  EXPECT_EQ(Count(R"([{"table_name": ["t"], "column": [{"name": "g", "fun": "GROUP"}], "group": ["g"],
                       "sort": [{"name": "g", "direction": 1}], "limit": 5, "offset": 10, "select": ["g"]}])"),
            "SELECT COUNT(*) FROM (SELECT `t`.`g` FROM `t` GROUP BY `t`.`g`) AS `t1`");
}

// Join fields on the first rule are ignored. A later rule joins only with a join type, a join
// table and key lists of equal length. Missing parts or unequal lists drop the join but keep the
// rule's columns; empty key lists are an error instead. LEFT OUTER, FULL OUTER and RIGHT are kept,
// while left and CROSS both come out as LEFT JOIN.
TEST(Aggregate, Joins) {
  const SqlCase cases[] = {
      {"join kinds by exact text",
       R"([{"table_name": ["a"]},
           {"table_name": ["b"], "join_type": "LEFT OUTER", "foreign_key": ["id"], "join_table": ["a"], "join_column": ["b_id"]},
           {"table_name": ["c"], "join_type": "left", "foreign_key": ["id"], "join_table": ["a"], "join_column": ["c_id"]},
           {"table_name": ["d"], "join_type": "CROSS", "foreign_key": ["id"], "join_table": ["a"], "join_column": ["d_id"]},
           {"table_name": ["e"], "join_type": "FULL OUTER", "foreign_key": ["id"], "join_table": ["a"], "join_column": ["e_id"]},
           {"table_name": ["f"], "join_type": "RIGHT", "foreign_key": ["id"], "join_table": ["a"], "join_column": ["f_id"]}])",
       "SELECT * FROM (SELECT * FROM `a` LEFT OUTER JOIN `b` ON (`b`.`id` = `a`.`b_id`) LEFT JOIN `c` ON (`c`.`id` = "
       "`a`.`c_id`) LEFT JOIN `d` ON (`d`.`id` = `a`.`d_id`) FULL OUTER JOIN `e` ON (`e`.`id` = `a`.`e_id`) RIGHT "
       "JOIN `f` ON (`f`.`id` = `a`.`f_id`)) AS `t1`"},
      {"two key pairs",
       R"([{"table_name": ["o"]},
           {"table_name": ["customers"], "alias": "c", "join_type": "INNER", "foreign_key": ["id", "region"],
            "join_table": ["o"], "join_column": ["customer_id", "region"]}])",
       "SELECT * FROM (SELECT * FROM `o` INNER JOIN `customers` AS `c` ON ((`c`.`id` = `o`.`customer_id`) AND "
       "(`c`.`region` = `o`.`region`))) AS `t1`"},
      {"key lists of different length: no join, columns still added",
       R"([{"table_name": ["o"]},
           {"table_name": ["c"], "join_type": "INNER", "foreign_key": ["id", "x"], "join_table": ["o"],
            "join_column": ["cid"], "column": [{"name": "n"}]}])",
       "SELECT `n` FROM (SELECT `c`.`n` FROM `o`) AS `t1`"},
      {"absent join table: no join",
       R"([{"table_name": ["o"]},
           {"table_name": ["c"], "join_type": "INNER", "foreign_key": ["id"], "join_column": ["cid"]}])",
       "SELECT * FROM (SELECT * FROM `o`) AS `t1`"},
      {"absent join type: no join",
       R"([{"table_name": ["o"]},
           {"table_name": ["c"], "foreign_key": ["id"], "join_table": ["o"], "join_column": ["cid"]}])",
       "SELECT * FROM (SELECT * FROM `o`) AS `t1`"},
      {"join fields of the first rule have no effect",
       R"([{"table_name": ["o"], "join_type": "INNER", "foreign_key": ["id"], "join_table": ["x"], "join_column": ["y"]}])",
       "SELECT * FROM (SELECT * FROM `o`) AS `t1`"},
      {"sub-query with alias",
       R"([{"table_name": ["o"]},
           {"from_query": "select 1 as id", "alias": "q", "table_name": ["ignored"], "join_type": "INNER",
            "foreign_key": ["id"], "join_table": ["o"], "join_column": ["qid"]}])",
       "SELECT * FROM (SELECT * FROM `o` INNER JOIN (select 1 as id) AS `q` ON (`q`.`id` = `o`.`qid`)) AS `t1`"},
      {"sub-query without alias qualifies by the table path",
       R"([{"table_name": ["o"]},
           {"from_query": "select 1 as id", "table_name": ["db", "s"], "join_type": "INNER",
            "foreign_key": ["id"], "join_table": ["o"], "join_column": ["qid"]},
           {"from_query": "select 2 as id", "join_type": "INNER",
            "foreign_key": ["id"], "join_table": ["o"], "join_column": ["rid"]}])",
       "SELECT * FROM (SELECT * FROM `o` INNER JOIN (select 1 as id) ON (`db`.`s`.`id` = `o`.`qid`) INNER JOIN "
       "(select 2 as id) ON (`id` = `o`.`rid`)) AS `t1`"},
      {"filters come after the joins",
       R"([{"table_name": ["o"], "filter": [{"name": "a", "action": "EQ", "value": 1}]},
           {"table_name": ["c"], "join_type": "INNER", "foreign_key": ["id"], "join_table": ["o"], "join_column": ["cid"],
            "filter": [{"name": "b", "table_name": "c", "action": "EQ", "value": 2}]}])",
       "SELECT * FROM (SELECT * FROM `o` INNER JOIN `c` ON (`c`.`id` = `o`.`cid`) WHERE ((`a` = 1) AND (`c`.`b` = 2))) "
       "AS `t1`"},
  };
  // A sub-query joined without an alias qualifies its keys by its table path, or leaves them bare
  // when it has neither. A filter's table_name qualifies its column, and WHERE follows all the
  // joins.
  for (const auto& c : cases) EXPECT_EQ(Aggregate(c.rules), c.sql) << c.name;
}

// The inner list qualifies each column by alias or table path and wraps it in its function. The
// outer list repeats each alias, or else the name.
TEST(Aggregate, OutputColumnsAndFunctions) {
  const SqlCase cases[] = {
      {"GROUP with alias", R"([{"table_name": ["sales"], "column": [{"name": "region", "as": "r", "fun": "GROUP"}]}])",
       "SELECT `r` FROM (SELECT `sales`.`region` AS `r` FROM `sales`) AS `t1`"},
      {"COUNT_DISTINCT",
       R"([{"table_name": ["sales"], "column": [{"name": "user_id", "as": "users", "fun": "COUNT_DISTINCT"}]}])",
       "SELECT `users` FROM (SELECT COUNT(DISTINCT `sales`.`user_id`) AS `users` FROM `sales`) AS `t1`"},
      {"MEDIAN is not qualified",
       R"([{"table_name": ["sales"], "alias": "s", "column": [{"name": "amount", "fun": "MEDIAN"}]}])",
       "SELECT `amount` FROM (SELECT median(`amount`) FROM `sales` AS `s`) AS `t1`"},
      {"other function names are written as they are",
       R"([{"table_name": ["sales"], "column": [{"name": "amount", "fun": "sum"}, {"name": "amount", "fun": "median"},
            {"name": "a", "fun": "FIRST"}, {"name": "b", "fun": "DISTINCT"}, {"name": "c", "fun": "COUNT"}]}])",
       "SELECT `amount`, `amount`, `a`, `b`, `c` FROM (SELECT sum(`sales`.`amount`), median(`sales`.`amount`), "
       "FIRST(`sales`.`a`), DISTINCT(`sales`.`b`), COUNT(`sales`.`c`) FROM `sales`) AS `t1`"},
      {"a dotted alias", R"([{"table_name": ["sales"], "column": [{"name": "a", "as": "x.y"}]}])",
       "SELECT `x`.`y` FROM (SELECT `sales`.`a` AS `x`.`y` FROM `sales`) AS `t1`"},
      {"group by the table path, never the alias",
       R"([{"table_name": ["shop", "customers"], "alias": "c", "column": [{"name": "city", "fun": "GROUP"}],
            "group": ["city", "x.y"]}])",
       "SELECT `city` FROM (SELECT `c`.`city` FROM `shop`.`customers` AS `c` GROUP BY `shop`.`customers`.`city`, "
       "`shop`.`customers`.`x.y`) AS `t1`"},
  };
  // Only the exact text MEDIAN becomes median over the bare column; lowercase sum and median pass
  // through as plain calls with qualified columns. A dotted alias is split, so x.y becomes `x`.`y`
  // in both lists. GROUP BY always uses the table path, even with an alias.
  for (const auto& c : cases) EXPECT_EQ(Aggregate(c.rules), c.sql) << c.name;
}

// Traced through GetPath: qualifier a.b.c with plain column amount is parsed as a.b.c.amount,
// which stays one name. With the dotted column items.price, the same qualifier gives schema a and
// table b, and c is dropped. An empty qualifier leaves the column unqualified.
TEST(Aggregate, ColumnPaths) {
  struct Case {
    const char* qualifier;
    const char* column;
    const char* path;
  };
  const Case cases[] = {
      {"sales", "amount", "`sales`.`amount`"},
      {"shop.sales", "amount", "`shop`.`sales`.`amount`"},
      {"", "amount", "`amount`"},
      {"a.b.c", "amount", "`a.b.c.amount`"},
      {"sales", "items.price", "`sales`.`items.price`"},
      {"shop.sales", "items.price", "`shop`.`sales`.`items.price`"},
      {"a.b.c", "items.price", "`a`.`b`.`items.price`"},
      {"", "items.price", "`items.price`"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(dialect::clickhouse::AppendExpression(out, sql_helpers::Ident(GetPath(c.qualifier, c.column))));
    EXPECT_EQ(out, c.path) << c.qualifier << " / " << c.column;
  }
}

// Each message is prefixed with the part that failed (inner query, WITH w, JOIN or WHERE). An
// empty column name in a rule with no table or alias leaves every part of the identifier empty. An
// alias of "." does the same in the outer list, which carries no inner query prefix.
TEST(Aggregate, RenderingFailsWithAClearError) {
  const SqlCase cases[] = {
      {"empty rule group", "[]", "cannot build an aggregate query from an empty rule group"},
      {"column without name or qualifier", R"([{"table_name": ["t"]}, {"column": [{"name": "", "as": "x"}]}])",
       "inner query: SELECT list: cannot write an identifier without a name: schema, table and column are all empty"},
      {"final column without name", R"([{"table_name": ["t"], "column": [{"name": "a", "as": "."}]}])",
       "SELECT list: cannot write an identifier without a name: schema, table and column are all empty"},
      {"main source without a table", R"([{"column": [{"name": "a"}]}])",
       "inner query: table name: cannot write an identifier without a name: schema, table and column are all empty"},
      {"with column without alias",
       R"([{"table_name": ["t"], "with": [{"alias": "w", "table_name": "x", "columns": [{"name": "id"}]}]}])",
       "WITH w: SELECT list: cannot write an identifier without a name: schema, table and column are all empty"},
      {"object filter value",
       R"([{"table_name": ["t"], "filter": [{"name": "a", "action": "GT", "value": {"x": 1}}]}])",
       "inner query: WHERE: cannot write an object value as an SQL literal"},
      {"join with present but empty keys",
       R"([{"table_name": ["o"]},
           {"table_name": ["c"], "join_type": "INNER", "foreign_key": [], "join_table": ["o"], "join_column": []}])",
       "inner query: JOIN: a condition is required for the join"},
      {"LIKE with an array", R"([{"table_name": ["t"], "filter": [{"name": "a", "action": "LIKE", "value": ["x"]}]}])",
       "inner query: WHERE: a LIKE filter needs a single value, not an array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Aggregate(c.rules), std::string("error: ") + c.sql) << c.name;
    // The count statement renders the same inner query, so it fails alike.
    EXPECT_NE(Count(c.rules).find(c.sql), std::string::npos) << c.name;
  }
  // An unknown dialect name gives an error rather than falling back to ClickHouse.
  EXPECT_EQ(Text(BuildAggregate("postgres", Rules(R"([{"table_name": ["t"]}])"))),
            "error: unknown SQL dialect \"postgres\"");
}

// Each option callback edits BuildOptions before building. TextType sets the type in the CAST that
// a LIKE filter puts around its column, and LIKE wraps the value in % on both sides.
TEST(Aggregate, OptionsChangeTheCastTypes) {
  const auto rules = Rules(R"([{"table_name": ["t"], "filter": [{"name": "s", "action": "LIKE", "value": "x"}]}])");
  EXPECT_EQ(Text(BuildAggregate("clickhouse", rules, {[](common::BuildOptions& o) { o.TextType = "String"; }})),
            "SELECT * FROM (SELECT * FROM `t` WHERE (CAST(`s` AS String) LIKE '%x%')) AS `t1`");
}

}  // namespace
}  // namespace cache_connector::builder
