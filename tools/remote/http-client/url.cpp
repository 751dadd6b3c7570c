/*
 * Builds service request URLs by replacing a base URL's path with a route path and merging query
 * pairs, and normalises slash-separated paths. RouteUrl parses with Boost.URL and re-encodes the
 * combined query through the percent helpers. CleanPath works on plain strings and does not depend
 * on RouteUrl.
 */
#include "tools/remote/http-client/url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "tools/percent/percent.hpp"
#include "tools/remote/http-client/error_texts.hpp"

namespace remote::http_client {

rt::Result<std::string> RouteUrl(const std::string& base, std::string_view path, const QueryPairs& query) {
  auto parsed = boost::urls::parse_absolute_uri(base);
  // A base that is not an absolute URI fails with the parse text, the quoted base and Boost's own
  // message.
  if (!parsed) return rt::Fail(std::string(error_texts::kParseUrl) + " \"" + base + "\": " + parsed.error().message());
  boost::urls::url u(*parsed);
  std::string p(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  u.set_path(p);
  if (!query.empty()) {
    QueryPairs all;
    // Base pairs go in before the added ones, so repeated keys keep their relative order once the
    // encoder sorts by key; a key with no "=" gets an empty value.
    for (const auto& param : u.params()) all.emplace_back(param.key, param.has_value ? param.value : std::string());
    all.insert(all.end(), query.begin(), query.end());
    u.set_encoded_query(percent::EncodeQuery(std::move(all)));
  }
  return std::string(u.buffer());
}

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      // ".." removes a real element. A leading run of ".." survives only in relative paths, so
      // "a/../.." gives ".." and "/x/../.." gives "/".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? (rooted ? "/" : ".") : out;
}

}  // namespace remote::http_client
