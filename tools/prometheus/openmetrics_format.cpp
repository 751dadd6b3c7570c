// OpenMetrics 1.0.0 text: counters are families without "_total" whose samples carry it,
// exemplars follow their sample, and "# EOF" ends the exposition.
#include "tools/prometheus/exposition.hpp"
#include "tools/prometheus/text_parts.hpp"

namespace prometheus {
namespace {

// Counter samples carry this suffix, whether or not the family name had it.
constexpr std::string_view kTotal = "_total";

// Writes " # {labels} value" after the sample value. The timestamp is written only when it is
// positive, so a timestamp of 0 leaves it out.
void AppendExemplar(std::string& out, const std::optional<Exemplar>& e) {
  if (!e) return;
  out += " # {";
  out += e->labels;
  out += "} ";
  AppendNumber(out, e->value);
  if (e->timestamp > 0) {
    out += ' ';
    AppendNumber(out, e->timestamp);
  }
}

}  // namespace

std::string EncodeOpenMetrics(const std::vector<Family>& families) {
  std::string out;
  for (const auto& f : families) {
    std::string_view name = f.name;
    // For example, http_requests_total becomes the family http_requests. A counter whose name
    // lacks the suffix keeps its name, and its samples still get "_total" appended.
    if (f.type == MetricType::Counter && name.ends_with(kTotal)) name.remove_suffix(kTotal.size());
    if (!f.help.empty()) {
      out += "# HELP ";
      out += name;
      out += ' ';
      // Help is escaped like a label value, so quotes are escaped here too, unlike in the text
      // format.
      AppendEscaped(out, f.help, Escape::kLabelValue);
      out += '\n';
    }
    out += "# TYPE ";
    out += name;
    out += ' ';
    // "unknown" is the word written for an untyped family.
    out += TypeWord(f.type, "unknown");
    out += '\n';
    for (const auto& m : f.metrics) {
      switch (f.type) {
        case MetricType::Counter:
          AppendSeries(out, name, kTotal, m.labels);
          out += ' ';
          AppendNumber(out, m.value);
          AppendExemplar(out, m.exemplar);
          out += '\n';
          break;
        case MetricType::Histogram:
          for (const auto& b : m.buckets) {
            // Passing the bound makes AppendSeries add the `le` label; the last bucket prints as
            // "+Inf".
            AppendSeries(out, name, "_bucket", m.labels, &b.upper_bound);
            out += ' ';
            AppendInteger(out, b.cumulative_count);
            AppendExemplar(out, b.exemplar);
            out += '\n';
          }
          // A histogram then writes _sum and _count exactly as a summary does.
          [[fallthrough]];
        case MetricType::Summary:
          AppendSeries(out, name, "_sum", m.labels);
          out += ' ';
          AppendNumber(out, m.sample_sum);
          out += '\n';
          AppendSeries(out, name, "_count", m.labels);
          out += ' ';
          AppendInteger(out, m.sample_count);
          out += '\n';
          break;
        // Gauges and untyped families write their value under the bare family name, with no
        // exemplar.
        default:
          AppendSeries(out, name, "", m.labels);
          out += ' ';
          AppendNumber(out, m.value);
          out += '\n';
      }
    }
  }
  // Written even when there are no families.
  out += "# EOF\n";
  return out;
}

}  // namespace prometheus
