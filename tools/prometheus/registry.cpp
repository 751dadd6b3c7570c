/*
 * A Registry records each collector together with the names it describes and refuses any name that
 * is already registered. Gather copies the collector list under the lock, then collects without
 * it. It drops families that have no series, sorts and checks each series' labels, and orders
 * series by labels and families by name. A wrapping registerer attaches constant labels by
 * wrapping every collector before handing it to the inner registerer.
 */
#include "tools/prometheus/registry.hpp"

#include <algorithm>

#include "tools/prometheus/error_texts.hpp"

namespace prometheus {
namespace {

// Appends the constant labels after a collector's own; a clash with one of them is caught as a
// duplicate label by Normalise during Gather.
class ConstLabelsCollector final : public Collector {
 public:
  ConstLabelsCollector(Labels constant, std::shared_ptr<const Collector> inner)
      : constant_(std::move(constant)), inner_(std::move(inner)) {}
  std::vector<std::string> Describe() const override { return inner_->Describe(); }
  rt::Status Collect(std::vector<Family>& out) const override {
    const std::size_t first = out.size();
    if (auto st = inner_->Collect(out); !st) return st;
    // Starts at `first` so that only the families this inner collector added get the labels, not
    // those already in `out`.
    for (std::size_t i = first; i < out.size(); ++i) {
      for (auto& m : out[i].metrics) m.labels.insert(m.labels.end(), constant_.begin(), constant_.end());
    }
    return {};
  }

 private:
  const Labels constant_;
  const std::shared_ptr<const Collector> inner_;
};

class WrappingRegisterer final : public Registerer {
 public:
  WrappingRegisterer(Labels constant, std::shared_ptr<Registerer> inner)
      : constant_(std::move(constant)), inner_(std::move(inner)) {}
  // Wrapping happens at registration, so the inner registerer checks the names the inner collector
  // describes.
  rt::Status Register(std::shared_ptr<const Collector> collector) override {
    return inner_->Register(std::make_shared<ConstLabelsCollector>(constant_, std::move(collector)));
  }

 private:
  const Labels constant_;
  const std::shared_ptr<Registerer> inner_;
};

// Compares label lists pair by pair, by name and then value; a list that is a prefix of another
// sorts first.
bool LabelsLess(const Labels& a, const Labels& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const LabelPair& x, const LabelPair& y) { return x.name != y.name ? x.name < y.name : x.value < y.value; });
}

rt::Status Normalise(Family& f) {
  for (auto& m : f.metrics) {
    // Sorting by name places duplicate names next to each other, so one pass finds them; {code,
    // path, code} becomes code, code, path and fails. It also fixes the label order the encoders
    // write.
    std::sort(m.labels.begin(), m.labels.end(), [](const LabelPair& a, const LabelPair& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < m.labels.size(); ++i) {
      if (!ValidLabelName(m.labels[i].name)) {
        return rt::Fail(std::string(error_texts::kInvalidLabel) + m.labels[i].name + " (" + f.name + ")");
      }
      if (i > 0 && m.labels[i].name == m.labels[i - 1].name) {
        return rt::Fail(std::string(error_texts::kDuplicateLabel) + m.labels[i].name + " (" + f.name + ")");
      }
    }
  }
  // Series are ordered by their sorted labels, so the output order does not depend on collection
  // order.
  std::sort(f.metrics.begin(), f.metrics.end(),
            [](const Metric& a, const Metric& b) { return LabelsLess(a.labels, b.labels); });
  return {};
}

}  // namespace

rt::Status Registry::Register(std::shared_ptr<const Collector> collector) {
  // Describe runs before the lock is taken.
  auto names = collector->Describe();
  std::lock_guard lock(mu_);
  for (const auto& n : names) {
    if (std::find(names_.begin(), names_.end(), n) != names_.end()) {
      return rt::Fail(std::string(error_texts::kAlreadyRegistered) + n);
    }
  }
  // Names are recorded only after all have passed, so a rejected registration leaves the registry
  // unchanged.
  names_.insert(names_.end(), names.begin(), names.end());
  collectors_.push_back(std::move(collector));
  return {};
}

rt::Result<std::vector<Family>> Registry::Gather() const {
  std::vector<std::shared_ptr<const Collector>> collectors;
  {
    std::lock_guard lock(mu_);
    // Copying the shared pointers lets collection run unlocked, so a collector registered in the
    // meantime does not affect this gather.
    collectors = collectors_;
  }
  std::vector<Family> out;
  for (const auto& c : collectors) {
    // The first failing collector aborts the whole gather, and its error is wrapped with the
    // collect-failed text.
    if (auto st = c->Collect(out); !st) return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kCollectFailed));
  }
  // A family without series says nothing; it appears once something is recorded.
  std::erase_if(out, [](const Family& f) { return f.metrics.empty(); });
  for (auto& f : out) {
    if (auto st = Normalise(f); !st) return rt::Fail(st.error());
  }
  // Families are ordered by name; registration keeps described names unique.
  std::sort(out.begin(), out.end(), [](const Family& a, const Family& b) { return a.name < b.name; });
  return out;
}

std::shared_ptr<Registerer> WrapRegistererWith(Labels constant, std::shared_ptr<Registerer> inner) {
  return std::make_shared<WrappingRegisterer>(std::move(constant), std::move(inner));
}

}  // namespace prometheus
