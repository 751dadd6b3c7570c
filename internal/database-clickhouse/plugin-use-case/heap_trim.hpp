#pragma once
// Gives freed heap memory back to the system after bursts of loads. glibc keeps what a thread
// frees in that thread's arena, and a burst of streams spreads over many arenas, so resident
// memory would stay near the burst's peak long after the streams have ended. A load holds a
// LoadMemoryScope while it runs; when the last running load ends, or when a load ends and the
// last trim is a while ago, the free pages are returned (malloc_trim).
//
// Since that trim returns the memory, the allocator is told not to do it on its own while loads
// run: by default glibc serves blocks of a megabyte with fresh mappings, or trims the heap top
// as soon as one is freed, so every decoded block cost its pages' faults again (about 20,000 per
// 5 million rows).
#include <cstddef>
#include <string>

namespace database_clickhouse::plugin_use_case {

// An empty string with room for `bytes`, backed by huge pages where the system grants them on
// request: a chunk of hundreds of megabytes (a load with no row limit) then costs a few hundred
// page faults instead of one per 4 KiB, and the kernel reads it back with fewer TLB misses when
// sending it.
std::string LargeTextPiece(std::size_t bytes);

class LoadMemoryScope {
 public:
  LoadMemoryScope();
  ~LoadMemoryScope();
  LoadMemoryScope(const LoadMemoryScope&) = delete;
  LoadMemoryScope& operator=(const LoadMemoryScope&) = delete;
};

}  // namespace database_clickhouse::plugin_use_case
