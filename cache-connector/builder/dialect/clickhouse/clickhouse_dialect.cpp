/*
 * Writes a select statement as one line of ClickHouse SQL. `Render` starts `AppendStatement`,
 * which writes the clauses in a fixed order: WITH, SELECT, FROM, joins, WHERE, GROUP BY, ORDER BY,
 * and then limit and offset. Every expression goes through `AppendExpression`, which picks a
 * branch by node kind and recurses into the children. Names and values are written by the sql_text
 * functions. A failure returns at once as a status, usually wrapped with the clause it came from,
 * so the message says where it arose.
 */
#include "cache-connector/builder/dialect/clickhouse/clickhouse_dialect.hpp"

#include "cache-connector/builder/dialect/clickhouse/sql_text.hpp"
#include "tools/clickhouse-sql/row_range.hpp"

namespace cache_connector::builder::dialect::clickhouse {
namespace {

// A positive limit, or none, with an offset that is not negative goes through the row-range
// rule, so that no limit plus the offset can pass the range old servers add them in and an
// offset never stands without a limit. Anything else is written as it is: a negative limit or
// offset counts from the end of the result on current servers.
void AppendLimitOffset(std::string& out, std::optional<std::int64_t> limit, std::int64_t offset) {
  // Example: limit 10 with offset 20 goes to `AppendRowRange(10, 20)`, and no limit with offset 5
  // goes there as `(0, 5)`. A limit of 0 is not positive, so it skips this branch and is written
  // below as " LIMIT 0".
  if ((!limit || *limit > 0) && offset >= 0) {
    clickhouse_sql::AppendRowRange(out, static_cast<std::uint64_t>(limit.value_or(0)),
                                   static_cast<std::uint64_t>(offset));
    return;
  }
  if (limit) {
    out += " LIMIT ";
    out += std::to_string(*limit);
  }
  // An offset of 0 writes nothing; a negative offset is written as it is.
  if (offset != 0) {
    out += " OFFSET ";
    out += std::to_string(offset);
  }
}

// Empty members are dropped first. A single remaining member is written bare, with no parentheses
// or joiner. A list with nothing left writes nothing and still succeeds. Example: And(a, empty, b)
// gives "(a AND b)".
rt::Status AppendList(std::string& out, const sql_helpers::ListNode& list) {
  std::vector<const sql_helpers::Expr*> present;
  for (const auto& m : list.members) {
    if (!sql_helpers::IsEmpty(m)) present.push_back(&m);
  }
  if (present.size() == 1) return AppendExpression(out, *present.front());
  if (present.empty()) return {};
  out += '(';
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (i > 0) out += list.joiner == sql_helpers::Joiner::And ? " AND " : " OR ";
    if (auto s = AppendExpression(out, *present[i]); !s) return s;
  }
  out += ')';
  return {};
}

rt::Status AppendArguments(std::string& out, const std::vector<sql_helpers::Expr>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    if (auto s = AppendExpression(out, args[i]); !s) return s;
  }
  return {};
}

// Each '?' in the text takes the next argument in order. A '?' past the last argument stays as
// text, and arguments left over are not written. Example: "f(?, ?)" with the single argument x
// gives "f(x, ?)".
rt::Status AppendTemplate(std::string& out, const sql_helpers::TemplateNode& t) {
  std::size_t next = 0;
  for (const char c : t.text) {
    if (c == '?' && next < t.args.size()) {
      if (auto s = AppendExpression(out, t.args[next++]); !s) return s;
    } else {
      out += c;
    }
  }
  return {};
}

rt::Status AppendStatement(std::string& out, const sql_helpers::SelectStatement& st);

rt::Status AppendAlias(std::string& out, const std::optional<sql_helpers::Identifier>& alias) {
  if (!alias) return {};
  out += " AS ";
  return AppendIdentifier(out, *alias);
}

// `unaliased_nested` is shared by FROM and every join of one statement, so unnamed nested sources
// get distinct names t1, t2 and so on. Query text is put inside parentheses unchanged.
rt::Status AppendSource(std::string& out, const sql_helpers::Source& source, int& unaliased_nested) {
  return std::visit(
      [&](const auto& src) -> rt::Status {
        using S = std::decay_t<decltype(src)>;
        if constexpr (std::is_same_v<S, sql_helpers::TableSource>) {
          if (auto s = AppendIdentifier(out, src.table); !s) return rt::Fail(rt::Error::Wrap(s.error(), "table name"));
          return AppendAlias(out, src.alias);
        } else if constexpr (std::is_same_v<S, sql_helpers::QuerySource>) {
          out += '(';
          out += src.sql;
          out += ')';
          return AppendAlias(out, src.alias);
        } else {
          out += '(';
          if (auto s = AppendStatement(out, *src.statement); !s) {
            return rt::Fail(rt::Error::Wrap(s.error(), "inner query"));
          }
          out += ')';
          if (src.alias) return AppendAlias(out, src.alias);
          // Nested statements need a name in FROM; they are numbered in order of appearance. The
          // name is appended to, not prefixed: g++ 12 warns falsely (-Wrestrict) on "t" + text.
          std::string name = "t";
          // The counter belongs to the statement being written. An inner statement starts its own
          // count at 0 in `AppendStatement`, so its nested sources can also be named t1.
          name += std::to_string(++unaliased_nested);
          return AppendAlias(out, sql_helpers::ColumnName(name));
        }
      },
      source);
}

rt::Status AppendJoin(std::string& out, const sql_helpers::Join& join, int& unaliased_nested) {
  out += ' ';
  out += join.keyword;
  out += ' ';
  if (auto s = AppendSource(out, join.source, unaliased_nested); !s) return s;
  // The source is written before this check, so `out` already holds part of the text on failure;
  // `Render` drops `out` whenever a status fails.
  if (sql_helpers::IsEmpty(join.condition)) return rt::Fail("a condition is required for the join");
  out += " ON ";
  return AppendExpression(out, join.condition);
}

// `clause` only labels the error. It is used for the SELECT list and GROUP BY.
rt::Status AppendExpressionList(std::string& out, const std::vector<sql_helpers::Expr>& list, std::string_view clause) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    if (auto s = AppendExpression(out, list[i]); !s) return rt::Fail(rt::Error::Wrap(s.error(), std::string(clause)));
  }
  return {};
}

rt::Status AppendStatement(std::string& out, const sql_helpers::SelectStatement& st) {
  if (!st.with.empty()) {
    out += "WITH ";
    for (std::size_t i = 0; i < st.with.size(); ++i) {
      const auto& cte = st.with[i];
      if (i > 0) out += ", ";
      out += cte.name;
      out += " AS ";
      // A text body is written right after AS without parentheses, so the text must bring its own.
      // A nested statement is wrapped here.
      if (const auto* body = std::get_if<std::string>(&cte.body)) {
        out += *body;
      } else {
        out += '(';
        const auto& nested = std::get<std::shared_ptr<const sql_helpers::SelectStatement>>(cte.body);
        if (auto s = AppendStatement(out, *nested); !s) {
          return rt::Fail(rt::Error::Wrap(s.error(), "WITH " + cte.name));
        }
        out += ')';
      }
    }
    out += ' ';
  }

  out += "SELECT ";
  // An empty column list selects every column with "*".
  if (st.columns.empty()) {
    out += '*';
  } else if (auto s = AppendExpressionList(out, st.columns, "SELECT list"); !s) {
    return s;
  }

  int unaliased_nested = 0;
  out += " FROM ";
  if (auto s = AppendSource(out, st.from, unaliased_nested); !s) return s;
  for (const auto& join : st.joins) {
    if (auto s = AppendJoin(out, join, unaliased_nested); !s) return rt::Fail(rt::Error::Wrap(s.error(), "JOIN"));
  }

  // The conditions are joined with `sql_helpers::And`, and the WHERE clause is left out when the
  // joined result is empty.
  const sql_helpers::Expr where = sql_helpers::And(st.where);
  if (!sql_helpers::IsEmpty(where)) {
    out += " WHERE ";
    if (auto s = AppendExpression(out, where); !s) return rt::Fail(rt::Error::Wrap(s.error(), "WHERE"));
  }
  if (!st.group_by.empty()) {
    out += " GROUP BY ";
    if (auto s = AppendExpressionList(out, st.group_by, "GROUP BY"); !s) return s;
  }
  if (!st.order_by.empty()) {
    out += " ORDER BY ";
    for (std::size_t i = 0; i < st.order_by.size(); ++i) {
      if (i > 0) out += ", ";
      if (auto s = AppendExpression(out, st.order_by[i].expr); !s) {
        return rt::Fail(rt::Error::Wrap(s.error(), "ORDER BY"));
      }
      // Each ordering item always gets an explicit direction.
      out += st.order_by[i].ascending ? " ASC" : " DESC";
    }
  }
  // Limit and offset come last and cannot fail.
  AppendLimitOffset(out, st.limit, st.offset);
  return {};
}

class ClickHouseDialect final : public sql_helpers::Dialect {
 public:
  std::string_view Name() const override { return kDialectName; }
  // Writes into a fresh string and returns the text only when every part succeeded.
  rt::Result<std::string> Render(const sql_helpers::SelectStatement& statement) const override {
    std::string out;
    if (auto s = AppendStatement(out, statement); !s) return rt::Fail(s.error());
    return out;
  }
};

}  // namespace

const sql_helpers::Dialect& DialectOptions() {
  // A function-local static, built once on the first call; the language makes that first
  // construction thread-safe.
  static const ClickHouseDialect dialect;
  return dialect;
}

rt::Status AppendExpression(std::string& out, const sql_helpers::Expr& expr) {
  return std::visit(
      [&out](const auto& n) -> rt::Status {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, sql_helpers::IdentifierNode>) {
          return AppendIdentifier(out, n.name);
        } else if constexpr (std::is_same_v<N, sql_helpers::LiteralNode>) {
          return AppendLiteral(out, n.value);
        } else if constexpr (std::is_same_v<N, sql_helpers::ComparisonNode>) {
          // Every comparison gets its own parentheses, so nesting keeps its meaning. Example: Or(x
          // != 1, x IS NULL) gives "((x != 1) OR (x IS NULL))".
          out += '(';
          if (auto s = AppendExpression(out, n.left); !s) return s;
          out += ' ';
          out += n.op;
          out += ' ';
          if (auto s = AppendExpression(out, n.right); !s) return s;
          out += ')';
          return {};
        } else if constexpr (std::is_same_v<N, sql_helpers::ListNode>) {
          return AppendList(out, n);
        } else if constexpr (std::is_same_v<N, sql_helpers::CallNode>) {
          // The function name and its arguments go out as they are, with no quoting.
          out += n.function;
          out += '(';
          if (auto s = AppendArguments(out, n.args); !s) return s;
          out += ')';
          return {};
        } else if constexpr (std::is_same_v<N, sql_helpers::TemplateNode>) {
          return AppendTemplate(out, n);
        } else if constexpr (std::is_same_v<N, sql_helpers::CastNode>) {
          out += "CAST(";
          if (auto s = AppendExpression(out, n.expr); !s) return s;
          out += " AS ";
          // The type name is written unquoted, as the caller gave it.
          out += n.type;
          out += ')';
          return {};
        } else if constexpr (std::is_same_v<N, sql_helpers::UnwritableNode>) {
          // An unwritable node fails the whole render with its reason. This is how a filter value
          // with no usable form is reported.
          return rt::Fail(n.reason);
        } else {
          // The last alternative is an expression followed by AS and its quoted name.
          if (auto s = AppendExpression(out, n.expr); !s) return s;
          out += " AS ";
          return AppendIdentifier(out, n.alias);
        }
      },
      expr.node());
}

}  // namespace cache_connector::builder::dialect::clickhouse
