#pragma once
// How this process uses the C library's heap (glibc), in one place.
//
// One arena for every thread. glibc gives threads that meet on an arena's lock arenas of their
// own (up to eight per core), and malloc_trim cannot shrink the top of any arena but the main
// one: after a burst of streams, each with its decoding and writing threads, every one of some
// sixty arenas kept megabytes free at its top, resident until the process ended. With the main
// arena alone every free page can be given back. Threads still take most blocks (the small
// ones) from caches of their own without the lock; a load takes the rest a few times per
// thousand rows.
//
// Freed blocks stay in the heap while work runs: by default glibc serves blocks of a megabyte
// with fresh mappings, or trims the heap top as soon as one is freed, so every decoded block
// cost its pages' faults again (about 20,000 per 5 million rows). The heap goes back to the
// system in one step instead: when bursty work ends (BurstScope), and when the threads of a
// burst of requests have retired (the web server's worker pool calls GiveBack).
#include <cstddef>
#include <string>

namespace heap {

// Sets the allocator's policy. Call at the start of the process, before any thread exists:
// glibc settles the number of arenas the first time it needs more than a few. Idempotent.
void Configure();

// Gives the heap's free pages back to the system now; a walk over the free blocks.
void GiveBack();

// Held by each unit of work that allocates in bursts (a load). When the last one running ends,
// or one ends and the last give-back is a while ago, the free pages go back (GiveBack): under
// steady traffic the count seldom reaches zero.
class BurstScope {
 public:
  BurstScope();
  ~BurstScope();
  BurstScope(const BurstScope&) = delete;
  BurstScope& operator=(const BurstScope&) = delete;
};

// An empty string with room for `bytes`, backed by huge pages where the system grants them on
// request: a text of hundreds of megabytes (a load with no row limit) then costs a few hundred
// page faults instead of one per 4 KiB, and the kernel reads it back with fewer TLB misses when
// sending it. Meant for sizes well above the mapping threshold (4 MiB): such a string has a
// mapping of its own, whose pages go back when it is freed.
std::string HugePageText(std::size_t bytes);

}  // namespace heap
