#pragma once
// gzip for the exposition, which compresses well and is scraped often.
#include <string>
#include <string_view>

#include "tools/runtime/error.hpp"

namespace middleware::metrics {

// Whether an Accept-Encoding header allows gzip: "gzip" or "*" with a non-zero weight, unless
// gzip itself is refused with q=0.
bool AcceptsGzip(std::string_view accept_encoding);

// `data` as one gzip member.
rt::Result<std::string> Gzip(std::string_view data);

}  // namespace middleware::metrics
