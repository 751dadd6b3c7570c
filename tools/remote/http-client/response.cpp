/*
 * Gives response bodies two forms. Memory replays a held string through the ResponseBody
 * interface. ReadAll drains any body into a string under a size limit and closes the body on each
 * way out.
 */
#include "tools/remote/http-client/response.hpp"

#include <cstring>

namespace remote::http_client {
namespace {

class Memory final : public ResponseBody {
 public:
  explicit Memory(std::string bytes) : bytes_(std::move(bytes)) {}
  rt::Result<std::size_t> Read(char* dst, std::size_t n) override {
    // pos_ never passes the size, so take drops to 0 once everything is replayed: 5 bytes read
    // with n=4 give 4, then 1, then 0.
    const std::size_t take = std::min(n, bytes_.size() - pos_);
    std::memcpy(dst, bytes_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  rt::Status Close() override { return {}; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<ResponseBody> MemoryBody(std::string bytes) { return std::make_unique<Memory>(std::move(bytes)); }

rt::Result<std::string> Response::ReadAll(std::size_t limit) {
  std::string out;
  // The reservation follows the announced length but is capped at 1 MiB, so a large announced
  // length cannot force a huge allocation up front.
  if (content_length > 0) out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(content_length, 1 << 20)));
  char chunk[16384];
  for (;;) {
    auto got = body->Read(chunk, sizeof chunk);
    if (!got) {
      (void)body->Close();
      return rt::Fail(got.error());
    }
    if (*got == 0) break;
    // Checked before appending: with limit 10, 8 bytes held and 3 arriving, the read fails rather
    // than keeping 11.
    if (out.size() + *got > limit) {
      (void)body->Close();
      return rt::Fail("response body larger than " + std::to_string(limit) + " bytes");
    }
    out.append(chunk, *got);
  }
  if (auto st = body->Close(); !st) return rt::Fail(st.error());
  return out;
}

}  // namespace remote::http_client
