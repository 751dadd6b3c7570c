/*
 * Builds a random UUID string. It takes two 64-bit draws from one generator, seeded once from
 * std::random_device and shared under a mutex, then sets the version and variant bits and prints
 * the 36-character text form.
 */
#include "clickhouse-client/query_id.hpp"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace clickhouse_client {

std::string NewQueryId() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t hi, lo;
  {
    std::lock_guard lock(mu);
    hi = rng();
    lo = rng();
  }
  hi = (hi & ~0xF000ULL) | 0x4000ULL;        // version 4
  lo = (lo & ~(3ULL << 62)) | (2ULL << 62);  // variant 1
  // 36 characters plus the terminating null that snprintf writes.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return text;
}

}  // namespace clickhouse_client
