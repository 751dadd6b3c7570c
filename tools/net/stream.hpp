#pragma once
// Byte streams to a server (plain TCP or TLS) whose every blocking step obeys a context: reads
// and writes poll the socket together with the context's descriptor, so an ended context or a
// passed deadline returns at once with the context's error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace net {

struct StreamOptions {
  std::string host;  // name or address, IPv6 without brackets
  std::uint16_t port = 0;
  bool tls = false;
  bool skip_verify = false;
  // Limit of the TCP connect and, separately, of the TLS handshake.
  std::chrono::milliseconds dial_timeout{std::chrono::seconds(10)};
  // Longest wait for a single read or write; 0 leaves it to the context.
  std::chrono::milliseconds io_timeout{0};
};

class Stream {
 public:
  virtual ~Stream() = default;
  // At most n bytes; 0 only when the peer closed the stream.
  virtual rt::Result<std::size_t> ReadSome(const rt::Context& ctx, void* dst, std::size_t n) = 0;
  virtual rt::Status WriteAll(const rt::Context& ctx, const void* data, std::size_t n) = 0;
  // Whether the stream is known to be unusable (the peer closed it, or data the caller never
  // asked for is waiting). Never blocks; an idle keep-alive link is checked this way before reuse.
  // Streams without a socket of their own are never stale.
  virtual bool Stale() const { return false; }
};

rt::Result<std::unique_ptr<Stream>> DialStream(const rt::Context& ctx, const StreamOptions& options);

}  // namespace net
