#pragma once
// Routes of one method as a tree of path segments: static segments first, then a ":name"
// parameter, then a final "*name" catch-all.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/web/ctx.hpp"

namespace web::detail {

class RouteTree {
 public:
  struct Match {
    const std::string* pattern = nullptr;
    const HandlersChain* chain = nullptr;
    std::vector<PathParam> params;
  };

  // Throws std::invalid_argument for a malformed pattern or one that conflicts with a
  // registered route.
  void Add(const std::string& pattern, HandlersChain chain);
  // `path` is the decoded request path, starting with "/".
  std::optional<Match> Find(std::string_view path) const;

 private:
  struct Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
    std::unique_ptr<Node> param;
    std::string param_name;
    std::unique_ptr<Node> catch_all;
    std::string catch_all_name;
    std::optional<std::string> pattern;
    HandlersChain chain;
  };
  static bool MatchFrom(const Node& node, std::string_view rest, Match& out);

  Node root_;
};

}  // namespace web::detail
