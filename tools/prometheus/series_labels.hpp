#pragma once
// The label pairs of one series: the family's label names with the series' values.
#include <string>
#include <vector>

#include "tools/prometheus/model.hpp"

namespace prometheus::detail {

inline Labels Pair(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  Labels out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) out.push_back({names[i], values[i]});
  return out;
}

}  // namespace prometheus::detail
