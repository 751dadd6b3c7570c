/*
 * Dispatches requests through per-method route trees. Handle copies the middleware registered so
 * far in front of the route's handlers and stores that chain in the tree for its method, while Use
 * also refreshes the chain used for unmatched paths. Serve looks up the tree for the request's
 * method and runs the matched chain. When only the path with its trailing slash toggled matches,
 * it answers a redirect instead. Otherwise it runs the middleware with 404 already set, and adds
 * the default body if nothing was written.
 */
#include "tools/web/engine.hpp"

#include "tools/web/route_tree.hpp"

namespace web {
namespace {

constexpr std::string_view kNotFoundBody = "404 page not found";

// The same path with its trailing slash added or removed; empty for the root.
std::string ToggleTrailingSlash(std::string_view path) {
  if (path.size() <= 1) return {};
  if (path.back() == '/') return std::string(path.substr(0, path.size() - 1));
  return std::string(path) + "/";
}

void AnswerRedirect(Ctx& c, const std::string& raw_location) {
  // A location starting with "//" would name another host; keep it a path on this one.
  std::string location = raw_location;
  while (location.size() > 1 && location[0] == '/' && location[1] == '/') location.erase(0, 1);
  if (!c.RawQuery().empty()) location += "?" + c.RawQuery();
  const bool get = c.Method() == "GET" || c.Method() == "HEAD";
  // HEAD gets the HTML body like GET but with code 307, since only GET is given 301; other methods
  // get a status with no body.
  const int code = c.Method() == "GET" ? 301 : 307;
  c.Header("Location", location);
  if (get) {
    c.Data(code, "text/html; charset=utf-8",
           "<a href=\"" + location + "\">" + (code == 301 ? "Moved Permanently" : "Temporary Redirect") + "</a>.\n\n");
  } else {
    c.Status(code);
  }
}

}  // namespace

Engine::Engine() = default;
Engine::~Engine() = default;

void Engine::Use(std::vector<Handler> middleware) {
  for (auto& m : middleware) middleware_.push_back(std::move(m));
  no_route_chain_ = middleware_;
}

void Engine::Handle(std::string method, std::string pattern, std::vector<Handler> handlers) {
  HandlersChain chain = middleware_;
  for (auto& h : handlers) chain.push_back(std::move(h));
  detail::RouteTree* tree = nullptr;
  for (auto& [m, t] : trees_) {
    if (m == method) tree = t.get();
  }
  if (tree == nullptr) {
    trees_.emplace_back(method, std::make_unique<detail::RouteTree>());
    tree = trees_.back().second.get();
  }
  tree->Add(pattern, std::move(chain));
  routes_.push_back({std::move(method), std::move(pattern)});
}

void Engine::Serve(Ctx& c) const {
  for (const auto& [method, tree] : trees_) {
    if (method != c.Method()) continue;
    if (auto m = tree->Find(c.Path())) {
      c.SetRoute(*m->pattern, std::move(m->params), m->chain);
      c.Run();
      return;
    }
    if (method != "CONNECT") {
      std::string toggled = ToggleTrailingSlash(c.Path());
      if (!toggled.empty() && tree->Find(toggled)) {
        // The target is built from the raw path so the client's own escapes survive, while the
        // match itself used the decoded path.
        AnswerRedirect(c, ToggleTrailingSlash(c.Req().raw_path));
        return;
      }
    }
    // Only the first tree registered for the method is consulted; a miss there falls through to
    // the 404 chain.
    break;
  }
  c.SetRoute({}, {}, &no_route_chain_);
  c.Status(404);
  c.Run();
  // The default body is added only when nothing was written and the status is still 404, so
  // AbortWithStatus(404) keeps its empty body.
  if (!c.Written() && c.ResponseStatus() == 404) c.Data(404, "text/plain", kNotFoundBody);
}

}  // namespace web
