/*
 * Implements the exemplar slot's sequence lock. Store claims the slot by moving an even sequence
 * to odd, writes every field, then publishes the next even number. Load copies the fields between
 * two reads of the sequence and keeps the copy only if the sequence did not move.
 */
#include "tools/prometheus/exemplar_slot.hpp"

#include <bit>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace prometheus {

void ExemplarSlot::Store(std::string_view labels, double value, double timestamp) noexcept {
  if (labels.size() > kMaxLabelBytes) return;
  std::uint32_t s = seq_.load(std::memory_order_relaxed);
  // An odd sequence means another writer holds the slot, so this observation is dropped.
  if ((s & 1) != 0) return;
  // Acquire keeps the stores below after the claim.
  if (!seq_.compare_exchange_strong(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
  size_.store(static_cast<std::uint32_t>(labels.size()), std::memory_order_relaxed);
  value_bits_.store(std::bit_cast<std::uint64_t>(value), std::memory_order_relaxed);
  timestamp_bits_.store(std::bit_cast<std::uint64_t>(timestamp), std::memory_order_relaxed);
  // Labels go into 8-byte words with the last one zero-padded: 10 bytes fill word 0 and two bytes
  // of word 1.
  for (std::size_t i = 0; i * 8 < labels.size(); ++i) {
    std::uint64_t word = 0;
    std::memcpy(&word, labels.data() + i * 8, std::min<std::size_t>(8, labels.size() - i * 8));
    words_[i].store(word, std::memory_order_relaxed);
  }
  seq_.store(s + 2, std::memory_order_release);
}

std::optional<Exemplar> ExemplarSlot::Load() const {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::uint32_t before = seq_.load(std::memory_order_acquire);
    // Zero means the slot was never written.
    if (before == 0) return std::nullopt;
    if ((before & 1) != 0) {
      std::this_thread::yield();
      continue;
    }
    const std::size_t size = std::min<std::size_t>(size_.load(std::memory_order_relaxed), kMaxLabelBytes);
    Exemplar e;
    e.value = std::bit_cast<double>(value_bits_.load(std::memory_order_relaxed));
    e.timestamp = std::bit_cast<double>(timestamp_bits_.load(std::memory_order_relaxed));
    char buf[kMaxLabelBytes];
    for (std::size_t i = 0; i * 8 < size; ++i) {
      const std::uint64_t word = words_[i].load(std::memory_order_relaxed);
      std::memcpy(buf + i * 8, &word, 8);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed sequence means a write overlapped the copy, so the copy is discarded and the read
    // retried.
    if (seq_.load(std::memory_order_relaxed) != before) continue;
    e.labels.assign(buf, size);
    return e;
  }
  return std::nullopt;
}

double NowSeconds() noexcept {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Millisecond precision, expressed in seconds.
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) / 1000.0;
}

}  // namespace prometheus
