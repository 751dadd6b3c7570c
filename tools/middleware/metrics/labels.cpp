/*
 * Turns a finished request into bounded label values. Methods map to ten lower-case words and
 * statuses to cached digit strings. RequestLabels puts method, code and route pattern in front of
 * any extra label values. ApproximateRequestSize estimates a request's size from its line, headers
 * and declared length.
 */
#include "tools/middleware/metrics/labels.hpp"

#include <charconv>

#include "tools/ascii/ascii.hpp"

namespace middleware::metrics {
namespace {

constexpr std::array<std::string_view, 10> kMethods = {"get",   "put",    "post",   "head",    "patch",
                                                       "trace", "delete", "notify", "connect", "options"};

bool SameLetters(std::string_view method, std::string_view lower, bool upper) {
  if (method.size() != lower.size()) return false;
  for (std::size_t i = 0; i < method.size(); ++i) {
    // Upper-cases by offset, which holds because every word in kMethods is lower-case letters
    // only; mixed case such as "Get" matches neither form.
    const char want = upper ? static_cast<char>(lower[i] - 'a' + 'A') : lower[i];
    if (method[i] != want) return false;
  }
  return true;
}

}  // namespace

std::string_view MethodLabel(std::string_view method) {
  for (auto m : kMethods) {
    // Returns a view into the static kMethods, so the label outlives the call.
    if (SameLetters(method, m, false) || SameLetters(method, m, true)) return m;
  }
  return "unknown";
}

std::string_view CodeLabel(int status) {
  // Built once on first use; entry i holds the digits of 100 + i.
  static const std::array<std::string, 500> kCodes = [] {
    std::array<std::string, 500> codes;
    for (int i = 0; i < 500; ++i) codes[static_cast<std::size_t>(i)] = std::to_string(100 + i);
    return codes;
  }();
  // 0 is read as 200, for a response whose status was never set.
  if (status == 0) status = 200;
  if (status < 100 || status > 599) return "unknown";
  // 404 maps to index 304, which holds "404".
  return kCodes[static_cast<std::size_t>(status - 100)];
}

std::size_t ApproximateRequestSize(const web::Request& request) {
  std::size_t size = request.target.size() + request.method.size() + std::string_view("HTTP/1.1").size();
  for (const auto& [name, value] : request.headers.Fields()) {
    // Host is skipped here and only its value added below, so its name is not counted.
    if (ascii::EqualsIgnoreCase(name, "Host")) continue;
    size += name.size() + value.size();
  }
  size += request.headers.Get("Host").size();
  if (auto declared = request.headers.Find("Content-Length")) {
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
    // Only a value that parses as a whole unsigned number counts; the body bytes themselves are
    // never measured.
    if (ec == std::errc() && end == declared->data() + declared->size()) size += length;
  }
  return size;
}

RequestLabels::RequestLabels(const web::Ctx& c, const ExtraLabels& extra)
    : fixed_{MethodLabel(c.Method()), CodeLabel(c.ResponseStatus()), c.FullPath()} {
  // With no extras all_ stays empty and Values returns fixed_.
  if (extra.empty()) return;
  extra_values_.reserve(extra.size());
  // An empty function yields an empty value rather than being called.
  for (const auto& [name, fn] : extra) extra_values_.push_back(fn ? fn(c) : std::string{});
  // all_ is filled only after every extra value is stored, so a later reallocation of
  // extra_values_ cannot move strings out from under its views.
  all_.assign(fixed_.begin(), fixed_.end());
  all_.insert(all_.end(), extra_values_.begin(), extra_values_.end());
}

std::span<const std::string_view> RequestLabels::Values() const {
  if (all_.empty()) return fixed_;
  return all_;
}

}  // namespace middleware::metrics
