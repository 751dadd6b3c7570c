/*
 * Text pieces shared by the two exposition formats, each appending to a caller's string.
 * `AppendSeries` writes a series name with its optional label block. It uses `AppendEscaped` for
 * label values and `AppendNumber` for a bucket's `le` bound. `TypeWord` lets each format supply
 * its own word for untyped families.
 */
#include "tools/prometheus/text_parts.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace prometheus {

void AppendEscaped(std::string& out, std::string_view text, Escape what) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        // The text format's HELP leaves double quotes as they are; only label values and
        // OpenMetrics HELP escape them.
        if (what == Escape::kLabelValue) {
          out += "\\\"";
        } else {
          out += c;
        }
        break;
      default:
        out += c;
    }
  }
}

void AppendNumber(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[32];
  // `to_chars` with no format gives the shortest text that reads back as the same double, and it
  // fits in 32 bytes.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void AppendInteger(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, which fits.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void AppendSeries(std::string& out, std::string_view name, std::string_view suffix, const Labels& labels,
                  const double* le) {
  out += name;
  out += suffix;
  // With no labels and no bound there are no braces at all.
  if (labels.empty() && le == nullptr) return;
  out += '{';
  bool first = true;
  for (const auto& l : labels) {
    if (!first) out += ',';
    first = false;
    out += l.name;
    out += "=\"";
    AppendEscaped(out, l.value, Escape::kLabelValue);
    out += '"';
  }
  if (le != nullptr) {
    // `le` always goes last, with a comma only if label pairs came before it.
    if (!first) out += ',';
    out += "le=\"";
    AppendNumber(out, *le);
    out += '"';
  }
  out += '}';
}

std::string_view TypeWord(MetricType t, std::string_view untyped) {
  switch (t) {
    case MetricType::Counter:
      return "counter";
    case MetricType::Gauge:
      return "gauge";
    case MetricType::Histogram:
      return "histogram";
    case MetricType::Summary:
      return "summary";
    // Untyped, and any value outside the listed cases, falls through to the caller's word.
    case MetricType::Untyped:
      break;
  }
  return untyped;
}

}  // namespace prometheus
