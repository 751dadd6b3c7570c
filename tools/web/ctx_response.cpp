// The answer side of Ctx: status, headers, buffered bodies and streams.
#include "tools/web/ctx.hpp"

namespace web {

void Ctx::Status(int status) {
  if (written_) return;
  status_ = status;
}

void Ctx::Header(std::string key, std::string value) {
  if (value.empty()) {
    response_headers_.Del(key);
  } else {
    response_headers_.Set(std::move(key), std::move(value));
  }
}

// Counts every byte, but calls the observer only for non-empty stretches, so the observer sees
// exactly what is buffered.
void Ctx::AppendBody(std::string_view bytes) {
  response_size_ += bytes.size();
  if (observer_ && !bytes.empty()) observer_(bytes);
  body_.append(bytes);
}

// While streaming, the status and content type are ignored and a write failure is dropped.
// Otherwise only the first write sets the status and Content-Type, and a Content-Type set earlier
// through Header is kept.
void Ctx::Data(int status, std::string_view content_type, std::string_view bytes) {
  if (streaming_) {
    (void)WriteChunk(bytes);
    return;
  }
  if (!written_) {
    status_ = status;
    if (!content_type.empty() && !response_headers_.Has("Content-Type")) {
      response_headers_.Set("Content-Type", std::string(content_type));
    }
    written_ = true;
  }
  AppendBody(bytes);
}

void Ctx::JSON(int status, std::string already_serialised_json) {
  Data(status, kContentTypeJSON, already_serialised_json);
}

void Ctx::String(int status, std::string_view text) { Data(status, kContentTypeText, text); }

// Unlike Data, this overwrites any Content-Type already set. Without a sink the answer is still
// marked as streaming, and WritePieces then buffers its bytes into the body.
rt::Status Ctx::StartStream(int status, std::string_view content_type) {
  if (written_) return rt::Fail("web Ctx StartStream: the answer was already started");
  status_ = status;
  if (!content_type.empty()) response_headers_.Set("Content-Type", std::string(content_type));
  written_ = true;
  streaming_ = true;
  if (sink_ == nullptr) return {};
  if (auto st = sink_->WriteHead(status_, response_headers_); !st) return st;
  return sink_->Flush();
}

rt::Status Ctx::WriteChunk(std::string_view bytes) { return WritePieces(std::span<const std::string_view>(&bytes, 1)); }

rt::Status Ctx::WriteChunk(std::initializer_list<std::string_view> pieces) {
  return WritePieces(std::span<const std::string_view>(pieces.begin(), pieces.size()));
}

// Outside a stream each piece goes through Data with the current status, so even an empty piece
// marks the answer written.
rt::Status Ctx::WritePieces(std::span<const std::string_view> pieces) {
  if (!streaming_) {
    for (auto p : pieces) Data(status_, {}, p);
    return {};
  }
  std::size_t total = 0;
  for (auto p : pieces) total += p.size();
  // An all-empty write returns before touching the sink, so it cannot fail on a gone client.
  if (total == 0) return {};
  if (sink_ == nullptr) {
    for (auto p : pieces) AppendBody(p);
    return {};
  }
  // On failure nothing is counted or observed; the byte count and the observer follow only bytes
  // the sink accepted.
  if (auto st = sink_->WriteBody(pieces); !st) {
    if (observer_ && !observer_failed_write_.empty())
      return rt::Fail(rt::Error::Wrap(st.error(), observer_failed_write_));
    return st;
  }
  response_size_ += total;
  if (observer_) {
    for (auto p : pieces) {
      if (!p.empty()) observer_(p);
    }
  }
  return {};
}

rt::Status Ctx::Flush() {
  if (sink_ == nullptr) return {};
  if (!streaming_) {
    // Nothing is sent before the chain returns, but a caller still learns that nobody listens.
    if (sink_->ClientGone()) return rt::Fail("web Ctx Flush: client gone");
    return {};
  }
  return sink_->Flush();
}

bool Ctx::ClientGone() const { return sink_ != nullptr && sink_->ClientGone(); }

}  // namespace web
