/*
 * Test helpers that write the bytes of a Native block by hand through a wire::Writer and decode
 * them back. BlockBytes is filled in stream order: the constructor writes the optional block info
 * and then the column and row counts, and each Column call's name and type must be followed by
 * that column's data through Fixed, Strings, Raw, VarUInt or Words. DecodeBlock then reads exactly
 * one block from those bytes, optionally in small chunks, and fails if any bytes remain after it.
 */
#pragma once
// Builds Native blocks byte by byte for tests, following the documented layout.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/wire/byte_source.hpp"
#include "clickhouse-client/wire/writer.hpp"

namespace clickhouse_client::columns::testing {

class BlockBytes {
 public:
  // When asked for, the block info goes before the column and row counts, so it must be chosen
  // here, before anything else has been written.
  BlockBytes(std::uint64_t columns, std::uint64_t rows, bool block_info = false) {
    if (block_info) {
      w.WriteVarUInt(1);
      w.WriteFixed<std::uint8_t>(0);
      w.WriteVarUInt(2);
      w.WriteFixed<std::int32_t>(-1);
      w.WriteVarUInt(0);
    }
    w.WriteVarUInt(columns);
    w.WriteVarUInt(rows);
  }
  BlockBytes& Column(std::string_view name, std::string_view type) {
    w.WriteString(name);
    w.WriteString(type);
    return *this;
  }
  template <class T>
  BlockBytes& Fixed(std::initializer_list<T> values) {
    for (T v : values) w.WriteFixed<T>(v);
    return *this;
  }
  BlockBytes& Strings(std::initializer_list<std::string_view> values) {
    for (auto v : values) w.WriteString(v);
    return *this;
  }
  BlockBytes& Raw(std::string_view bytes) {
    w.WriteBytes(bytes.data(), bytes.size());
    return *this;
  }
  BlockBytes& VarUInt(std::uint64_t v) {
    w.WriteVarUInt(v);
    return *this;
  }
  // Two's complement words, least significant first.
  BlockBytes& Words(std::initializer_list<std::uint64_t> words) { return Fixed<std::uint64_t>(words); }

  // Returns the bytes written so far; calling it before every column's data is written gives a
  // block the reader will reject or misread.
  std::string bytes() const { return w.Data(); }

  wire::Writer w;
};

// Decodes one block, reading the stream in chunks of `chunk` bytes (0: all at once).
inline rt::Result<Block> DecodeBlock(const std::string& bytes, const BlockOptions& options = {},
                                     std::size_t chunk = 0) {
  wire::MemorySource src(bytes, chunk);
  wire::Reader reader(src, 64);
  auto block = ReadBlock(reader, options);
  // Only a block that decoded is checked for trailing bytes; an error from AtEnd itself is passed
  // on as the failure.
  if (block) {
    auto end = reader.AtEnd();
    if (!end) return rt::Fail(end.error());
    if (!*end) return rt::Fail("bytes left after the block");
  }
  return block;
}

}  // namespace clickhouse_client::columns::testing
