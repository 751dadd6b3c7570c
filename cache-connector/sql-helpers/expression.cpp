#include "cache-connector/sql-helpers/expression.hpp"

namespace cache_connector::sql_helpers {

namespace {
// The node is built inside its shared allocation instead of being moved there in a temporary
// ExprNode; g++ 12 takes that move of a json::Value for a read of uninitialized storage.
template <class N>
Expr Make(N&& node) {
  auto shared = std::make_shared<ExprNode>();
  shared->v.emplace<std::decay_t<N>>(std::forward<N>(node));
  return Expr(std::move(shared));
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
Expr Template(std::string text, std::vector<Expr> args) { return Make(TemplateNode{std::move(text), std::move(args)}); }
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
