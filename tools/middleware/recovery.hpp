#pragma once
// Recovery: an exception of any type that escapes a handler becomes a report and a 500 answer
// {"Message":"internal server error"}, unless the client has gone away, in which case nothing
// is answered and the failure is attached to the request instead.
#include <functional>
#include <string>
#include <string_view>

#include "tools/json/record.hpp"
#include "tools/web/ctx.hpp"

namespace middleware {

// What was caught: its text and its type's name.
struct Failure {
  std::string text;
  std::string type;
};

// Receives the report text (several lines); the service hands it to a log writer at info level.
using ReportWriter = std::function<void(std::string_view)>;
using RecoveryFunc = std::function<void(web::Ctx&, const Failure&)>;

struct responseRecovery {
  std::string Message;
  static constexpr auto JsonFields() { return json::Fields(json::Field("Message", &responseRecovery::Message)); }
};

// Answers 500 with {"Message":"internal server error"} and stops the chain.
void Recovery(web::Ctx& c, const Failure& failure);

// Runs the rest of the chain, catching everything it throws.
web::Handler CustomRecoveryWithWriter(ReportWriter out, RecoveryFunc handle = Recovery);

}  // namespace middleware
