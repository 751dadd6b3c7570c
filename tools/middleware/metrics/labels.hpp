#pragma once
// Label values of a finished request, bounded so that the number of series stays bounded:
// ten method words, the status codes, and route patterns rather than raw paths.
#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/web/ctx.hpp"

namespace middleware::metrics {

// "get", "put", "post", "head", "patch", "trace", "delete", "notify", "connect", "options" for
// that word in all upper-case or all lower-case letters; "unknown" for anything else ("Get").
std::string_view MethodLabel(std::string_view method);
// "200" for 0 and 200, the digits of any other status from 100 to 599, "unknown" otherwise.
std::string_view CodeLabel(int status);
// The request line (target, method, protocol name), every header name and value but Host,
// the host, and the declared body length (0 when none is declared).
std::size_t ApproximateRequestSize(const web::Request& request);

using LabelFunc = std::function<std::string(const web::Ctx&)>;
using ExtraLabels = std::vector<std::pair<std::string, LabelFunc>>;

// method, code, path (the matched route pattern, empty for no match), then the extra labels.
class RequestLabels {
 public:
  RequestLabels(const web::Ctx& c, const ExtraLabels& extra);
  std::span<const std::string_view> Values() const;

 private:
  std::array<std::string_view, 3> fixed_;
  std::vector<std::string> extra_values_;
  std::vector<std::string_view> all_;
};

}  // namespace middleware::metrics
