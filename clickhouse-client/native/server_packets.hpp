#pragma once
// Bodies of the small server packets; the packet code has been read already.
#include <cstdint>

#include "clickhouse-client/core/server_exception.hpp"
#include "clickhouse-client/wire/reader.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::native {

struct Progress {
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;
  std::uint64_t total_rows = 0;
  std::uint64_t written_rows = 0;
  std::uint64_t written_bytes = 0;
  std::uint64_t elapsed_ns = 0;
  // Packets carry deltas.
  void Add(const Progress& delta);
};

struct ProfileInfo {
  std::uint64_t rows = 0;
  std::uint64_t blocks = 0;
  std::uint64_t bytes = 0;
  bool applied_limit = false;
  std::uint64_t rows_before_limit = 0;
  bool calculated_rows_before_limit = false;
};

// An exception with its nested causes; the result is the error to report.
rt::Result<ServerException> ReadException(wire::Reader& in);
rt::Result<Progress> ReadProgress(wire::Reader& in, std::uint64_t revision);
rt::Result<ProfileInfo> ReadProfileInfo(wire::Reader& in, std::uint64_t revision);

}  // namespace clickhouse_client::native
