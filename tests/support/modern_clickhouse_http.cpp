/*
 * Builds the exact bytes a recent ClickHouse HTTP server sends, for use by scripted peers. It
 * covers Native blocks from fixture columns, the error trailers appended to a body, chunked
 * framing and a fixed answer head. ModernServer combines these into a script that answers the
 * client's version, settings and KILL QUERY probes itself and passes every other query to the
 * test's own script.
 */
#include "tests/support/modern_clickhouse_http.hpp"

#include <cstdio>
#include <cstring>

namespace testsupport::modern_http {
namespace {

// Unsigned LEB128: seven bits per byte, lowest first, with the high bit set on all but the last
// byte. For example, 300 gives 0xAC 0x02.
void AppendVarUInt(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void AppendString(std::string& out, std::string_view s) {
  AppendVarUInt(out, s.size());
  out.append(s);
}

constexpr std::string_view kMarker = "__exception__";

}  // namespace

FixtureColumn UInt64Column(std::string name, const std::vector<std::uint64_t>& values) {
  FixtureColumn c{.name = std::move(name), .type = "UInt64", .data = {}};
  for (const std::uint64_t v : values) {
    char bytes[8];
    std::memcpy(bytes, &v, 8);  // little-endian, as the wire is
    c.data.append(bytes, 8);
  }
  return c;
}

FixtureColumn StringColumn(std::string name, const std::vector<std::string>& values) {
  FixtureColumn c{.name = std::move(name), .type = "String", .data = {}};
  for (const auto& v : values) AppendString(c.data, v);
  return c;
}

// Each of the two BlockInfo fields is a field number followed by its value (0, then four 0xff
// bytes), and a 0 ends the list. Then come the column and row counts, and for each column its
// name, its type, a zero byte and its data; the data is left out when there are no rows.
std::string NativeBlock(std::size_t rows, const std::vector<FixtureColumn>& columns) {
  std::string out;
  out.push_back(1);  // is_overflows
  out.push_back(0);
  out.push_back(2);  // bucket_num = -1
  out.append(4, static_cast<char>(0xff));
  out.push_back(0);  // end of BlockInfo
  AppendVarUInt(out, columns.size());
  AppendVarUInt(out, rows);
  for (const auto& c : columns) {
    AppendString(out, c.name);
    AppendString(out, c.type);
    out.push_back(0);  // no custom serialization
    if (rows > 0) out += c.data;
  }
  return out;
}

std::string AppendedError(std::string_view message) { return std::string(message) + "\n"; }

std::string UntaggedErrorBlock(std::string_view message) {
  return std::string(kMarker) + "\r\n" + std::string(message) + "\n";
}

// For tag t and message boom this gives: CRLF, the marker, CRLF, t, CRLF, boom and a newline, then
// 5 (the length of the message with its newline), a space, t, CRLF, the marker and CRLF.
std::string TaggedErrorBlock(std::string_view tag, std::string_view message) {
  std::string out = "\r\n";
  out.append(kMarker).append("\r\n").append(tag).append("\r\n").append(message).append("\n");
  out += std::to_string(message.size() + 1) + " ";
  out.append(tag).append("\r\n").append(kMarker).append("\r\n");
  return out;
}

std::string Chunk(std::string_view data) {
  char size[32];
  // Writes the size line in hexadecimal, so 26 bytes give 1a; an empty piece yields a zero-size
  // chunk.
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

// Cuts are ascending offsets into the body; a 10-byte body with cuts {3, 7} gives chunks of 3, 4
// and 3 bytes. No final chunk is added.
std::string ChunksCutAt(std::string_view body, const std::vector<std::size_t>& cuts) {
  std::string out;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    out += Chunk(body.substr(from, cut - from));
    from = cut;
  }
  if (from < body.size()) out += Chunk(body.substr(from));
  return out;
}

std::string AnswerHead(std::string_view format, std::string_view exception_tag) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  head += "Date: Tue, 11 Nov 2025 18:16:01 GMT\r\n";
  head += "Connection: Keep-Alive\r\n";
  head += format == "Native" ? "Content-Type: application/octet-stream\r\n"
                             : "Content-Type: text/tab-separated-values; charset=UTF-8\r\n";
  head += "Transfer-Encoding: chunked\r\n";
  head += "X-ClickHouse-Server-Display-Name: modern-peer\r\n";
  head += "X-ClickHouse-Query-Id: 5a0d3c2e-0d3c-4b7e-9c1e-1f2e3d4c5b6a\r\n";
  head += "X-ClickHouse-Format: " + std::string(format) + "\r\n";
  head += "X-ClickHouse-Timezone: UTC\r\n";
  if (!exception_tag.empty()) head += "X-ClickHouse-Exception-Tag: " + std::string(exception_tag) + "\r\n";
  head += "Keep-Alive: timeout=10, max=10000\r\n";
  head +=
      "X-ClickHouse-Summary: {\"read_rows\":\"0\",\"read_bytes\":\"0\",\"written_rows\":\"0\",\"written_bytes\":\"0\","
      "\"total_rows_to_read\":\"0\",\"result_rows\":\"0\",\"result_bytes\":\"0\",\"elapsed_ns\":\"1\"}\r\n";
  head += "\r\n";
  return head;
}

ScriptedHttpPeer::Script ModernServer(std::string tag, ScriptedHttpPeer::Script query) {
  return [tag = std::move(tag), query = std::move(query)](const PeerRequest& req) -> PeerAnswer {
    auto text_answer = [&](std::string_view body) {
      std::string bytes = AnswerHead("TabSeparated", tag);
      // Skips the data chunk for an empty body, since Chunk would otherwise write a zero-size
      // chunk ahead of kFinalChunk.
      if (!body.empty()) bytes += Chunk(body);
      bytes += kFinalChunk;
      return PeerAnswer{.pieces = {std::move(bytes)}, .close = false};
    };
    if (req.body.starts_with("SELECT version()")) return text_answer(std::string(kVersion) + "\tUTC\n");
    if (req.body.starts_with("SELECT name FROM system.settings")) {
      return text_answer("max_block_size\npreferred_block_size_bytes\nmax_execution_time\nreadonly\n");
    }
    if (req.body.starts_with("KILL QUERY")) return text_answer("");
    return query(req);
  };
}

}  // namespace testsupport::modern_http
