#pragma once
// W3C Baggage: application-defined key-value pairs that travel with a trace, carried by
// contexts and passed on in the "baggage" header.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/runtime/context.hpp"

namespace telemetry {

struct BaggageMember {
  std::string key;
  std::string value;       // percent-decoded
  std::string properties;  // the ";..." part as received, without the leading ';' (empty: none)
};

class Baggage {
 public:
  // Parses a "baggage" header value; nullopt when it breaks the format or its limits
  // (180 members, 8192 bytes), in which case the whole header is ignored.
  static std::optional<Baggage> Parse(std::string_view header);

  const std::vector<BaggageMember>& Members() const { return members_; }
  std::optional<std::string> Get(std::string_view key) const;
  // Sets or replaces a member (keys must be tokens; values are encoded on output).
  void Set(std::string key, std::string value, std::string properties = {});
  bool Empty() const { return members_.empty(); }
  // The header value: members joined by ",", values percent-encoded.
  std::string String() const;

 private:
  std::vector<BaggageMember> members_;
};

Baggage BaggageFromContext(const rt::Context& ctx);
rt::Context ContextWithBaggage(const rt::Context& ctx, Baggage baggage);

}  // namespace telemetry
