#pragma once
// What the kernel tells about a process and the machine under /proc: the one place that reads
// and parses those files, for the metrics exposition and the process metrics endpoint.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/runtime/error.hpp"

namespace procfs {

// The fields of /proc/<pid>/stat that are used here; times in clock ticks.
struct Stat {
  std::uint64_t utime_ticks = 0;
  std::uint64_t stime_ticks = 0;
  // Time spent waiting for block I/O (delay accounting; 0 where the kernel does not keep it).
  std::uint64_t blkio_ticks = 0;
  std::int64_t num_threads = 0;
  // Since boot.
  std::uint64_t start_ticks = 0;
  std::uint64_t vsize_bytes = 0;
  std::int64_t rss_pages = 0;
};

// Parses the text of a stat file; the command name may hold blanks and parentheses.
rt::Result<Stat> ParseStat(std::string_view text);
rt::Result<Stat> ReadStat(pid_t pid);
rt::Result<Stat> ReadSelfStat();

// Resident set size in bytes, from /proc/<pid>/statm.
rt::Result<std::uint64_t> ResidentBytes(pid_t pid);

// Open descriptors of this process (the one used to list them not counted).
rt::Result<std::uint64_t> CountSelfOpenFds();

// The machine's total memory in bytes (MemTotal of /proc/meminfo).
rt::Result<std::uint64_t> MemTotalBytes();
// Boot time in seconds since the epoch (btime of /proc/stat).
rt::Result<std::uint64_t> BootTimeSeconds();

// Whether /proc/<pid> exists for the caller.
rt::Status ProcessExists(pid_t pid);

std::int64_t ClockTicksPerSecond();
std::int64_t PageSizeBytes();

// The whole content of a /proc file (whose size the kernel reports as 0).
rt::Result<std::string> ReadFile(const std::string& path);

}  // namespace procfs
