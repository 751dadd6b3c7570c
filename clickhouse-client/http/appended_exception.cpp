#include "clickhouse-client/http/appended_exception.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace clickhouse_client::http {
namespace {

// Serves some bytes already taken from a reader, then the reader's remaining bytes one at a
// time: the rare slow path after a look at the start of a block.
class PrefixedReaderSource final : public wire::ByteSource {
 public:
  PrefixedReaderSource(std::string prefix, wire::Reader& rest) : prefix_(std::move(prefix)), rest_(rest) {}
  rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) override {
    if (n == 0) return 0;
    if (used_ < prefix_.size()) {
      const std::size_t take = std::min(n, prefix_.size() - used_);
      std::memcpy(dst, prefix_.data() + used_, take);
      used_ += take;
      return take;
    }
    auto end = rest_.AtEnd();
    if (!end) return rt::Fail(end.error());
    if (*end) return 0;
    auto byte = rest_.ReadFixed<std::uint8_t>();
    if (!byte) return rt::Fail(byte.error());
    std::memcpy(dst, &*byte, 1);
    return 1;
  }

 private:
  std::string prefix_;
  std::size_t used_ = 0;
  wire::Reader& rest_;
};

// A block that starts like the server's error text: the text when it is one, else the block.
rt::Result<BodyItem> ReadSuspicious(wire::Reader& reader, const columns::BlockOptions& options, std::uint8_t first) {
  const std::string_view marker = first == 'C' ? std::string_view("Code: ") : std::string_view("__exception__");
  auto look = reader.Borrow(marker.size());
  if (!look) return rt::Fail(look.error());
  std::string prefix(reinterpret_cast<const char*>(look->data()), look->size());
  if (prefix == marker) {
    std::string text = prefix;
    for (;;) {
      auto at_end = reader.AtEnd();
      if (!at_end || *at_end || text.size() >= kMaxErrorText) break;
      auto byte = reader.ReadFixed<char>();
      if (!byte) break;
      text.push_back(*byte);
    }
    return BodyItem{.block = std::nullopt, .server_error = TrimmedText(std::move(text))};
  }
  PrefixedReaderSource replay(std::move(prefix), reader);
  wire::Reader block_reader(replay);
  auto block = columns::ReadBlock(block_reader, options);
  if (!block) return rt::Fail(block.error());
  return BodyItem{.block = std::move(*block), .server_error = std::nullopt};
}

}  // namespace

rt::Result<BodyItem> ReadBlockOrServerError(wire::Reader& reader, const columns::BlockOptions& options,
                                            bool exception_tag) {
  auto first = reader.PeekByte();
  if (!first) return rt::Fail(first.error());
  if (*first == 'C' || (exception_tag && *first == '_')) return ReadSuspicious(reader, options, *first);
  auto block = columns::ReadBlock(reader, options);
  if (!block) return rt::Fail(block.error());
  return BodyItem{.block = std::move(*block), .server_error = std::nullopt};
}

std::string TrimmedText(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace clickhouse_client::http
