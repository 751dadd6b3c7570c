/*
 * Builds and searches a tree with one node per path segment. Add walks a pattern's segments and
 * creates static, parameter or catch-all children, refusing conflicts. Find recurses through the
 * decoded path, trying the static child first, then the parameter, then the catch-all, and
 * backtracks captured parameters when a branch fails.
 */
#include "tools/web/route_tree.hpp"

#include <stdexcept>

namespace web::detail {
namespace {

std::invalid_argument BadPattern(const std::string& pattern, const std::string& why) {
  return std::invalid_argument("web route \"" + pattern + "\": " + why);
}

}  // namespace

void RouteTree::Add(const std::string& pattern, HandlersChain chain) {
  // "/" yields one empty segment stored as the static child "", so "/" and "/a/" (whose last
  // segment is empty) are routes of their own.
  if (pattern.empty() || pattern.front() != '/') throw BadPattern(pattern, "must start with '/'");
  Node* node = &root_;
  std::string_view rest = pattern;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the '/'
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    // rest keeps the next "/", which the loop strips at the top: "/u/:id" gives the segments "u"
    // then ":id".
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (!seg.empty() && seg.front() == ':') {
      std::string name(seg.substr(1));
      if (name.empty()) throw BadPattern(pattern, "parameter without a name");
      // A node has one parameter name: after "/u/:id", adding "/u/:name/x" throws, while
      // "/u/:id/x" shares the node.
      if (node->param && node->param_name != name)
        throw BadPattern(pattern, "conflicts with parameter :" + node->param_name);
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name = name;
      }
      node = node->param.get();
    } else if (!seg.empty() && seg.front() == '*') {
      std::string name(seg.substr(1));
      if (name.empty()) throw BadPattern(pattern, "catch-all without a name");
      if (!rest.empty()) throw BadPattern(pattern, "catch-all must be the last segment");
      if (node->catch_all && node->catch_all_name != name)
        throw BadPattern(pattern, "conflicts with catch-all *" + node->catch_all_name);
      if (!node->catch_all) {
        node->catch_all = std::make_unique<Node>();
        node->catch_all_name = name;
      }
      node = node->catch_all.get();
    } else {
      auto it = node->statics.find(seg);
      if (it == node->statics.end()) it = node->statics.emplace(std::string(seg), std::make_unique<Node>()).first;
      node = it->second.get();
    }
  }
  // A duplicate is detected only at the final node; the nodes created on the way stay in the tree.
  if (node->pattern) throw BadPattern(pattern, "registered twice");
  node->pattern = pattern;
  node->chain = std::move(chain);
}

bool RouteTree::MatchFrom(const Node& node, std::string_view rest, Match& out) {
  if (rest.empty()) {
    if (!node.pattern) return false;
    out.pattern = &*node.pattern;
    out.chain = &node.chain;
    return true;
  }
  std::string_view after_slash = rest.substr(1);
  auto slash = after_slash.find('/');
  std::string_view seg = after_slash.substr(0, slash);
  std::string_view next = slash == std::string_view::npos ? std::string_view{} : after_slash.substr(slash);

  // When the static subtree fails, the search falls through to the parameter, so "/u/new" can
  // still reach "/u/:id" if "/u/new" itself has no route.
  if (auto it = node.statics.find(seg); it != node.statics.end() && MatchFrom(*it->second, next, out)) return true;
  // A parameter never binds an empty segment: "/u/" does not match "/u/:id".
  if (node.param && !seg.empty()) {
    out.params.push_back({node.param_name, std::string(seg)});
    if (MatchFrom(*node.param, next, out)) return true;
    // Popping undoes the capture so a failed branch leaves no stale parameter.
    out.params.pop_back();
  }
  if (node.catch_all && node.catch_all->pattern) {
    out.params.push_back({node.catch_all_name, std::string(rest)});
    out.pattern = &*node.catch_all->pattern;
    out.chain = &node.catch_all->chain;
    return true;
  }
  return false;
}

std::optional<RouteTree::Match> RouteTree::Find(std::string_view path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  Match m;
  if (!MatchFrom(root_, path, m)) return std::nullopt;
  return m;
}

}  // namespace web::detail
