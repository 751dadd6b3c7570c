#pragma once
// The router: global middleware, routes per method with ":name" parameters and a final
// "*name" catch-all, 404 "404 page not found" for an unknown path or a method not registered
// on a path (no 405), and trailing-slash redirects (301 for GET, 307 otherwise).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/web/ctx.hpp"

namespace web {

namespace detail {
class RouteTree;
}

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Middleware run, in this order, before every route's handlers and for unmatched paths.
  // Only routes registered after the call see it.
  void Use(std::vector<Handler> middleware);
  template <class... H>
  void Use(H&&... middleware) {
    Use(std::vector<Handler>{Handler(std::forward<H>(middleware))...});
  }

  // Registers a route. Throws std::invalid_argument for a malformed or conflicting pattern:
  // routes are fixed at start-up, so this is a programming error.
  void Handle(std::string method, std::string pattern, std::vector<Handler> handlers);
  template <class... H>
  void GET(std::string pattern, H&&... handlers) {
    Handle("GET", std::move(pattern), std::vector<Handler>{Handler(std::forward<H>(handlers))...});
  }
  template <class... H>
  void POST(std::string pattern, H&&... handlers) {
    Handle("POST", std::move(pattern), std::vector<Handler>{Handler(std::forward<H>(handlers))...});
  }

  // Dispatches one request: runs the matched chain, or the middleware plus the 404 answer, or
  // answers the redirect. Safe to call concurrently once all routes are registered.
  void Serve(Ctx& c) const;

  struct RouteInfo {
    std::string method;
    std::string pattern;
  };
  const std::vector<RouteInfo>& Routes() const { return routes_; }

 private:
  std::vector<Handler> middleware_;
  HandlersChain no_route_chain_;
  std::vector<RouteInfo> routes_;
  std::vector<std::pair<std::string, std::unique_ptr<detail::RouteTree>>> trees_;
};

}  // namespace web
