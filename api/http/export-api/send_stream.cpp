// The answer of an export or a download: the use case's byte stream, copied to the client as
// it is read, so that a large file never sits whole in memory.
#include <array>

#include "api/http/export-api/error_texts.hpp"
#include "api/http/export-api/handler.hpp"

namespace api::http::export_api {
namespace {

constexpr std::size_t kCopyBuffer = 32 * 1024;

// Bytes copied, or the first read or write failure.
rt::Status Copy(web::Ctx& c, plugin_use_case::ByteStream& stream) {
  std::array<char, kCopyBuffer> buf;
  for (;;) {
    auto n = stream.Read(buf);
    if (!n) return rt::Fail(n.error());
    if (*n == 0) return {};
    if (auto st = c.WriteChunk(std::string_view(buf.data(), *n)); !st) return st;
  }
}

}  // namespace

void Handler::CloseStream(const rt::Context& ctx, plugin_use_case::ByteStream& stream) {
  if (auto st = stream.Close(); !st)
    logger_->ErrorfWithCtx(ctx, error_texts::kCloseFailed, st.error().Message().c_str());
}

void Handler::SendStream(web::Ctx& c, std::unique_ptr<plugin_use_case::ByteStream> stream) {
  if (!stream) {
    // An empty 200 would pass off a broken export as an empty file.
    rest_->ResponseError(c, rt::Error::New(error_texts::kNoStream));
    return;
  }
  c.Header("Cache-Control", "no-cache");
  c.Header("Connection", "keep-alive");
  c.Header("Transfer-Encoding", "chunked");
  rt::Status st = c.StartStream(200, "application/octet-stream");
  if (st) st = Copy(c, *stream);
  if (!st) {
    logger_->ErrorfWithCtx(c.Context(), error_texts::kCopyFailed, st.error().Message().c_str());
    // The status went out already; ending the body properly would pass a cut file off as whole.
    c.BreakStream();
  }
  CloseStream(c.Context(), *stream);
}

}  // namespace api::http::export_api
