/*
 * Reads, lists and sets headers in a table it refers to rather than copies. Get returns empty for
 * absent keys and for values that are not text.
 */
#include "tools/rabbitmq/headers_carrier.hpp"

namespace rabbitmq {

std::string HeadersCarrier::Get(const std::string& key) const {
  auto it = headers_.find(key);
  if (it == headers_.end()) return {};
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return {};
}

std::vector<std::string> HeadersCarrier::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(headers_.size());
  for (const auto& [key, value] : headers_) keys.push_back(key);
  return keys;
}

}  // namespace rabbitmq
