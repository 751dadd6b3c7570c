#include "tools/web/connection_sink.hpp"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "tools/web/response_head.hpp"
#include "tools/web/socket_write.hpp"

namespace web::detail {

rt::Status ConnectionSink::WriteHead(int status, const Headers& headers) {
  if (head_written_) return rt::Fail("web stream: head already written");
  head_written_ = true;
  conn_.StartAnswer();
  chunked_ = version_ >= 11 && StatusAllowsBody(status) && !head_only_;
  Headers h = headers;
  h.Del("Content-Length");
  h.Del("Transfer-Encoding");
  if (chunked_) {
    h.Set("Transfer-Encoding", "chunked");
  } else {
    // Without chunked framing only the end of the connection can end the body.
    h.Set("Connection", "close");
    must_close_ = true;
  }
  const std::string head = SerializeHead(version_, status, h);
  const std::string_view piece = head;
  return Write(std::span<const std::string_view>(&piece, 1));
}

rt::Status ConnectionSink::WriteBody(std::span<const std::string_view> pieces) {
  std::size_t total = 0;
  for (auto p : pieces) total += p.size();
  if (total == 0 || head_only_) return {};
  if (!chunked_) return Write(pieces);
  char size_line[32];
  const int n = std::snprintf(size_line, sizeof size_line, "%zx\r\n", total);
  std::vector<std::string_view> framed;
  framed.reserve(pieces.size() + 2);
  framed.emplace_back(size_line, static_cast<std::size_t>(n));
  framed.insert(framed.end(), pieces.begin(), pieces.end());
  framed.emplace_back("\r\n");
  return Write(framed);
}

rt::Status ConnectionSink::Flush() {
  if (failed_) return rt::Fail("web stream: an earlier write failed");
  if (ClientGone()) return rt::Fail("write to " + conn_.peer + ": client gone");
  return {};
}

bool ConnectionSink::Finish() {
  if (!head_written_ || failed_) return false;
  if (chunked_) {
    const std::string_view last = "0\r\n\r\n";
    if (!Write(std::span<const std::string_view>(&last, 1))) return false;
  }
  return !must_close_;
}

rt::Status ConnectionSink::Write(std::span<const std::string_view> pieces) {
  auto st = WriteAll(stop_, conn_.socket.Get(), pieces, conn_.peer, stall_);
  if (!st) {
    failed_ = true;
    // The peer reset or closed the link: it is gone, whether or not the loop saw it yet. One
    // that stopped reading is given up on alike, so that the request's work stops too.
    if (errno == EPIPE || errno == ECONNRESET || st.error().Is(ClientStoppedReading())) conn_.ClientLeft();
    if (st.error().Is(ClientStoppedReading())) conn_.reset_on_close = true;
  }
  return st;
}

}  // namespace web::detail
