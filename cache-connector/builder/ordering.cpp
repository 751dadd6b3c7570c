/*
 * Turns each rule's sort entries into ORDER BY terms, using an output column's alias when the sort
 * name matches a column that has one. Pagination appends these terms for every rule in order and
 * takes the limit and offset from the last rule that sets each.
 */
#include "cache-connector/builder/ordering.hpp"

#include <map>
#include <set>
#include <string>

namespace cache_connector::builder {

std::vector<sql_helpers::OrderTerm> Sort(const common::Rule& rule) {
  // Output columns by name; a repeated name is filed under name + function (amountAVG), so that
  // a sort that names the function finds the right one.
  std::map<std::string, const common::RuleColumn*, std::less<>> columns;
  // seen holds the names already filed, so each later column with the same name is filed under
  // name plus function.
  std::set<std::string, std::less<>> seen;
  for (const auto& col : rule.Column) {
    // Example: amount with SUM, then amount with AVG, files them as "amount" and "amountAVG". A
    // third amount with AVG would overwrite "amountAVG".
    const std::string key = seen.contains(col.Name) ? col.Name + col.Fun : col.Name;
    columns[key] = &col;
    seen.insert(col.Name);
  }

  std::vector<sql_helpers::OrderTerm> terms;
  for (const auto& s : rule.Sort) {
    // The name plus AggFN lookup comes first; with an empty AggFN it is the same key as the
    // plain-name lookup.
    auto it = columns.find(s.Name + s.AggFN);
    if (it == columns.end()) it = columns.find(s.Name);
    // A matching column without an alias, or no match at all, sorts by the sort name itself.
    const std::string& term = (it != columns.end() && !it->second->As.empty()) ? it->second->As : s.Name;
    terms.push_back(sql_helpers::OrderTerm{sql_helpers::Ident(sql_helpers::ParseDottedName(term)),
                                           s.Direction == common::kOrderAscending});
  }
  return terms;
}

void Pagination(sql_helpers::SelectStatement& statement, const common::RuleGroup& rules) {
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  for (const auto& rule : rules) {
    for (auto& term : Sort(rule)) statement.order_by.push_back(std::move(term));
    // A later rule's limit, even 0, replaces an earlier one. For example, limits 10 and then 0
    // leave no limit.
    if (rule.Limit) limit = rule.Limit;
    if (rule.Offset) offset = rule.Offset;
  }
  statement.limit.reset();
  // A negative limit is not 0, so it is kept.
  if (limit && *limit != 0) statement.limit = limit;
  // With no offset in any rule, the offset is 0.
  statement.offset = offset.value_or(0);
}

}  // namespace cache_connector::builder
