/*
 * Decides from an Accept-Encoding header whether gzip may be used, and compresses a whole body
 * into one gzip member with zlib. AcceptsGzip splits the header on commas and weighs each coding
 * with Weight, which reads its q parameter. Gzip deflates in a single call into a buffer sized by
 * deflateBound.
 */
#include "tools/middleware/metrics/gzip.hpp"

#include <zlib.h>

#include <charconv>
#include <limits>
#include <optional>

#include "tools/ascii/ascii.hpp"
#include "tools/web/request.hpp"

namespace middleware::metrics {
namespace {

// The q of a coding's parameters; 1 when not given, 0 when malformed.
double Weight(std::string_view params) {
  while (!params.empty()) {
    const auto semi = params.find(';');
    const std::string_view p = ascii::TrimOws(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
    // Only the first q parameter counts; other parameters are skipped.
    if (p.size() < 2 || (p[0] != 'q' && p[0] != 'Q') || p[1] != '=') continue;
    const std::string_view v = ascii::TrimOws(p.substr(2));
    double q = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), q);
    // The whole value must parse: "0.5" gives 0.5, while "x" or "0.5x" gives 0, so a malformed
    // weight counts as a refusal.
    return ec == std::errc() && end == v.data() + v.size() ? q : 0;
  }
  return 1;
}

}  // namespace

bool AcceptsGzip(std::string_view accept_encoding) {
  std::optional<bool> gzip;
  bool any = false;
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    const std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
    const auto semi = item.find(';');
    const std::string_view coding = ascii::TrimOws(item.substr(0, semi));
    // An item without parameters has weight 1.
    const double q = semi == std::string_view::npos ? 1 : Weight(item.substr(semi + 1));
    if (ascii::EqualsIgnoreCase(coding, "gzip")) {
      // A later gzip entry overrides an earlier one, and any gzip entry outranks the wildcard:
      // "gzip;q=0, *" gives false.
      gzip = q > 0;
    } else if (coding == "*") {
      any = q > 0;
    }
  }
  // With neither gzip nor *, an empty header included, the answer is false.
  return gzip.value_or(any);
}

rt::Result<std::string> Gzip(std::string_view data) {
  // avail_in is a uInt, so larger input could not be passed in one call.
  if (data.size() > std::numeric_limits<uInt>::max()) return rt::Fail("gzip: input too large");
  z_stream zs{};
  // 16 + window bits: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return rt::Fail("gzip: deflateInit2 failed");
  }
  // deflateBound gives the most deflate can write for this input, so one Z_FINISH call fits and no
  // output loop is needed.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const auto written = zs.total_out;
  // Freed before the result is checked, so both paths release the stream.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return rt::Fail("gzip: deflate failed with code " + std::to_string(rc));
  // Cut down from the bound to the bytes actually written.
  out.resize(written);
  return out;
}

}  // namespace middleware::metrics
