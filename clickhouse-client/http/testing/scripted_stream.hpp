#pragma once
// For the HTTP tests: a stream that answers with fixed bytes a few at a time, so framing and
// decoding never depend on read boundaries. Its end reads as the server closing.
#include <algorithm>
#include <cstring>
#include <string>

#include "clickhouse-client/net/stream.hpp"

namespace clickhouse_client::http::http_testing {

class ScriptedStream final : public net::Stream {
 public:
  ScriptedStream(std::string answer, std::size_t step) : answer_(std::move(answer)), step_(step) {}
  rt::Result<std::size_t> ReadSome(const rt::Context&, void* dst, std::size_t n) override {
    if (pos_ == answer_.size()) read_at_end_ = true;
    const std::size_t take = std::min({n, step_, answer_.size() - pos_});
    std::memcpy(dst, answer_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  rt::Status WriteAll(const rt::Context&, const void*, std::size_t) override { return {}; }
  // Whether a read waited for more after the last byte: on a real socket, for the server to close.
  bool ReadAtEnd() const noexcept { return read_at_end_; }

 private:
  std::string answer_;
  std::size_t step_;
  std::size_t pos_ = 0;
  bool read_at_end_ = false;
};

}  // namespace clickhouse_client::http::http_testing
