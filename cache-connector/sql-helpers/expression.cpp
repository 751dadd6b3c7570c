#include "cache-connector/sql-helpers/expression.hpp"

namespace cache_connector::sql_helpers {

namespace {
template <class N>
Expr Make(N node) {
  return Expr(std::make_shared<const ExprNode>(ExprNode{std::move(node)}));
}
}  // namespace

Expr Ident(Identifier name) { return Make(IdentifierNode{std::move(name)}); }
Expr Literal(json::Value value) { return Make(LiteralNode{std::move(value)}); }
Expr Compare(Expr left, std::string op, Expr right) {
  return Make(ComparisonNode{std::move(left), std::move(op), std::move(right)});
}
Expr And(std::vector<Expr> members) { return Make(ListNode{Joiner::And, std::move(members)}); }
Expr Or(std::vector<Expr> members) { return Make(ListNode{Joiner::Or, std::move(members)}); }
Expr Call(std::string function, std::vector<Expr> args) { return Make(CallNode{std::move(function), std::move(args)}); }
Expr Template(std::string text, std::vector<Expr> args) {
  return Make(TemplateNode{std::move(text), std::move(args)});
}
Expr Cast(Expr expr, std::string type) { return Make(CastNode{std::move(expr), std::move(type)}); }
Expr As(Expr expr, Identifier alias) { return Make(AliasNode{std::move(expr), std::move(alias)}); }
Expr Unwritable(std::string reason) { return Make(UnwritableNode{std::move(reason)}); }

bool IsEmpty(const Expr& e) {
  const auto* list = std::get_if<ListNode>(&e.node());
  if (list == nullptr) return false;
  for (const auto& m : list->members) {
    if (!IsEmpty(m)) return false;
  }
  return true;
}

}  // namespace cache_connector::sql_helpers
