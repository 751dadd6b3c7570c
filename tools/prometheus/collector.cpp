/*
 * Checks a family description before use, throwing std::invalid_argument that quotes the first bad
 * metric or label name.
 */
#include "tools/prometheus/collector.hpp"

#include <stdexcept>

namespace prometheus {

void CheckDesc(const Desc& desc) {
  if (!ValidMetricName(desc.name)) throw std::invalid_argument("prometheus: invalid metric name \"" + desc.name + "\"");
  for (const auto& l : desc.label_names) {
    if (!ValidLabelName(l)) throw std::invalid_argument("prometheus: invalid label name \"" + l + "\" of " + desc.name);
  }
}

}  // namespace prometheus
