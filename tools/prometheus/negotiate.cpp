/*
 * Parses an HTTP Accept header into media types, each with its version parameter and quality,
 * ordered by preference. It then chooses the exposition format from the first entry it recognises.
 * Entries with a quality of 0, with an unparsable quality or with an empty type are dropped. If
 * nothing suitable comes first, the result is plain text.
 */
#include <algorithm>
#include <charconv>
#include <vector>

#include "tools/ascii/ascii.hpp"
#include "tools/prometheus/exposition.hpp"

namespace prometheus {
namespace {

// The string_views point into the header passed to ParseAccept and stay valid only as long as it
// does.
struct Entry {
  std::string_view type;  // "text/plain"
  std::string_view version;
  double q = 1;
};

// Splits items at commas and each item's parameters at semicolons. Parameters without '=' are
// skipped, and surrounding quotes are removed from values.
std::vector<Entry> ParseAccept(std::string_view accept) {
  std::vector<Entry> out;
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
    const auto semi = item.find(';');
    Entry e{.type = ascii::TrimOws(item.substr(0, semi)), .version = {}, .q = 1};
    std::string_view params = semi == std::string_view::npos ? std::string_view{} : item.substr(semi + 1);
    while (!params.empty()) {
      const auto next = params.find(';');
      std::string_view p = params.substr(0, next);
      params = next == std::string_view::npos ? std::string_view{} : params.substr(next + 1);
      const auto eq = p.find('=');
      if (eq == std::string_view::npos) continue;
      const auto key = ascii::TrimOws(p.substr(0, eq));
      auto value = ascii::TrimOws(p.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (ascii::EqualsIgnoreCase(key, "q")) {
        double q = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
        // A quality that does not parse in full, such as "abc" or "0.5x", becomes 0, which drops
        // the entry below.
        e.q = (ec == std::errc() && end == value.data() + value.size()) ? q : 0;
      } else if (ascii::EqualsIgnoreCase(key, "version")) {
        e.version = value;
      }
    }
    // This is how ",,;;=" produces no entries at all and so falls back to text.
    if (!e.type.empty() && e.q > 0) out.push_back(e);
  }
  // Stable, so among equal qualities the entry listed first in the header wins.
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.q > b.q; });
  return out;
}

}  // namespace

Negotiated Negotiate(std::string_view accept) {
  for (const auto& e : ParseAccept(accept)) {
    if (ascii::EqualsIgnoreCase(e.type, "application/openmetrics-text") &&
        (e.version.empty() || e.version == "1.0.0" || e.version == "0.0.1")) {
      // A missing version is answered as 1.0.0, while 0.0.1 is echoed back as requested.
      const std::string version = e.version.empty() ? "1.0.0" : std::string(e.version);
      return {Format::kOpenMetrics, "application/openmetrics-text; version=" + version + "; charset=utf-8"};
    }
    if (ascii::EqualsIgnoreCase(e.type, "text/plain") && (e.version.empty() || e.version == "0.0.4")) break;
  }
  return {Format::kText, std::string(kTextContentType)};
}

}  // namespace prometheus
