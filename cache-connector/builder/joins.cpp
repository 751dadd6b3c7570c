/*
 * Builds the join clause for one later rule. It first requires all four join fields to be present
 * and both key lists to have the same length. It then picks the source: the sub-query when
 * FromQuery is set, otherwise the table path, either one carrying the optional alias. Each foreign
 * key is paired by index with a join column, and the equalities are ANDed into the ON condition.
 */
#include "cache-connector/builder/joins.hpp"

#include <string>

namespace cache_connector::builder {
namespace {

// Matching is exact and case-sensitive. Any other text, including "" or "left", falls back to LEFT
// JOIN.
std::string JoinKeyword(const std::string& type) {
  if (type == "INNER") return "INNER JOIN";
  if (type == "LEFT") return "LEFT JOIN";
  if (type == "RIGHT") return "RIGHT JOIN";
  if (type == "FULL") return "FULL JOIN";
  if (type == "LEFT OUTER") return "LEFT OUTER JOIN";
  if (type == "RIGHT OUTER") return "RIGHT OUTER JOIN";
  if (type == "FULL OUTER") return "FULL OUTER JOIN";
  return "LEFT JOIN";
}

// parts is taken by value, so the caller's path is left unchanged; for example, {"shop", "orders"}
// plus "id" names shop.orders.id.
std::string Dotted(std::vector<std::string> parts, const std::string& last) {
  parts.push_back(last);
  return sql_helpers::JoinDotted(parts);
}

}  // namespace

void MakeJoin(std::vector<sql_helpers::Join>& joins, const common::Rule& rule) {
  // A field that is present but empty counts as present, so only an absent field stops the join
  // here.
  if (!rule.JoinType || !rule.JoinColumn || !rule.ForeignKey || !rule.JoinTable) return;
  // Key lists of unequal length give no join and no error.
  if (rule.JoinColumn->size() != rule.ForeignKey->size()) return;

  std::optional<sql_helpers::Identifier> alias;
  if (!rule.Alias.empty()) alias = sql_helpers::ParseDottedName(rule.Alias);
  // A non-empty FromQuery takes precedence over TableName.
  sql_helpers::Source source = rule.FromQuery.empty()
                                   ? sql_helpers::Source(sql_helpers::TableSource{
                                         sql_helpers::ParseDottedName(sql_helpers::JoinDotted(rule.TableName)), alias})
                                   : sql_helpers::Source(sql_helpers::QuerySource{rule.FromQuery, alias});

  std::vector<sql_helpers::Expr> equalities;
  for (std::size_t i = 0; i < rule.ForeignKey->size(); ++i) {
    const std::string& key = (*rule.ForeignKey)[i];
    // Example: with alias "o", key customer_id gives o.customer_id; without an alias and with
    // TableName {shop, orders}, it gives shop.orders.customer_id.
    const std::string left = rule.Alias.empty() ? Dotted(rule.TableName, key) : rule.Alias + "." + key;
    // The right-hand side is always qualified by JoinTable, whatever alias the joined source has.
    const std::string right = Dotted(*rule.JoinTable, (*rule.JoinColumn)[i]);
    equalities.push_back(sql_helpers::Compare(sql_helpers::Ident(sql_helpers::ParseDottedName(left)), "=",
                                              sql_helpers::Ident(sql_helpers::ParseDottedName(right))));
  }
  joins.push_back(
      sql_helpers::Join{JoinKeyword(*rule.JoinType), std::move(source), sql_helpers::And(std::move(equalities))});
}

}  // namespace cache_connector::builder
