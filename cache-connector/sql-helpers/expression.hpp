#pragma once
// Immutable SQL expression trees. Building one never fails; whether it can be written (an
// identifier without a name, an object literal) is decided by the dialect that renders it.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cache-connector/sql-helpers/identifier.hpp"
#include "tools/json/value.hpp"

namespace cache_connector::sql_helpers {

class Expr;

struct IdentifierNode {
  Identifier name;
};
// A value written inline as a literal.
struct LiteralNode {
  json::Value value;
};
// "(" left op right ")"; op is one of the operators below.
struct ComparisonNode;
enum class Joiner { And, Or };
// A list of conditions. Members that write nothing are dropped; one member is written alone,
// several are parenthesised and joined.
struct ListNode;
struct CallNode;
// Text in which every "?" stands for the next argument.
struct TemplateNode;
struct CastNode;
struct AliasNode;
// Stands where no sound SQL exists for the input; writing it fails with `reason`.
struct UnwritableNode {
  std::string reason;
};

struct ExprNode;

class Expr {
 public:
  explicit Expr(std::shared_ptr<const ExprNode> node) : node_(std::move(node)) {}
  // The node variant (IdentifierNode, LiteralNode, ...), for visiting.
  const auto& node() const;

 private:
  std::shared_ptr<const ExprNode> node_;
};

struct ComparisonNode {
  Expr left;
  std::string op;
  Expr right;
};
struct ListNode {
  Joiner joiner;
  std::vector<Expr> members;
};
struct CallNode {
  std::string function;
  std::vector<Expr> args;
};
struct TemplateNode {
  std::string text;
  std::vector<Expr> args;
};
struct CastNode {
  Expr expr;
  std::string type;
};
struct AliasNode {
  Expr expr;
  Identifier alias;
};

struct ExprNode {
  std::variant<IdentifierNode, LiteralNode, ComparisonNode, ListNode, CallNode, TemplateNode, CastNode, AliasNode,
               UnwritableNode>
      v;
};

inline const auto& Expr::node() const { return node_->v; }

Expr Ident(Identifier name);
Expr Literal(json::Value value);
Expr Compare(Expr left, std::string op, Expr right);
Expr And(std::vector<Expr> members);
Expr Or(std::vector<Expr> members);
Expr Call(std::string function, std::vector<Expr> args);
Expr Template(std::string text, std::vector<Expr> args);
Expr Cast(Expr expr, std::string type);
Expr As(Expr expr, Identifier alias);
Expr Unwritable(std::string reason);

// True when the expression writes nothing: a list none of whose members writes anything.
bool IsEmpty(const Expr& e);

}  // namespace cache_connector::sql_helpers
