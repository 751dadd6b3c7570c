#pragma once
// The pieces of text both exposition formats share: escapes, numbers, series names.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/prometheus/model.hpp"

namespace prometheus {

enum class Escape {
  kHelp,        // the text format's HELP: backslash and line feed
  kLabelValue,  // label values in both formats, and OpenMetrics HELP: also the double quote
};

void AppendEscaped(std::string& out, std::string_view text, Escape what);

// The shortest text that reads back as `v`; "+Inf", "-Inf" and "NaN" as both formats spell them.
void AppendNumber(std::string& out, double v);
void AppendInteger(std::string& out, std::uint64_t v);

// The TYPE line's word for `t`. The formats differ only in the word for an untyped family:
// "untyped" in the text format, "unknown" in OpenMetrics.
std::string_view TypeWord(MetricType t, std::string_view untyped);

// name, suffix and the label set: name_suffix{a="x",b="y"}; with `le`, a bucket's bound as the
// last pair.
void AppendSeries(std::string& out, std::string_view name, std::string_view suffix, const Labels& labels,
                  const double* le = nullptr);

}  // namespace prometheus
