#pragma once
// What one fuzz input exercises, shared by the libFuzzer target and the unit test that replays
// stored inputs: the first byte picks the layout options (or, with its top bit, a type name
// alone), the rest is decoded as a stream of blocks, and every value of every decoded block is
// read and formatted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/columns/time_zone.hpp"
#include "clickhouse-client/wire/byte_source.hpp"

namespace fuzzing {

// Returns how many blocks decoded before the input ended or failed.
inline int DecodeFuzzInput(const std::uint8_t* data, std::size_t size) {
  using namespace clickhouse_client;
  if (size == 0) return 0;
  if ((data[0] & 0x80) != 0) {
    // Type names alone: parse, and build the column objects for what parses.
    auto type = columns::ParseType(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (type) (void)columns::CreateColumn(*type, nullptr);
    return 0;
  }
  columns::BlockOptions options;
  if ((data[0] & 1) != 0) {
    options.revision = 54460;
    options.block_info = true;
  }
  if ((data[0] & 2) != 0) options.server_time_zone = "Europe/Berlin";
  options.limits.max_block_bytes = 32 << 20;
  options.limits.max_rows = 1 << 20;
  options.limits.max_string_bytes = 1 << 20;
  options.limits.max_columns = 256;

  wire::MemorySource src(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), (data[0] >> 2) & 7);
  wire::Reader reader(src, 256);
  int blocks = 0;
  for (; blocks < 8; ++blocks) {
    auto end = reader.AtEnd();
    if (!end || *end) break;
    auto block = columns::ReadBlock(reader, options);
    if (!block) break;
    for (const auto& c : block->columns) {
      for (std::size_t r = 0; r < c.column->Size() && r < 4096; ++r) {
        const columns::Value v = c.column->ValueAt(r);
        (void)v.DebugString();
        if (v.kind() == columns::Value::Kind::kTime) (void)columns::FormatDateTime(v.AsTime());
        (void)c.column->IsNullAt(r);
      }
    }
  }
  return blocks;
}

}  // namespace fuzzing
