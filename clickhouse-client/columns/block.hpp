#pragma once
// One block of the Native format: the unit a ClickHouse server sends its results in, over the
// native protocol (Data packets) and as the body of an HTTP FORMAT Native answer.
#include <cstdint>
#include <string>
#include <vector>

#include "clickhouse-client/columns/column.hpp"
#include "clickhouse-client/wire/reader.hpp"

namespace clickhouse_client::columns {

// Revisions of the native protocol that change the block layout.
inline constexpr std::uint64_t kRevisionCustomSerialization = 54454;
inline constexpr std::uint64_t kRevisionOutOfOrderBuckets = 54480;

struct BlockOptions {
  // The negotiated protocol revision; 0 for an HTTP Native body unless the server was asked
  // for a client protocol version.
  std::uint64_t revision = 0;
  // Native protocol blocks start with BlockInfo; HTTP Native bodies do not.
  bool block_info = false;
  // Zone of Date values and of DateTime columns that name none; empty means UTC.
  std::string server_time_zone;
  DecodeLimits limits;
};

struct BlockInfo {
  bool is_overflows = false;
  std::int32_t bucket_num = -1;
  std::vector<std::int32_t> out_of_order_buckets;
};

struct BlockColumn {
  std::string name;
  std::string type_name;  // exactly as the server wrote it
  ColumnPtr column;
};

struct Block {
  BlockInfo info;
  std::size_t rows = 0;
  std::vector<BlockColumn> columns;
};

// Reads one block. Truncated data, absurd counts or lengths, unknown types and unsupported
// layouts are errors; nothing is allocated beyond options.limits.
rt::Result<Block> ReadBlock(wire::Reader& reader, const BlockOptions& options);

}  // namespace clickhouse_client::columns
