/*
 * Turns rule filters into condition expressions. `MakeFiltersDeep` walks the filter list and any
 * children and joins their conditions. `MakeFilterExpr` maps each action name to a comparison on a
 * column path built from the filter's table and name, and the values become literals that the
 * dialect writes later. Some filters give no condition at all and are skipped: unknown actions,
 * malformed ranges, and IN lists with an unusable member. A LIKE filter with an array or object
 * value instead gives an unwritable node, which fails the render.
 */
#include "cache-connector/builder/filters.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "tools/clickhouse-sql/number_literal.hpp"
#include "tools/clickhouse-sql/quoting.hpp"

namespace cache_connector::builder {
namespace {

using clickhouse_sql::LikeMatch;

// Maps an action name to its SQL operator and to where the pattern may match in the text.
struct LikeAction {
  std::string_view action;
  std::string_view op;
  LikeMatch match;
};

// The table crosses four operators with three match positions. A leading N negates the operator,
// and a trailing _I uses ILIKE.
constexpr std::array<LikeAction, 12> kLikeActions{{
    {"LIKE", "LIKE", LikeMatch::kContains},
    {"NLIKE", "NOT LIKE", LikeMatch::kContains},
    {"LIKE_I", "ILIKE", LikeMatch::kContains},
    {"NLIKE_I", "NOT ILIKE", LikeMatch::kContains},
    {"START_LIKE", "LIKE", LikeMatch::kStartsWith},
    {"NSTART_LIKE", "NOT LIKE", LikeMatch::kStartsWith},
    {"START_LIKE_I", "ILIKE", LikeMatch::kStartsWith},
    {"NSTART_LIKE_I", "NOT ILIKE", LikeMatch::kStartsWith},
    {"END_LIKE", "LIKE", LikeMatch::kEndsWith},
    {"NEND_LIKE", "NOT LIKE", LikeMatch::kEndsWith},
    {"END_LIKE_I", "ILIKE", LikeMatch::kEndsWith},
    {"NEND_LIKE_I", "NOT ILIKE", LikeMatch::kEndsWith},
}};

const LikeAction* FindLikeAction(std::string_view action) {
  for (const auto& a : kLikeActions) {
    if (a.action == action) return &a;
  }
  return nullptr;
}

// Numbers in patterns read as the platform prints them: shortest digits, switching to
// exponent form below 1e-4 and from 1e6 on (1e+06, 1.5e-05).
std::string PatternNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // `to_chars` with a format and no precision gives the shortest digits that read back the same.
  // Example: 1500000 gives "1.5e+06", whose exponent 6 keeps the exponent form. 0.5 gives "5e-01",
  // whose exponent -1 falls back to plain "0.5".
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const int exponent = std::stoi(std::string(sci.substr(sci.find('e') + 1)));
  if (exponent < -4 || exponent >= 6) return std::string(sci);
  std::string out;
  (void)clickhouse_sql::AppendNumberLiteral(out, v);  // finite and plain here, cannot fail
  return out;
}

// The text t of a LIKE pattern, or an error text for values that have none.
std::optional<std::string> PatternText(const json::Value& value, std::string& error) {
  return std::visit(
      [&error](const auto& v) -> std::optional<std::string> {
        using V = std::decay_t<decltype(v)>;
        // A null gives an empty pattern text. Booleans are written in lower case here, unlike the
        // TRUE/FALSE of SQL literals.
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          return std::string();
        } else if constexpr (std::is_same_v<V, bool>) {
          return std::string(v ? "true" : "false");
        } else if constexpr (std::is_same_v<V, std::int64_t> || std::is_same_v<V, std::uint64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<V, double>) {
          return PatternNumber(v);
        } else if constexpr (std::is_same_v<V, json::Integer>) {
          return v.digits;
        } else if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, json::Array>) {
          error = "a LIKE filter needs a single value, not an array";
          return std::nullopt;
        } else {
          error = "a LIKE filter needs a single value, not an object";
          return std::nullopt;
        }
      },
      value.Raw());
}

// The column is cast to `options.TextType`, so a non-text column is matched on its text. An array
// or object value becomes an unwritable node, which fails when the statement is written instead of
// being skipped.
sql_helpers::Expr LikeExpr(const sql_helpers::Expr& column, const LikeAction& like, const json::Value& value,
                           const common::BuildOptions& options) {
  std::string error;
  auto t = PatternText(value, error);
  if (!t) return sql_helpers::Unwritable(error);
  return sql_helpers::Compare(sql_helpers::Cast(column, options.TextType), std::string(like.op),
                              sql_helpers::Literal(clickhouse_sql::LikePattern(*t, like.match)));
}

sql_helpers::Expr IsNull(const sql_helpers::Expr& column) {
  return sql_helpers::Compare(column, "IS", sql_helpers::Literal(nullptr));
}
sql_helpers::Expr IsNotNull(const sql_helpers::Expr& column) {
  return sql_helpers::Compare(column, "IS NOT", sql_helpers::Literal(nullptr));
}

// Example: null gives "IS NULL", true gives "IS TRUE", [1, 2] gives "IN (1, 2)", and 5 gives "=
// 5".
sql_helpers::Expr EqExpr(const sql_helpers::Expr& column, const json::Value& value) {
  if (value.IsNull()) return IsNull(column);
  if (value.Is<bool>()) return sql_helpers::Compare(column, "IS", sql_helpers::Literal(value));
  if (value.Is<json::Array>()) return sql_helpers::Compare(column, "IN", sql_helpers::Literal(value));
  return sql_helpers::Compare(column, "=", sql_helpers::Literal(value));
}

sql_helpers::Expr NeqExpr(const sql_helpers::Expr& column, const json::Value& value) {
  if (value.IsNull()) return IsNotNull(column);
  std::string op = "!=";
  if (value.Is<bool>()) op = "IS NOT";
  if (value.Is<json::Array>()) op = "NOT IN";
  // A NULL column never satisfies "!=", so NULL rows are added back explicitly. Example: 5 gives
  // "((col != 5) OR (col IS NULL))".
  return sql_helpers::Or({sql_helpers::Compare(column, op, sql_helpers::Literal(value)), IsNull(column)});
}

// The value must be a two-member array [lo, hi], or no condition results and the filter is
// skipped. Inside means lo <= col <= hi, bounds included. Outside means col < lo or col > hi. The
// order of the bounds is not checked.
std::optional<sql_helpers::Expr> RangeExpr(const sql_helpers::Expr& column, const json::Value& value, bool inside) {
  const auto* bounds = value.Get<json::Array>();
  if (bounds == nullptr || bounds->size() != 2) return std::nullopt;
  const auto& lo = (*bounds)[0];
  const auto& hi = (*bounds)[1];
  if (inside)
    return sql_helpers::And({sql_helpers::Compare(column, ">=", sql_helpers::Literal(lo)),
                             sql_helpers::Compare(column, "<=", sql_helpers::Literal(hi))});
  return sql_helpers::Or({sql_helpers::Compare(column, "<", sql_helpers::Literal(lo)),
                          sql_helpers::Compare(column, ">", sql_helpers::Literal(hi))});
}

// Example: 2000 and 2024 are leap years, and 1900 is not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be in 1..12; `IsValueDate` checks this before calling.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Empty text succeeds with 0. The callers pass only fixed slices of two or four characters, so the
// sum cannot overflow.
bool ParseDigits(std::string_view s, int& out) {
  out = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

bool EqualsOrIgnoringAsciiCase(std::string_view s) {
  // True only for a two-character "or" in any letter case, such as "Or" or "oR".
  return s.size() == 2 && (s[0] == 'o' || s[0] == 'O') && (s[1] == 'r' || s[1] == 'R');
}

}  // namespace

// Accepts only the YYYY-MM-DD shape with a real calendar day. Example: "2024-02-29" passes, while
// "2023-02-29" and "2024-13-01" fail.
bool IsValueDate(const json::Value& value) {
  const auto* s = value.Get<std::string>();
  if (s == nullptr || s->size() != 10 || (*s)[4] != '-' || (*s)[7] != '-') return false;
  const std::string_view text(*s);
  int y = 0, m = 0, d = 0;
  if (!ParseDigits(text.substr(0, 4), y) || !ParseDigits(text.substr(5, 2), m) || !ParseDigits(text.substr(8, 2), d)) {
    return false;
  }
  return m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// Null and empty arrays are invalid, checked through nested arrays. Every other value counts as
// valid, objects included.
bool IsValidValue(const json::Value& value) {
  if (value.IsNull()) return false;
  if (const auto* arr = value.Get<json::Array>()) {
    if (arr->empty()) return false;
    for (const auto& m : *arr) {
      if (!IsValidValue(m)) return false;
    }
  }
  return true;
}

// Nulls are removed by moving the last member into their place, so order is not kept. Example:
// [null, 3, 4] becomes [4, 3], with `had_nulls` set.
FilteredArray FilterNull(json::Array members) {
  FilteredArray out;
  std::size_t i = 0;
  while (i < members.size()) {
    if (members[i].IsNull()) {
      // The last member takes the null's place and is examined next.
      if (i + 1 != members.size()) members[i] = std::move(members.back());
      members.pop_back();
      out.had_nulls = true;
      continue;
    }
    if (!IsValidValue(members[i])) out.usable = false;
    ++i;
  }
  out.members = std::move(members);
  return out;
}

// IN keeps NULL rows only when the list held a null. Example: [1, null] gives "(col IN (1)) OR
// (col IS NULL)", and [null] alone gives "col IS NULL". An unusable member, such as an empty
// nested array, drops the whole filter.
std::optional<sql_helpers::Expr> MakeInExpr(const sql_helpers::Expr& column, const json::Value& value) {
  if (const auto* arr = value.Get<json::Array>()) {
    auto f = FilterNull(*arr);
    if (!f.usable) return std::nullopt;
    if (f.had_nulls && f.members.empty()) return IsNull(column);
    const bool had_nulls = f.had_nulls;
    sql_helpers::Expr in = sql_helpers::Compare(column, "IN", sql_helpers::Literal(json::Value(std::move(f.members))));
    if (had_nulls) return sql_helpers::Or({in, IsNull(column)});
    return in;
  }
  if (value.IsNull()) return IsNull(column);
  // A single non-null value is wrapped as a one-member list.
  return sql_helpers::Compare(column, "IN", sql_helpers::Literal(json::Value(json::Array{value})));
}

// NIN works the other way from IN. When the list held a null, NULL rows stay out. Otherwise they
// are added back. Example: [1, null] gives "col NOT IN (1)", and [1] gives "(col NOT IN (1)) OR
// (col IS NULL)".
std::optional<sql_helpers::Expr> MakeNinExpr(const sql_helpers::Expr& column, const json::Value& value) {
  if (const auto* arr = value.Get<json::Array>()) {
    auto f = FilterNull(*arr);
    if (!f.usable) return std::nullopt;
    if (f.had_nulls && f.members.empty()) return IsNotNull(column);
    const bool had_nulls = f.had_nulls;
    sql_helpers::Expr not_in =
        sql_helpers::Compare(column, "NOT IN", sql_helpers::Literal(json::Value(std::move(f.members))));
    if (had_nulls) return not_in;
    return sql_helpers::Or({not_in, IsNull(column)});
  }
  if (value.IsNull()) return IsNotNull(column);
  return sql_helpers::Or(
      {sql_helpers::Compare(column, "NOT IN", sql_helpers::Literal(json::Value(json::Array{value}))), IsNull(column)});
}

std::optional<sql_helpers::Expr> MakeFilterExpr(const common::RuleFilter& filter, const common::BuildOptions& options) {
  const std::string& action = filter.Action;
  const json::Value& value = filter.Value;
  // The table and filter names are joined with a dot and then split on dots, so a dot inside
  // `Name` also splits the path.
  sql_helpers::Expr column = sql_helpers::Ident(sql_helpers::ParseDottedName(filter.TableName + "." + filter.Name));

  // The LIKE family compares the column's text, so a date-like pattern must not turn the
  // column into a date first.
  if (const LikeAction* like = FindLikeAction(action)) return LikeExpr(column, *like, value, options);
  // The date cast applies to every action below. Only a single date string triggers it, never an
  // array, so RANGE and DATE_RANGE bounds do not cast the column.
  if (IsValueDate(value)) column = sql_helpers::Cast(column, options.DateType);

  // Actions must match exactly, case included. An unknown action returns no condition, and
  // `MakeFiltersDeep` skips the filter.
  if (action == "EQ") return EqExpr(column, value);
  if (action == "NEQ") return NeqExpr(column, value);
  if (action == "GT") return sql_helpers::Compare(column, ">", sql_helpers::Literal(value));
  if (action == "GTE") return sql_helpers::Compare(column, ">=", sql_helpers::Literal(value));
  if (action == "LT") return sql_helpers::Compare(column, "<", sql_helpers::Literal(value));
  if (action == "LTE") return sql_helpers::Compare(column, "<=", sql_helpers::Literal(value));
  if (action == "IN") return MakeInExpr(column, value);
  if (action == "NIN") return MakeNinExpr(column, value);
  // DATE_RANGE builds the same condition as RANGE, and NDATE_RANGE the same as NRANGE.
  if (action == "RANGE" || action == "DATE_RANGE") return RangeExpr(column, value, true);
  if (action == "NRANGE" || action == "NDATE_RANGE") return RangeExpr(column, value, false);
  return std::nullopt;
}

// Conditions are joined with AND. A node whose `Logical` is "or" closes the current AND group, and
// all groups are then joined with OR. Example: a with "or", then b, then c gives a OR (b AND c).
// Children are built recursively and become one condition.
sql_helpers::Expr MakeFiltersDeep(const std::vector<common::RuleFilter>& filters, const common::BuildOptions& options) {
  std::vector<sql_helpers::Expr> or_list;
  std::vector<sql_helpers::Expr> and_group;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const auto& node = filters[i];
    std::optional<sql_helpers::Expr> condition;
    // When a node has both, its children are used and its own action is ignored.
    if (!node.Child.empty()) {
      condition = MakeFiltersDeep(node.Child, options);
    } else if (!node.Action.empty()) {
      condition = MakeFilterExpr(node, options);
    }
    if (!condition) continue;
    // The link is carried by the node before, whether or not that node produced anything.
    if (i > 0 && EqualsOrIgnoringAsciiCase(filters[i - 1].Logical)) {
      or_list.push_back(sql_helpers::And(std::move(and_group)));
      and_group.clear();
    }
    and_group.push_back(std::move(*condition));
  }
  or_list.push_back(sql_helpers::And(std::move(and_group)));
  return sql_helpers::Or(std::move(or_list));
}

}  // namespace cache_connector::builder
