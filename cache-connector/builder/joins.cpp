#include "cache-connector/builder/joins.hpp"

#include <string>

namespace cache_connector::builder {
namespace {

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

std::string Dotted(std::vector<std::string> parts, const std::string& last) {
  parts.push_back(last);
  return sql::JoinDotted(parts);
}

}  // namespace

void makeJoin(std::vector<sql::Join>& joins, const common::Rule& rule) {
  if (!rule.JoinType || !rule.JoinColumn || !rule.ForeignKey || !rule.JoinTable) return;
  if (rule.JoinColumn->size() != rule.ForeignKey->size()) return;

  std::optional<sql::Identifier> alias;
  if (!rule.Alias.empty()) alias = sql::ParseDottedName(rule.Alias);
  sql::Source source = rule.FromQuery.empty()
                           ? sql::Source(sql::TableSource{sql::ParseDottedName(sql::JoinDotted(rule.TableName)), alias})
                           : sql::Source(sql::QuerySource{rule.FromQuery, alias});

  std::vector<sql::Expr> equalities;
  for (std::size_t i = 0; i < rule.ForeignKey->size(); ++i) {
    const std::string& key = (*rule.ForeignKey)[i];
    const std::string left = rule.Alias.empty() ? Dotted(rule.TableName, key) : rule.Alias + "." + key;
    const std::string right = Dotted(*rule.JoinTable, (*rule.JoinColumn)[i]);
    equalities.push_back(
        sql::Compare(sql::Ident(sql::ParseDottedName(left)), "=", sql::Ident(sql::ParseDottedName(right))));
  }
  joins.push_back(sql::Join{JoinKeyword(*rule.JoinType), std::move(source), sql::And(std::move(equalities))});
}

}  // namespace cache_connector::builder
