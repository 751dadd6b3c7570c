#include "tools/heap/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>

namespace heap {
namespace {

using Clock = std::chrono::steady_clock;

// Large enough for a decoded block and a piece of a chunk's text; what is freed stays in the
// heap until it is given back.
constexpr int kMmapThresholdBytes = 4 << 20;
constexpr int kTrimThresholdBytes = 32 << 20;

// While bursts overlap, giving back at most this often keeps the heap close to what the
// running work uses, at the price of one walk over the free blocks.
constexpr auto kMinGiveBackInterval = std::chrono::seconds(5);

struct Bursts {
  std::mutex mu;
  std::size_t running = 0;
  Clock::time_point last_give_back{};
};

Bursts& Running() {
  static Bursts bursts;
  return bursts;
}

}  // namespace

void Configure() {
  static const bool configured = [] {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    return true;
  }();
  (void)configured;
}

void GiveBack() { ::malloc_trim(0); }

BurstScope::BurstScope() {
  // For processes that did not configure at their start (tests, benchmarks): the thresholds
  // apply from here on, the single arena only where glibc has not settled the count yet.
  Configure();
  Bursts& bursts = Running();
  std::lock_guard lock(bursts.mu);
  ++bursts.running;
}

BurstScope::~BurstScope() {
  Bursts& bursts = Running();
  {
    std::lock_guard lock(bursts.mu);
    --bursts.running;
    const Clock::time_point now = Clock::now();
    if (bursts.running > 0 && now - bursts.last_give_back < kMinGiveBackInterval) return;
    bursts.last_give_back = now;
  }
  GiveBack();
}

std::string HugePageText(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);  // a mapping of its own, untouched yet
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(text.data()) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(text.data()) + text.capacity()) & ~(page - 1);
  // Only a hint: where huge pages are off or refused, the text works as well with small ones.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  return text;
}

}  // namespace heap
