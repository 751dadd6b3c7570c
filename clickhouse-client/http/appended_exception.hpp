#pragma once
// A query that fails after the server has sent status 200 ends its body with the server's error
// where the next block would start. Servers have written it three ways:
//  - up to 24.x, the text itself, "Code: N. DB::Exception: …" (18.16: "Code: N, e.displayText()
//    = …"), and the chunked body then ends as usual;
//  - from about 24.12 to 25.10, "__exception__\r\n<text>\n" as a chunk of its own, after which the
//    server closes the connection without the final chunk
//    (src/Server/HTTP/WriteBufferFromHTTPServerResponse.cpp, cancelWithException);
//  - from 25.11, "\r\n__exception__\r\n<tag>\r\n<text>\n<length> <tag>\r\n__exception__\r\n", where
//    <tag> is the answer's X-ClickHouse-Exception-Tag header and <length> counts the text and its
//    line break, again without the final chunk (src/Server/HTTP/HTTP1/HTTP1ServerResponse.cpp).
//
// Only a block boundary is ever looked at, so bytes inside a block (a String value that reads
// "__exception__") stay data. A body written at a client protocol revision starts every block
// with BlockInfo field number 1 (src/Core/BlockInfo.cpp, written for any revision above 0), so
// there any other first byte is no block, and the forms are recognised with certainty. Bodies
// of older servers have no BlockInfo and only the first form; there "Code: " is told apart from
// a block by its first six bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/http/http_wire.hpp"
#include "clickhouse-client/wire/reader.hpp"

namespace clickhouse_client::http {

// Longest error text kept; the rest is dropped.
inline constexpr std::size_t kMaxErrorText = 1 << 20;

// What stands at a block boundary of the body: a block, or the server's error text.
struct BodyItem {
  std::optional<columns::Block> block;
  std::optional<std::string> server_error;
};

// The most a tagged error block takes, its text cut to fit (MAX_EXCEPTION_SIZE,
// src/Server/HTTP/HTTP1/HTTP1ServerResponse.h).
inline constexpr std::size_t kMaxTaggedBlock = 16 * 1024;

// Reads at a block boundary (not at the end of the body). `exception_tag` is the answer's
// X-ClickHouse-Exception-Tag header, empty when it had none; a tagged error block must carry it.
// A server that fails while writing a block sends the part it wrote before its error block, so
// with a tag a block that fails to decode is followed to the end of the body, and `body` (whose
// tail must hold kMaxTaggedBlock bytes) shows whether it ends in the tagged block: the tag and
// the length make that certain anywhere. A failure means the body could not be decoded.
rt::Result<BodyItem> ReadBlockOrServerError(wire::Reader& reader, const columns::BlockOptions& options,
                                            std::string_view exception_tag, const BodySource* body = nullptr);

// The text of the tagged error block `tail` ends with, if it ends with one of `tag`.
std::optional<std::string> TaggedErrorAtEnd(std::string_view tail, std::string_view tag);

// The server's text without its trailing line breaks and blanks.
std::string TrimmedText(std::string text);

}  // namespace clickhouse_client::http
