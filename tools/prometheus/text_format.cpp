// Prometheus text format 0.0.4.
#include "tools/prometheus/exposition.hpp"
#include "tools/prometheus/text_parts.hpp"

namespace prometheus {

std::string EncodeText(const std::vector<Family>& families) {
  std::string out;
  for (const auto& f : families) {
    // A family with empty help gets no HELP line, but its TYPE line is always written.
    if (!f.help.empty()) {
      out += "# HELP ";
      out += f.name;
      out += ' ';
      AppendEscaped(out, f.help, Escape::kHelp);
      out += '\n';
    }
    out += "# TYPE ";
    out += f.name;
    out += ' ';
    out += TypeWord(f.type, "untyped");
    out += '\n';
    for (const auto& m : f.metrics) {
      switch (f.type) {
        case MetricType::Histogram:
          // Each bucket line carries its bound as `le`; an infinite bound prints as "+Inf".
          for (const auto& b : m.buckets) {
            AppendSeries(out, f.name, "_bucket", m.labels, &b.upper_bound);
            out += ' ';
            AppendInteger(out, b.cumulative_count);
            out += '\n';
          }
          // Histograms go on to write `_sum` and `_count` like summaries; summaries write no
          // quantile lines here.
          [[fallthrough]];
        case MetricType::Summary:
          AppendSeries(out, f.name, "_sum", m.labels);
          out += ' ';
          AppendNumber(out, m.sample_sum);
          out += '\n';
          AppendSeries(out, f.name, "_count", m.labels);
          out += ' ';
          AppendInteger(out, m.sample_count);
          out += '\n';
          break;
        // Counters, gauges and untyped families write one line under the bare family name.
        default:
          AppendSeries(out, f.name, "", m.labels);
          out += ' ';
          AppendNumber(out, m.value);
          out += '\n';
      }
    }
  }
  return out;
}

}  // namespace prometheus
