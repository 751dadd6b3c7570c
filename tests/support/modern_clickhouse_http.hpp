#pragma once
// Bytes a current ClickHouse server writes over HTTP, built from its source, for tests that
// cannot run such a server: Native blocks of a body asked for with client_protocol_version,
// the three ways a body carries an error after status 200, chunked framing, and a scripted
// peer that answers the client's probe queries as a 25.x server would.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/scripted_http_peer.hpp"

namespace testsupport::modern_http {

// One column of a fixture block: its name, type and data bytes.
struct FixtureColumn {
  std::string name;
  std::string type;
  std::string data;
};
FixtureColumn UInt64Column(std::string name, const std::vector<std::uint64_t>& values);
FixtureColumn StringColumn(std::string name, const std::vector<std::string>& values);

// A block as src/Formats/NativeWriter.cpp writes it at client revision 54460: BlockInfo
// (src/Core/BlockInfo.cpp: field 1 is_overflows, field 2 bucket_num, then 0), the column and
// row counts, and per column its name, type, the custom-serialization byte (0) and the data.
std::string NativeBlock(std::size_t rows, const std::vector<FixtureColumn>& columns);

// The error forms. `message` is the server's text as HTTPHandler passes it, without the line
// break the server adds.
// Up to 24.x: the text and a line break appended to the body.
std::string AppendedError(std::string_view message);
// About 24.12 to 25.10, src/Server/HTTP/WriteBufferFromHTTPServerResponse.cpp
// (cancelWithException): the data of the chunk that carries the error.
std::string UntaggedErrorBlock(std::string_view message);
// 25.11 and later, src/Server/HTTP/HTTP1/HTTP1ServerResponse.cpp (cancelWithException): the
// tagged block, its length counting the text and its line break.
std::string TaggedErrorBlock(std::string_view tag, std::string_view message);

// One chunk of a chunked body, and the final chunk.
std::string Chunk(std::string_view data);
inline constexpr std::string_view kFinalChunk = "0\r\n\r\n";
// Chunks of `body` cut at the given offsets (ascending, inside the body).
std::string ChunksCutAt(std::string_view body, const std::vector<std::size_t>& cuts);

// The head of a chunked 200 answer with the headers a current server sends
// (docs/en/interfaces/http.md); the exception tag header only when `exception_tag` is not empty.
std::string AnswerHead(std::string_view format, std::string_view exception_tag);

inline constexpr std::string_view kVersion = "25.11.1.1";

// A peer that answers the statements the HTTP link runs for itself (the server probe, the list
// of settings, KILL QUERY) as a 25.11 server on UTC would, each answer tagged with `tag` when it
// is not empty, and hands every other request to `query`.
ScriptedHttpPeer::Script ModernServer(std::string tag, ScriptedHttpPeer::Script query);

}  // namespace testsupport::modern_http
