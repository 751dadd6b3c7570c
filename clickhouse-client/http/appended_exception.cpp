#include "clickhouse-client/http/appended_exception.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace clickhouse_client::http {
namespace {

constexpr std::string_view kCodePrefix = "Code: ";
constexpr std::string_view kMarker = "__exception__";
constexpr std::string_view kUntaggedStart = "__exception__\r\n";
constexpr std::string_view kTaggedStart = "\r\n__exception__\r\n";
// Servers use 16 characters; a longer line is no tag.
constexpr std::size_t kMaxTagLength = 64;
// The first byte of every block of a body written at a client protocol revision.
constexpr std::uint8_t kFirstBlockInfoField = 1;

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

// The tag of a tagged error block at the start of `text`, once its line is complete.
std::optional<std::string_view> TagOf(std::string_view text) {
  if (!text.starts_with(kTaggedStart)) return std::nullopt;
  const std::string_view rest = text.substr(kTaggedStart.size());
  const std::size_t eol = rest.find("\r\n");
  if (eol == std::string_view::npos || eol == 0 || eol > kMaxTagLength) return std::nullopt;
  return rest.substr(0, eol);
}

// " <tag>\r\n__exception__\r\n": what follows the length at the end of a tagged block.
std::string ClosingOf(std::string_view tag) {
  std::string closing = " ";
  closing.append(tag).append("\r\n").append(kMarker).append("\r\n");
  return closing;
}

// The rest of the body as text, `text` first, at most kMaxErrorText bytes. The later forms end
// with the connection closing rather than with the body, so a read that fails ends the text;
// the failure is returned only when there is no text. A complete tagged block ends it at once,
// without waiting for the server to close.
rt::Result<std::string> ReadRestAsText(wire::Reader& reader, std::string text) {
  std::string closing;
  std::size_t search_from = 0;
  for (;;) {
    if (closing.empty()) {
      if (auto tag = TagOf(text)) {
        closing = ClosingOf(*tag);
        search_from = kTaggedStart.size() + tag->size() + 2;
      }
    }
    if (!closing.empty()) {
      if (text.find(closing, search_from) != std::string::npos) return text;
      if (text.size() > closing.size()) search_from = std::max(search_from, text.size() - closing.size());
    }
    if (text.size() >= kMaxErrorText) return text;
    const auto buffered = reader.Buffered();
    if (buffered.empty()) {
      auto end = reader.AtEnd();
      if (!end) {
        if (text.empty()) return rt::Fail(end.error());
        return text;
      }
      if (*end) return text;
      continue;
    }
    const std::size_t take = std::min(buffered.size(), kMaxErrorText - text.size());
    text.append(reinterpret_cast<const char*>(buffered.data()), take);
    reader.Consume(take);
  }
}

// The server's text in a tagged block: the text before the closing line whose length matches
// it. A block cut short (the connection broke) gives what arrived.
rt::Result<std::string> TaggedText(std::string_view text, std::string_view header_tag) {
  const auto tag = TagOf(text);
  if (!tag) return rt::Fail("malformed error block: no tag line");
  if (!header_tag.empty() && *tag != header_tag) {
    return rt::Fail("an error block tagged " + std::string(*tag) + " in an answer tagged " + std::string(header_tag));
  }
  const std::string_view body = text.substr(kTaggedStart.size() + tag->size() + 2);
  const std::string closing = ClosingOf(*tag);
  std::optional<std::size_t> first_closing;
  for (std::size_t at = body.find(closing); at != std::string_view::npos; at = body.find(closing, at + 1)) {
    std::size_t digits = at;
    while (digits > 0 && body[digits - 1] >= '0' && body[digits - 1] <= '9') --digits;
    if (!first_closing) first_closing = digits;
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(body.data() + digits, body.data() + at, length);
    if (digits < at && ec == std::errc() && end == body.data() + at && length == digits) {
      return std::string(body.substr(0, digits));
    }
  }
  return std::string(body.substr(0, first_closing.value_or(body.size())));
}

// A few bytes of what stands where a block should, readable in a message.
std::string Excerpt(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text.substr(0, 24)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(ch);
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The server's text in what stands where a block cannot, or a failure when it is none of the
// forms servers write.
rt::Result<std::string> ServerTextIn(std::string_view text, std::string_view header_tag) {
  if (text.starts_with(kTaggedStart)) return TaggedText(text, header_tag);
  if (text.starts_with(kUntaggedStart)) return std::string(text.substr(kUntaggedStart.size()));
  if (text.starts_with(kCodePrefix)) return std::string(text);
  return rt::Fail("neither a block nor a server error: \"" + Excerpt(text) + "\"");
}

rt::Result<BodyItem> ReadPlainBlock(wire::Reader& reader, const columns::BlockOptions& options) {
  auto block = columns::ReadBlock(reader, options);
  if (!block) return rt::Fail(block.error());
  return BodyItem{.block = std::move(*block), .server_error = std::nullopt};
}

// A body without BlockInfo: a block that starts like "Code: " is the text when it is one.
rt::Result<BodyItem> ReadSuspicious(wire::Reader& reader, const columns::BlockOptions& options) {
  auto look = reader.Borrow(kCodePrefix.size());
  if (!look) return rt::Fail(look.error());
  std::string prefix(reinterpret_cast<const char*>(look->data()), look->size());
  if (prefix == kCodePrefix) {
    auto text = ReadRestAsText(reader, std::move(prefix));
    if (!text) return rt::Fail(text.error());
    return BodyItem{.block = std::nullopt, .server_error = TrimmedText(std::move(*text))};
  }
  PrefixedReaderSource replay(std::move(prefix), reader);
  wire::Reader block_reader(replay);
  return ReadPlainBlock(block_reader, options);
}

// Reads and drops the rest of the body, at most a tagged block's size: a block the server broke
// off fails to decode within the error block that follows it, so no more can be left of a body
// that ends in one, and a body that goes on (a block this client cannot decode) costs no wait
// for more than that.
void DrainBody(wire::Reader& reader) {
  std::size_t left = kMaxTaggedBlock;
  while (left > 0) {
    const auto buffered = reader.Buffered();
    if (buffered.empty()) {
      auto end = reader.AtEnd();
      if (!end || *end) return;
      continue;
    }
    const std::size_t take = std::min(buffered.size(), left);
    reader.Consume(take);
    left -= take;
  }
}

}  // namespace

std::optional<std::string> TaggedErrorAtEnd(std::string_view tail, std::string_view tag) {
  if (tag.empty()) return std::nullopt;
  const std::string closing = ClosingOf(tag);
  if (!tail.ends_with(closing)) return std::nullopt;
  const std::size_t digits_end = tail.size() - closing.size();
  std::size_t digits = digits_end;
  while (digits > 0 && tail[digits - 1] >= '0' && tail[digits - 1] <= '9') --digits;
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(tail.data() + digits, tail.data() + digits_end, length);
  if (digits == digits_end || ec != std::errc() || end != tail.data() + digits_end || length > digits) {
    return std::nullopt;
  }
  const std::size_t text_start = digits - length;
  std::string opening(kTaggedStart);
  opening.append(tag).append("\r\n");
  if (text_start < opening.size() || tail.substr(text_start - opening.size(), opening.size()) != opening) {
    return std::nullopt;
  }
  return TrimmedText(std::string(tail.substr(text_start, length)));
}

rt::Result<BodyItem> ReadBlockOrServerError(wire::Reader& reader, const columns::BlockOptions& options,
                                            std::string_view exception_tag, const BodySource* body) {
  auto first = reader.PeekByte();
  if (!first) return rt::Fail(first.error());
  if (!options.block_info) {
    if (*first == kCodePrefix.front()) return ReadSuspicious(reader, options);
    return ReadPlainBlock(reader, options);
  }
  if (*first == kFirstBlockInfoField) {
    auto item = ReadPlainBlock(reader, options);
    if (item || exception_tag.empty() || body == nullptr) return item;
    DrainBody(reader);
    if (auto text = TaggedErrorAtEnd(body->Tail(), exception_tag)) {
      return BodyItem{.block = std::nullopt, .server_error = std::move(*text)};
    }
    return item;
  }
  const std::uint64_t at = reader.Position();
  auto text = ReadRestAsText(reader, {});
  if (!text) return rt::Fail(text.error());
  auto message = ServerTextIn(*text, exception_tag);
  if (!message) {
    // A half-written block the decoder took for a whole one leaves the boundary inside the
    // error block; the text was read to the body's end, so its tail still tells.
    if (body != nullptr) {
      if (auto tagged = TaggedErrorAtEnd(body->Tail(), exception_tag)) {
        return BodyItem{.block = std::nullopt, .server_error = std::move(*tagged)};
      }
    }
    return rt::Fail(rt::Error::Wrap(message.error(), "no block at byte " + std::to_string(at)));
  }
  std::string trimmed = TrimmedText(std::move(*message));
  if (trimmed.empty()) trimmed = "the server reported an error in the middle of the answer without its text";
  return BodyItem{.block = std::nullopt, .server_error = std::move(trimmed)};
}

std::string TrimmedText(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace clickhouse_client::http
