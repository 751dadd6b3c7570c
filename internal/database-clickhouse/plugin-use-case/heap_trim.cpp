#include "internal/database-clickhouse/plugin-use-case/heap_trim.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace database_clickhouse::plugin_use_case {
namespace {

using Clock = std::chrono::steady_clock;

// Under steady traffic the count seldom reaches zero; trimming at most this often keeps the
// heap close to what the running loads use, at the price of one walk over the arenas.
constexpr auto kMinTrimInterval = std::chrono::seconds(5);

struct LoadCount {
  std::mutex mu;
  std::size_t running = 0;
  Clock::time_point last_trim{};
};

LoadCount& Loads() {
  static LoadCount loads;
  return loads;
}

}  // namespace

namespace {

// Large enough for a decoded block and a piece of a chunk's text; what is freed stays in the
// heap until the trim of the loads.
constexpr int kMmapThresholdBytes = 4 << 20;
constexpr int kTrimThresholdBytes = 32 << 20;

void KeepFreedBlocksForReuse() {
  static const bool tuned = [] {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    return true;
  }();
  (void)tuned;
}

}  // namespace

LoadMemoryScope::LoadMemoryScope() {
  KeepFreedBlocksForReuse();
  LoadCount& loads = Loads();
  std::lock_guard lock(loads.mu);
  ++loads.running;
}

LoadMemoryScope::~LoadMemoryScope() {
  LoadCount& loads = Loads();
  {
    std::lock_guard lock(loads.mu);
    --loads.running;
    const Clock::time_point now = Clock::now();
    if (loads.running > 0 && now - loads.last_trim < kMinTrimInterval) return;
    loads.last_trim = now;
  }
  ::malloc_trim(0);
}

std::string LargeTextPiece(std::size_t bytes) {
  std::string piece;
  piece.reserve(bytes);  // far above the mapping threshold: a mapping of its own, untouched yet
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(piece.data()) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(piece.data()) + piece.capacity()) & ~(page - 1);
  // Only a hint: where huge pages are off or refused, the piece works as well with small ones.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  return piece;
}

}  // namespace database_clickhouse::plugin_use_case
