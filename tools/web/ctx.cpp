// The chain and the per-request store of Ctx.
#include "tools/web/ctx.hpp"

#include <limits>

namespace web {
namespace {

// Far beyond any real chain: Abort() jumps here so that Next() runs nothing more.
constexpr std::ptrdiff_t kAbortIndex = std::numeric_limits<std::ptrdiff_t>::max() / 2;

}  // namespace

Ctx::Ctx(Request request, rt::Context context, ResponseSink* sink)
    : request_(std::move(request)), context_(std::move(context)), sink_(sink) {}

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

}  // namespace web
