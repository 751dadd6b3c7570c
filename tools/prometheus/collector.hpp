#pragma once
// What a registry gathers from: anything that can name its families up front and turn its
// current values into family records on demand.
#include <memory>
#include <string>
#include <vector>

#include "tools/prometheus/model.hpp"
#include "tools/runtime/error.hpp"

namespace prometheus {

class Collector {
 public:
  virtual ~Collector() = default;
  // The names of the families Collect produces; registration refuses a name taken already.
  virtual std::vector<std::string> Describe() const = 0;
  // Appends the families with their current values. Called by concurrent scrapes.
  virtual rt::Status Collect(std::vector<Family>& out) const = 0;
};

// Name, help text and label names of a family with labelled series.
struct Desc {
  std::string name;
  std::string help;
  std::vector<std::string> label_names;
};

// Throws std::invalid_argument for an invalid metric or label name: families are declared
// at start-up, so that is a programming error.
void CheckDesc(const Desc& desc);

}  // namespace prometheus
