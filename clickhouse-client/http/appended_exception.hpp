#pragma once
// A query that fails after the server has sent status 200 ends with the server's error text
// appended to the body, where the next block would start: "Code: …", or on current servers
// "__exception__…" when the answer announced an exception tag. This tells the two apart
// without losing a block that merely starts with the same byte.
#include <cstddef>
#include <optional>
#include <string>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/wire/reader.hpp"

namespace clickhouse_client::http {

// Longest error text kept; the rest is dropped.
inline constexpr std::size_t kMaxErrorText = 1 << 20;

// What stands at a block boundary of the body: a block, or the server's error text.
struct BodyItem {
  std::optional<columns::Block> block;
  std::optional<std::string> server_error;
};

// Reads at a block boundary (not at the end of the body). A failure means the body could not
// be decoded.
rt::Result<BodyItem> ReadBlockOrServerError(wire::Reader& reader, const columns::BlockOptions& options,
                                            bool exception_tag);

// The server's text without its trailing line breaks and blanks.
std::string TrimmedText(std::string text);

}  // namespace clickhouse_client::http
