#pragma once
// The two text exposition formats: Prometheus text 0.0.4, and OpenMetrics 1.0.0 (the one
// that shows exemplars), chosen from the client's Accept header.
#include <string>
#include <string_view>
#include <vector>

#include "tools/prometheus/model.hpp"

namespace prometheus {

enum class Format { kText, kOpenMetrics };

struct Negotiated {
  Format format = Format::kText;
  std::string content_type;
};

// OpenMetrics when the most preferred acceptable entry of `accept` asks for it (version
// 1.0.0, 0.0.1 or none), text otherwise: also for an empty or unparsable header and for
// formats not offered here (protocol buffers).
Negotiated Negotiate(std::string_view accept);

inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string EncodeText(const std::vector<Family>& families);
std::string EncodeOpenMetrics(const std::vector<Family>& families);
inline std::string Encode(const std::vector<Family>& families, Format format) {
  return format == Format::kOpenMetrics ? EncodeOpenMetrics(families) : EncodeText(families);
}

}  // namespace prometheus
