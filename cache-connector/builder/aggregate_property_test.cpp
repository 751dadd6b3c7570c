// Random rule groups: the builder must always give SQL or a clear error, and the SQL must
// keep every name and value from the request inside its quotes.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "cache-connector/builder/aggregate.hpp"
#include "cache-connector/sql-helpers/identifier.hpp"

namespace cache_connector::builder {
namespace {

// Draws rule groups from a seeded generator. Every name and value mixes quotes, backslashes, LIKE
// wildcards, dots and a two-byte letter. Each drawn text is recorded so the checks below can tell
// request input from text the builder adds.
class RandomRules {
 public:
  // A fixed seed gives the same sequence of groups on every run, so the round number in a failure
  // message points to a group that can be reproduced.
  explicit RandomRules(std::uint64_t seed) : rng_(seed) {}

  // Below(5) yields 0 to 4 rules, so about one group in five is empty and must take the
  // empty-group error path.
  common::RuleGroup Group() {
    common::RuleGroup rules(Below(5));  // sometimes empty
    for (auto& r : rules) r = Rule();
    return rules;
  }

  // Every text that went into the group, for checking what comes back out of quotes.
  const std::set<std::string>& Texts() const { return texts_; }
  // Called at the start of each round so that only the texts of the current group count as coming
  // from the request.
  void ClearTexts() { texts_.clear(); }

 private:
  // Uniform in [0, n - 1]. Callers pass n of at least 1, since with n of 0 the expression n - 1
  // wraps to the largest size_t.
  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // True for percent of the 100 values 0 to 99; for example, Chance(30) holds for draws 0 to 29.
  bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }

  // Builds 0 to 6 characters, so the empty text is possible. The é takes two bytes of kAlphabet,
  // and an index at either byte appends the whole letter, so it comes up twice as often as each
  // one-byte character.
  std::string Text() {
    static constexpr std::string_view kAlphabet = "ab.`'\\\"%_ -;()*é";
    std::string s;
    const std::size_t n = Below(7);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = Below(kAlphabet.size());
      // Keep multi-byte characters whole.
      if (static_cast<unsigned char>(kAlphabet[at]) >= 0x80) {
        s += "é";
      } else {
        s += kAlphabet[at];
      }
    }
    // Every text is recorded, the empty one included, whether or not the builder ends up writing
    // it.
    texts_.insert(s);
    return s;
  }
  // Returns 0 to max texts; Below(max + 1) makes max itself reachable.
  std::vector<std::string> Texts(std::size_t max) {
    std::vector<std::string> v(Below(max + 1));
    for (auto& s : v) s = Text();
    return v;
  }
  // Absent half the time, so optional fields are exercised both unset and set.
  template <class T>
  std::optional<T> Maybe(T v) {
    if (Chance(50)) return std::nullopt;
    return v;
  }
  std::string Pick(std::initializer_list<const char*> options) {
    const std::size_t at = Below(options.size());
    return *(options.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // At depth 0 only cases 0 to 4 can be drawn, so arrays (the default branch, hit by 5 and 6) stop
  // nesting when depth runs out. Value(2) gives arrays at most two levels deep.
  json::Value Value(int depth) {
    switch (Below(depth > 0 ? 7 : 5)) {
      case 0:
        return json::Value(nullptr);
      case 1:
        return json::Value(Chance(50));
      case 2: {
        // Edge numbers such as negative zero, the largest finite double, 1e21 and 1e-7 test how
        // doubles are written as literals.
        const double choices[] = {0, 1, -1.5, 1e21, 1e-7, 1000000, 0.1, 123456.75, -0.0, 1.7976931348623157e308};
        return json::Value(choices[Below(std::size(choices))]);
      }
      case 3:
        // These date-like strings, some not real dates, are not recorded in texts_. If written as
        // literals, they still pass IsLiteralFromRequest because they hold only digits and '-'.
        if (Chance(30)) return json::Value(Pick({"2024-02-29", "2023-02-29", "2024-13-01", "0000-01-01"}));
        return json::Value(Text());
      case 4:
        // An object value, which the builder must refuse with an error rather than render.
        return Chance(20) ? json::Value(json::Object{{"k", json::Value(1.0)}}) : json::Value(Text());
      default: {
        json::Array a(Below(4));
        for (auto& m : a) m = Value(depth - 1);
        return json::Value(std::move(a));
      }
    }
  }

  // Up to four filters per level; with Filters(3), children nest at most three levels below the
  // top. The actions and logical words include unknown and mixed-case spellings.
  std::vector<common::RuleFilter> Filters(int depth) {
    std::vector<common::RuleFilter> filters(Below(5));
    for (auto& f : filters) {
      f.Name = Text();
      f.TableName = Chance(50) ? Text() : "";
      f.Action = Pick({"EQ",       "NEQ",         "GT",          "GTE",          "LT",
                       "LTE",      "IN",          "NIN",         "RANGE",        "DATE_RANGE",
                       "NRANGE",   "NDATE_RANGE", "LIKE",        "NLIKE",        "LIKE_I",
                       "NLIKE_I",  "START_LIKE",  "NSTART_LIKE", "START_LIKE_I", "NSTART_LIKE_I",
                       "END_LIKE", "NEND_LIKE",   "END_LIKE_I",  "NEND_LIKE_I",  "eq",
                       ""});
      f.Value = Value(2);
      f.Logical = Pick({"or", "OR", "and", "", "Or", "xor"});
      if (depth > 0 && Chance(25)) f.Child = Filters(depth - 1);
    }
    return filters;
  }

  // Fills every field of a rule. Each join field is left unset half the time, so join parts are
  // sometimes complete and often partial.
  common::Rule Rule() {
    common::Rule r;
    r.TableName = Texts(2);
    // These query texts are not recorded, but they hold no quote characters, so the scanner
    // collects nothing from them.
    if (Chance(20)) r.FromQuery = Pick({"select 1 as x", "SELECT number FROM system.numbers LIMIT 3"});
    r.Alias = Chance(50) ? Text() : "";
    r.ForeignKey = Maybe(Texts(2));
    r.JoinTable = Maybe(Texts(2));
    r.JoinColumn = Maybe(Texts(2));
    r.JoinType = Maybe(Pick({"INNER", "LEFT", "RIGHT", "FULL", "LEFT OUTER", "CROSS", "left", ""}));
    r.Group = Texts(2);
    for (std::size_t i = 0, n = Below(4); i < n; ++i) {
      r.Column.push_back(common::RuleColumn{.Name = Text(),
                                            .As = Chance(50) ? Text() : "",
                                            .Fun = Pick({"", "GROUP", "SUM", "MIN", "MAX", "AVG", "FIRST", "LAST",
                                                         "COUNT", "COUNT_DISTINCT", "DISTINCT", "MEDIAN"})});
    }
    for (std::size_t i = 0, n = Below(3); i < n; ++i) {
      // Direction 0 to 3 covers 1, the only ascending value, and several descending ones.
      r.Sort.push_back(common::RuleSort{.Name = Text(), .AggFN = "", .Direction = static_cast<std::int64_t>(Below(4))});
    }
    r.Filter = Filters(3);
    r.Select = Chance(30) ? Texts(2) : std::vector<std::string>{};
    if (Chance(30)) {
      common::RuleWith w{
          .Alias = "w", .TableName = Chance(50) ? Text() : "", .Columns = {}, .Query = Chance(50) ? "(select 1)" : ""};
      for (std::size_t i = 0, n = Below(3); i < n; ++i) w.Columns.push_back({.Name = Text(), .As = Text()});
      r.With.push_back(std::move(w));
    }
    // Limit ranges from -1 to 3, so both a negative and a zero limit appear; offset ranges from 0
    // to 4.
    if (Chance(50)) r.Limit = static_cast<std::int64_t>(Below(5)) - 1;
    if (Chance(50)) r.Offset = static_cast<std::int64_t>(Below(5));
    return r;
  }

  std::mt19937_64 rng_;
  std::set<std::string> texts_;
};

// Reads SQL the way ClickHouse tokenises quotes and collects what each quoted token decodes
// to. Fails on text that ends inside quotes or has unbalanced parentheses outside them.
struct Tokens {
  // Decoded contents of backtick-quoted tokens.
  std::vector<std::string> names;
  // Decoded contents of single-quoted literals.
  std::vector<std::string> strings;
};

// Walks the SQL once. The inner loop consumes each whole quoted token, so parentheses inside
// quotes never reach the depth count. On failure it sets why and returns nullopt through the comma
// expression.
std::optional<Tokens> Scan(std::string_view sql, std::string& why) {
  Tokens t;
  int depth = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return why = "unbalanced ) at " + std::to_string(i), std::nullopt;
    if (c != '`' && c != '\'') continue;
    std::string decoded;
    bool closed = false;
    for (++i; i < sql.size(); ++i) {
      // A backslash takes the next character as is; for example, `a\`b` decodes to a`b. A
      // backslash as the very last character falls to the else branch and is kept, and the quote
      // then counts as unterminated.
      if (sql[i] == '\\' && i + 1 < sql.size()) {
        decoded += sql[++i];
      } else if (sql[i] == c && c == '\'' && i + 1 < sql.size() && sql[i + 1] == '\'') {
        // Only inside single quotes does a doubled quote stand for one quote, so 'O''Neil' decodes
        // to O'Neil.
        decoded += sql[++i];
      } else if (sql[i] == c) {
        closed = true;
        break;
      } else {
        decoded += sql[i];
      }
    }
    if (!closed) return why = "unterminated quote", std::nullopt;
    (c == '`' ? t.names : t.strings).push_back(decoded);
  }
  if (depth != 0) return why = "unbalanced (", std::nullopt;
  return t;
}

// t1 is the alias the builder gives its inner query. Any other name passes when each non-empty
// dotted piece is a piece of some request text. A name kept whole, such as a.b.c.d, is split here
// and checked piece by piece.
bool IsNameFromRequest(const std::string& part, const std::set<std::string>& pieces) {
  if (part == "t1") return true;
  for (const auto& piece : sql_helpers::SplitDotted(part)) {
    if (!piece.empty() && !pieces.contains(piece)) return false;
  }
  return true;
}

// Takes text by copy because the pattern trimming below changes it.
bool IsLiteralFromRequest(std::string text, const std::set<std::string>& texts) {
  if (texts.contains(text)) return true;
  // LIKE patterns wrap the text in % on either side.
  for (const auto& s : texts) {
    if (text == "%" + s + "%" || text == s + "%" || text == "%" + s) return true;
  }
  // Pattern forms of numbers, booleans and null.
  if (!text.empty() && text.front() == '%') text.erase(0, 1);
  if (!text.empty() && text.back() == '%') text.pop_back();
  // After one % is trimmed from each end, any text made only of digits, '.', 'e', '+' and '-'
  // passes. The empty text passes too, since find_first_not_of on it returns npos.
  return text.find_first_not_of("0123456789.e+-") == std::string::npos || text == "true" || text == "false";
}

// Each of the 3000 rounds renders both statements from one group, so 6000 statements are checked.
TEST(AggregateProperty, RandomRuleGroupsGiveSqlOrAClearErrorAndKeepInputInsideQuotes) {
  RandomRules random(20261215);
  int rendered = 0;
  int failed = 0;
  for (int round = 0; round < 3000; ++round) {
    random.ClearTexts();
    const auto rules = random.Group();
    std::set<std::string> pieces;
    // Request texts are broken into dotted pieces because the builder may split one text on its
    // dots into several quoted names.
    for (const auto& s : random.Texts()) {
      for (const auto& p : sql_helpers::SplitDotted(s)) pieces.insert(p);
    }
    // Each statement either renders or fails; a failure only needs a non-empty message.
    for (const auto& statement : {BuildAggregate("clickhouse", rules), BuildAggregateCount("clickhouse", rules)}) {
      const auto sql = statement.ToSQL();
      if (!sql) {
        ++failed;
        EXPECT_FALSE(sql.error().Message().empty()) << "round " << round;
        continue;
      }
      ++rendered;
      // ASSERT stops the test at the first bad statement, and the message carries the round and
      // the full SQL.
      ASSERT_TRUE(sql->starts_with("SELECT ") || sql->starts_with("WITH ")) << "round " << round << ": " << *sql;
      std::string why;
      const auto tokens = Scan(*sql, why);
      ASSERT_TRUE(tokens.has_value()) << "round " << round << ": " << why << ": " << *sql;
      for (const auto& name : tokens->names) {
        ASSERT_TRUE(IsNameFromRequest(name, pieces)) << "round " << round << ": name [" << name << "] in " << *sql;
      }
      for (const auto& text : tokens->strings) {
        ASSERT_TRUE(IsLiteralFromRequest(text, random.Texts()))
            << "round " << round << ": literal [" << text << "] in " << *sql;
      }
    }
  }
  // Both outcomes must be exercised for the property to mean anything.
  EXPECT_GT(rendered, 500);
  // Each count must pass 500, so neither outcome can become rare without the test noticing.
  EXPECT_GT(failed, 500);
}

}  // namespace
}  // namespace cache_connector::builder
