/*
 * Splits a request target at its first "?" and percent-decodes the path part.
 */
#include "tools/web/request.hpp"

#include "tools/percent/percent.hpp"

namespace web {

bool Request::SetTarget(std::string_view t) {
  if (t.empty() || t.front() != '/') return false;
  std::string_view p = t, q;
  if (auto pos = t.find('?'); pos != std::string_view::npos) {
    p = t.substr(0, pos);
    q = t.substr(pos + 1);
  }
  auto decoded = percent::Decode(p);  // in a path "+" stays "+"
  if (!decoded) return false;
  // The fields are assigned only after decoding succeeds, so a rejected target leaves the Request
  // unchanged.
  target.assign(t);
  raw_path.assign(p);
  raw_query.assign(q);
  path = std::move(*decoded);
  return true;
}

}  // namespace web
