#pragma once
// Message headers seen as a carrier of trace context.
#include <string>
#include <vector>

#include "tools/amqp/table.hpp"

namespace rabbitmq {

class HeadersCarrier {
 public:
  explicit HeadersCarrier(amqp::Table& headers) : headers_(headers) {}
  void Set(const std::string& key, const std::string& value) { headers_[key] = value; }
  // A header that is not text reads as empty, like an absent one.
  std::string Get(const std::string& key) const;
  std::vector<std::string> Keys() const;

 private:
  amqp::Table& headers_;
};

}  // namespace rabbitmq
