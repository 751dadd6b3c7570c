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
namespace database_clickhouse::plugin_use_case {

class LoadMemoryScope {
 public:
  LoadMemoryScope();
  ~LoadMemoryScope();
  LoadMemoryScope(const LoadMemoryScope&) = delete;
  LoadMemoryScope& operator=(const LoadMemoryScope&) = delete;
};

}  // namespace database_clickhouse::plugin_use_case
