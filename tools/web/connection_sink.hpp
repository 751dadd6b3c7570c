#pragma once
// A connection's side of a streamed answer: chunked framing on HTTP/1.1, the end of the
// connection ending the body otherwise. Writes block the worker until the bytes are out.
#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "tools/runtime/context.hpp"
#include "tools/web/connection.hpp"
#include "tools/web/ctx.hpp"

namespace web::detail {

class ConnectionSink final : public ResponseSink {
 public:
  // `stop` ends a write that waits for room (the server is torn down); a write that sees the
  // client take no byte for `stall` fails and counts the client as gone (zero: no limit).
  ConnectionSink(Connection& conn, const rt::Context& stop, std::chrono::milliseconds stall, unsigned version,
                 bool head_only)
      : conn_(conn), stop_(stop), stall_(stall), version_(version), head_only_(head_only) {}

  rt::Status WriteHead(int status, const Headers& headers) override;
  rt::Status WriteBody(std::span<const std::string_view> pieces) override;
  // Every write goes straight to the socket, so there is nothing buffered to push; what a
  // flush can still tell is whether the client is there to receive it.
  rt::Status Flush() override;
  bool ClientGone() const override { return conn_.gone.load(); }

  // Ends a streamed body; false when the connection cannot be reused.
  bool Finish();
  bool HeadWritten() const { return head_written_; }

 private:
  rt::Status Write(std::span<const std::string_view> pieces);

  Connection& conn_;
  const rt::Context& stop_;
  const std::chrono::milliseconds stall_;
  unsigned version_;
  bool head_only_;
  bool head_written_ = false;
  bool chunked_ = false;
  bool must_close_ = false;
  bool failed_ = false;
};

}  // namespace web::detail
