#pragma once
// Building the URL of a route from a service's base URL: the base's path gives way to the
// route's, a query of the base stays.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/runtime/error.hpp"

namespace remote::http_client {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// `base` with its path replaced by `path` (decoded text; a leading "/" is added when missing,
// characters a path cannot hold are escaped), and `query` added to its own query, the whole
// query then encoded in form style with the keys in ascending order. Fails when `base` is not
// an absolute URL.
rt::Result<std::string> RouteUrl(const std::string& base, std::string_view path, const QueryPairs& query = {});

// A path with duplicate and trailing slashes and "." and ".." elements resolved, as a slash
// separated path is cleaned; "/" for a rooted path that cleans to nothing, "." for a relative one.
std::string CleanPath(std::string_view path);

}  // namespace remote::http_client
