#pragma once
// The client's byte streams are the shared ones of tools/net; what is particular to the
// client is the wire decoder's view of a stream.
#include <memory>

#include "clickhouse-client/wire/byte_source.hpp"
#include "tools/net/stream.hpp"

namespace clickhouse_client::net {

using Stream = ::net::Stream;
using DialOptions = ::net::StreamOptions;

rt::Result<std::unique_ptr<Stream>> Dial(const rt::Context& ctx, const DialOptions& options);

// Lets the wire decoder pull from a stream under the context of the operation in progress.
class StreamSource final : public wire::ByteSource {
 public:
  explicit StreamSource(Stream& stream) : stream_(stream) {}
  void SetContext(const rt::Context& ctx) { ctx_ = ctx; }
  rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) override { return stream_.ReadSome(ctx_, dst, n); }

 private:
  Stream& stream_;
  rt::Context ctx_ = rt::Context::Background();
};

}  // namespace clickhouse_client::net
