#include "tools/web/ctx.hpp"

#include <limits>

#include "tools/percent/percent.hpp"

namespace web {
namespace {

// Far beyond any real chain: Abort() jumps here so that Next() runs nothing more.
constexpr std::ptrdiff_t kAbortIndex = std::numeric_limits<std::ptrdiff_t>::max() / 2;

}  // namespace

Ctx::Ctx(Request request, rt::Context context, ResponseSink* sink)
    : request_(std::move(request)), context_(std::move(context)), sink_(sink) {}

std::string Ctx::ClientIP() const {
  std::string_view a = request_.remote_addr;
  if (!a.empty() && a.front() == '[') {
    auto end = a.find(']');
    return std::string(a.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  auto colon = a.rfind(':');
  if (colon != std::string_view::npos && a.find(':') == colon) return std::string(a.substr(0, colon));
  return std::string(a);
}

void Ctx::ParseQueryOnce() const {
  if (query_parsed_) return;
  query_parsed_ = true;
  std::string_view q = request_.raw_query;
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Form decoding: "+" is a space; a pair with a malformed escape is dropped.
    auto key = percent::Decode(pair.substr(0, eq), percent::Plus::kSpace);
    auto value = percent::Decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1),
                                 percent::Plus::kSpace);
    if (key && value) query_.emplace_back(std::move(*key), std::move(*value));
  }
}

std::optional<std::string> Ctx::GetQuery(std::string_view key) const {
  ParseQueryOnce();
  for (const auto& [k, v] : query_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string Ctx::Query(std::string_view key) const { return GetQuery(key).value_or(std::string{}); }

std::vector<std::string> Ctx::QueryArray(std::string_view key) const {
  ParseQueryOnce();
  std::vector<std::string> out;
  for (const auto& [k, v] : query_) {
    if (k == key) out.push_back(v);
  }
  return out;
}

std::string Ctx::Param(std::string_view name) const {
  for (const auto& p : params_) {
    if (p.key == name) return p.value;
  }
  return {};
}

void Ctx::SetRoute(std::string full_path, std::vector<PathParam> params, const HandlersChain* chain) {
  full_path_ = std::move(full_path);
  params_ = std::move(params);
  SetChain(chain);
}

void Ctx::SetChain(const HandlersChain* chain) {
  chain_ = chain;
  index_ = -1;
}

void Ctx::Run() {
  index_ = -1;
  Next();
}

void Ctx::Next() {
  ++index_;
  while (chain_ != nullptr && index_ < static_cast<std::ptrdiff_t>(chain_->size())) {
    (*chain_)[static_cast<std::size_t>(index_)](*this);
    ++index_;
  }
}

void Ctx::Abort() { index_ = kAbortIndex; }
bool Ctx::IsAborted() const { return index_ >= kAbortIndex; }

void Ctx::AbortWithStatus(int status) {
  // The status is final from here on, as if the head had been sent: no default body is added.
  Status(status);
  written_ = true;
  Abort();
}

void Ctx::AbortWithJSON(int status, std::string json) {
  Abort();
  JSON(status, std::move(json));
}

void Ctx::Set(std::string key, std::any value) { keys_.insert_or_assign(std::move(key), std::move(value)); }

const std::any* Ctx::Get(std::string_view key) const {
  auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : &it->second;
}

void Ctx::Error(rt::Error err) {
  if (err) errors_.push_back(std::move(err));
}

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

void Ctx::AppendBody(std::string_view bytes) {
  response_size_ += bytes.size();
  if (observer_ && !bytes.empty()) observer_(bytes);
  body_.append(bytes);
}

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

void Ctx::JSON(int status, std::string already_serialised_json) { Data(status, kContentTypeJSON, already_serialised_json); }

void Ctx::String(int status, std::string_view text) { Data(status, kContentTypeText, text); }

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

rt::Status Ctx::WritePieces(std::span<const std::string_view> pieces) {
  if (!streaming_) {
    for (auto p : pieces) Data(status_, {}, p);
    return {};
  }
  std::size_t total = 0;
  for (auto p : pieces) total += p.size();
  if (total == 0) return {};
  if (sink_ == nullptr) {
    for (auto p : pieces) AppendBody(p);
    return {};
  }
  if (auto st = sink_->WriteBody(pieces); !st) {
    if (observer_ && !observer_failed_write_.empty()) return rt::Fail(rt::Error::Wrap(st.error(), observer_failed_write_));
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
