#pragma once
// The exemplar of one series: written by every request that records there, read by scrapes.
// A sequence lock without waiting: a writer that finds another writer at work leaves the
// slot to it (either observation is a fair "latest"), so recording never waits; a reader
// retries while a write is under way. Every field is an atomic, so no access is a data race.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tools/prometheus/model.hpp"

namespace prometheus {

class ExemplarSlot {
 public:
  // Label text longer than the slot holds is not kept (OpenMetrics allows 128 characters of
  // names and values; the slot holds their rendered form with room to spare).
  static constexpr std::size_t kMaxLabelBytes = 256;

  void Store(std::string_view labels, double value, double timestamp) noexcept;
  // Empty until the first store; also when writers kept the slot busy through every retry.
  std::optional<Exemplar> Load() const;

 private:
  static constexpr std::size_t kWords = kMaxLabelBytes / 8;
  std::atomic<std::uint32_t> seq_{0};  // odd while a write is under way
  std::atomic<std::uint32_t> size_{0};
  std::atomic<std::uint64_t> value_bits_{0};
  std::atomic<std::uint64_t> timestamp_bits_{0};
  std::atomic<std::uint64_t> words_[kWords] = {};
};

// Seconds since the epoch, for exemplar timestamps.
double NowSeconds() noexcept;

}  // namespace prometheus
