#pragma once
// The registry that a scrape gathers from, and registerers that add constant labels to what is
// registered through them.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/prometheus/collector.hpp"

namespace prometheus {

class Registerer {
 public:
  virtual ~Registerer() = default;
  // Fails when a family name of `collector` is registered already.
  virtual rt::Status Register(std::shared_ptr<const Collector> collector) = 0;
};

class Gatherer {
 public:
  virtual ~Gatherer() = default;
  // Every family of every collector, sorted by name; series sorted by their labels, labels
  // by name. Fails when a collector fails or a series names a label twice.
  virtual rt::Result<std::vector<Family>> Gather() const = 0;
};

class Registry final : public Registerer, public Gatherer {
 public:
  rt::Status Register(std::shared_ptr<const Collector> collector) override;
  rt::Result<std::vector<Family>> Gather() const override;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<const Collector>> collectors_;
  std::vector<std::string> names_;
};

// Registers into `inner`, adding `constant` to every series of every collector registered
// this way.
std::shared_ptr<Registerer> WrapRegistererWith(Labels constant, std::shared_ptr<Registerer> inner);

}  // namespace prometheus
