#pragma once
// RFC 9110 Accept-Language: a comma-separated list of language ranges (BCP 47 tags or "*"),
// each with an optional weight ";q=0.xyz". Empty list elements are allowed, as the list
// syntax says.
#include <string>
#include <string_view>
#include <vector>

#include "tools/runtime/error.hpp"

namespace rest_service {

struct WeightedLanguage {
  std::string tag;
  int weight = 1000;  // q times 1000
  friend bool operator==(const WeightedLanguage&, const WeightedLanguage&) = default;
};

// The ranges in preference order (higher weight first, equal weights in header order),
// without those of weight 0 and without "*", which names no language.
rt::Result<std::vector<WeightedLanguage>> ParseAcceptLanguage(std::string_view header);

// The primary language subtag, lower-cased ("ru-RU" -> "ru").
std::string BaseLanguage(std::string_view tag);

}  // namespace rest_service
