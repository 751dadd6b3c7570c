// Decoding speed of the Native block decoder on a large mixed-type block held in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/columns/fixed_column.hpp"
#include "clickhouse-client/columns/string_columns.hpp"
#include "clickhouse-client/wire/byte_source.hpp"
#include "clickhouse-client/wire/writer.hpp"

namespace {

using namespace clickhouse_client;

constexpr std::size_t kRows = 65536;

// UInt64, Int32, Float64, String, Nullable(String), DateTime, Decimal(18, 4),
// LowCardinality(String), Array(UInt32), UUID: a typical wide analytics result.
std::string MixedBlock() {
  wire::Writer w;
  w.WriteVarUInt(10);
  w.WriteVarUInt(kRows);
  auto header = [&](const char* name, const char* type) {
    w.WriteString(name);
    w.WriteString(type);
  };
  header("id", "UInt64");
  for (std::size_t r = 0; r < kRows; ++r) w.WriteFixed<std::uint64_t>(r);
  header("qty", "Int32");
  for (std::size_t r = 0; r < kRows; ++r) w.WriteFixed<std::int32_t>(static_cast<std::int32_t>(r % 1000) - 500);
  header("price", "Float64");
  for (std::size_t r = 0; r < kRows; ++r) w.WriteFixed<double>(r * 0.25);
  header("name", "String");
  for (std::size_t r = 0; r < kRows; ++r) w.WriteString("customer-" + std::to_string(r));
  header("note", "Nullable(String)");
  for (std::size_t r = 0; r < kRows; ++r) w.WriteFixed<std::uint8_t>(r % 3 == 0);
  for (std::size_t r = 0; r < kRows; ++r) w.WriteString(r % 3 == 0 ? "" : "some note text");
  header("ts", "DateTime('Europe/Berlin')");
  for (std::size_t r = 0; r < kRows; ++r) w.WriteFixed<std::uint32_t>(1700000000u + static_cast<std::uint32_t>(r));
  header("amount", "Decimal(18, 4)");
  for (std::size_t r = 0; r < kRows; ++r) w.WriteFixed<std::int64_t>(static_cast<std::int64_t>(r) * 12345);
  header("country", "LowCardinality(String)");
  w.WriteFixed<std::uint64_t>(1);
  w.WriteFixed<std::uint64_t>(0x600);
  w.WriteFixed<std::uint64_t>(17);
  for (int k = 0; k < 17; ++k) w.WriteString(k == 0 ? "" : "country-" + std::to_string(k));
  w.WriteFixed<std::uint64_t>(kRows);
  for (std::size_t r = 0; r < kRows; ++r) w.WriteFixed<std::uint8_t>(static_cast<std::uint8_t>(1 + r % 16));
  header("tags", "Array(UInt32)");
  std::uint64_t end = 0;
  for (std::size_t r = 0; r < kRows; ++r) w.WriteFixed<std::uint64_t>(end += r % 5);
  for (std::uint64_t k = 0; k < end; ++k) w.WriteFixed<std::uint32_t>(static_cast<std::uint32_t>(k));
  header("uid", "UUID");
  for (std::size_t r = 0; r < kRows; ++r) {
    w.WriteFixed<std::uint64_t>(r * 0x9E3779B97F4A7C15ULL);
    w.WriteFixed<std::uint64_t>(~r);
  }
  return w.Take();
}

const std::string& Bytes() {
  static const std::string bytes = MixedBlock();
  return bytes;
}

void BM_DecodeMixedBlock(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    auto src = wire::MemorySource::View(bytes);
    wire::Reader reader(src);
    auto block = columns::ReadBlock(reader, columns::BlockOptions{});
    if (!block) state.SkipWithError(block.error().Message().c_str());
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeMixedBlock)->Unit(benchmark::kMillisecond);

// Decode, then read every cell of the numeric and string columns through typed access.
void BM_DecodeAndScanTyped(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    auto src = wire::MemorySource::View(bytes);
    wire::Reader reader(src);
    auto block = columns::ReadBlock(reader, columns::BlockOptions{});
    const auto& ids = static_cast<const columns::FixedColumn<std::uint64_t>&>(*block->columns[0].column);
    const auto& names = static_cast<const columns::StringColumn&>(*block->columns[3].column);
    std::uint64_t sum = 0;
    for (std::uint64_t v : ids.Data()) sum += v;
    for (std::size_t r = 0; r < block->rows; ++r) sum += names.At(r).size();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeAndScanTyped)->Unit(benchmark::kMillisecond);

// Decode, then read every cell as a dynamic value (the generic row path).
void BM_DecodeAndReadValues(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    auto src = wire::MemorySource::View(bytes);
    wire::Reader reader(src);
    auto block = columns::ReadBlock(reader, columns::BlockOptions{});
    std::size_t n = 0;
    for (const auto& c : block->columns) {
      for (std::size_t r = 0; r < block->rows; ++r) n += !c.column->ValueAt(r).IsNull();
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeAndReadValues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
