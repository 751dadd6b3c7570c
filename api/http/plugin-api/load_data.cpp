#include "api/http/plugin-api/error_texts.hpp"
#include "api/http/plugin-api/handler.hpp"
#include "tools/server-errors/service_error.hpp"

namespace api::http::plugin_api {
namespace {

constexpr std::string_view kBodyKey = "body";

// Writes one chunk; nothing follows it (chunks are JSON objects back to back). Rows that are
// already JSON text go out in place of the record's null rows, piece by piece in one gathered
// write, so a chunk is never copied once more: with a limit of 0 it holds the whole result.
rt::Status WriteChunk(web::Ctx& c, plugin_protocol::DataChunk chunk) {
  constexpr std::string_view kOpening = R"({"data":)";
  constexpr std::string_view kOpeningWithoutRows = R"({"data":null)";
  rt::Status st;
  if (chunk.data.encoded && !chunk.data.rows) {
    std::vector<std::string> rows = std::move(*chunk.data.encoded);
    chunk.data.encoded.reset();
    const std::string rest = json::Marshal(chunk);
    if (rest.starts_with(kOpeningWithoutRows)) {
      std::vector<std::string_view> pieces;
      pieces.reserve(rows.size() + 2);
      pieces.emplace_back(kOpening);
      for (const std::string& piece : rows) pieces.emplace_back(piece);
      pieces.emplace_back(std::string_view(rest).substr(kOpeningWithoutRows.size()));
      st = c.WriteChunk(std::span<const std::string_view>(pieces));
    } else {  // the rows are not the record's first key after all: write it whole
      chunk.data.encoded = std::move(rows);
      st = c.WriteChunk(json::Marshal(chunk));
    }
  } else {
    st = c.WriteChunk(json::Marshal(chunk));
  }
  if (!st) return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kWriteChunkFailed));
  return {};
}

}  // namespace

// Binds the request and sends status and stream headers before any query runs; from then on
// failures travel inside the stream.
void Handler::LoadDataMiddleware(web::Ctx& c) {
  plugin_protocol::LoadDataRequest req;
  if (auto st = rest_->Bind(c, req); !st) {
    rest_->ResponseError(c, st.error());
    return;
  }
  if (req.limit < 0) {
    // A chunk size below zero has no meaning; refuse it while an error answer is still possible.
    rest_->ResponseError(c, server_errors::BadRequest(error_texts::kNegativeLimit));
    return;
  }
  c.Set(std::string(kBodyKey), std::move(req));
  // The content type comes with the head, the chunked framing from the stream itself.
  c.Header("Cache-Control", "no-cache");
  c.Header("Connection", "keep-alive");
  if (auto st = c.StartStream(200, "application/x-ndjson"); !st) {
    logger_->ErrorfWithCtx(c.Context(), "%s", st.error().Message().c_str());
    c.Abort();
  }
}

void Handler::LoadData(web::Ctx& c) {
  const auto* req = c.GetAs<plugin_protocol::LoadDataRequest>(kBodyKey);
  if (req == nullptr) return;  // the first handler answered already
  const rt::Context& ctx = c.Context();
  const plugin_use_case::LoadDataQueues queues = use_case_->LoadData(ctx, *req);

  bool client_gone = false;
  bool ended = false;  // the complete chunk or the error chunk went out whole
  for (;;) {
    if (c.ClientGone()) {
      client_gone = true;
      break;
    }
    plugin_use_case::LoadDataItem item;
    if (queues.items->Recv(ctx, item) != rt::ChanStatus::Ok) {
      logger_->ErrorfWithCtx(ctx, "%s", ctx.Err() ? ctx.Err().Message().c_str() : error_texts::kLoadQueueClosed);
      client_gone = c.ClientGone();
      break;
    }
    bool keep_open = true;
    rt::Status written;
    if (!item.chunk) {
      logger_->ErrorfWithCtx(ctx, "%s", item.error.Message().c_str());
      plugin_protocol::DataChunk error_chunk;
      error_chunk.error = item.error.Innermost().Message();
      written = WriteChunk(c, std::move(error_chunk));
      keep_open = false;
      ended = static_cast<bool>(written);
    } else {
      const bool complete = item.chunk->complete;
      written = WriteChunk(c, std::move(*item.chunk));
      keep_open = !complete;
      ended = complete && written;
    }
    if (!written) {
      logger_->ErrorfWithCtx(
          ctx, "%s", rt::Error::Wrap(written.error(), error_texts::kLoadDataWriteChunkFailed).Message().c_str());
      keep_open = false;
    }
    (void)c.Flush();
    if (!keep_open) break;
  }
  // A write that failed because the peer closed also ends here; the watcher has marked it gone.
  // A client that leaves right after the last chunk left in the middle of nothing.
  if (!ended && (client_gone || c.ClientGone())) logger_->ErrorfWithCtx(ctx, "%s", error_texts::kClientGone);
  // Without its complete or error chunk the stream must not end like a whole one.
  if (!ended) c.BreakStream();
}

}  // namespace api::http::plugin_api
