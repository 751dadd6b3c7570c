#pragma once
// Byte streams to a server (plain TCP or TLS) whose every blocking step obeys a context: reads
// and writes poll the socket together with the context's descriptor, so an ended context or a
// passed deadline returns at once with the context's error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "clickhouse-client/wire/byte_source.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::net {

struct DialOptions {
  std::string host;  // name or address, IPv6 without brackets
  std::uint16_t port = 0;
  bool tls = false;
  bool skip_verify = false;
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
};

rt::Result<std::unique_ptr<Stream>> Dial(const rt::Context& ctx, const DialOptions& options);

// Lets the wire decoder pull from a stream under the context of the operation in progress.
class StreamSource final : public wire::ByteSource {
 public:
  explicit StreamSource(Stream& stream) : stream_(stream) {}
  void SetContext(const rt::Context& ctx) { ctx_ = ctx; }
  rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) override {
    return stream_.ReadSome(ctx_, dst, n);
  }

 private:
  Stream& stream_;
  rt::Context ctx_ = rt::Context::Background();
};

}  // namespace clickhouse_client::net
