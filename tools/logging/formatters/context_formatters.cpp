#include "tools/logging/formatters/context_formatters.hpp"

#include "tools/logging/formatters/text_formatter.hpp"
#include "tools/logging/value_text.hpp"
#include "tools/telemetry/span.hpp"
#include "tools/plugin-protocol/authentication.hpp"

namespace logging {

rt::Result<std::string> WithUserId::Format(Record& record) const {
  if (record.context) {
    if (const plugin_protocol::AuthenticationInfo* user = plugin_protocol::AuthenticationFromContext(*record.context)) {
      record.fields.insert_or_assign("userId", ValueText(user->id));
    }
  }
  return next_->Format(record);
}

rt::Result<std::string> WithTraceId::Format(Record& record) const {
  std::string trace = record.context ? telemetry::TraceIdOf(*record.context) : std::string(32, '0');
  record.fields.insert_or_assign("traceId", std::move(trace));
  return next_->Format(record);
}

rt::Result<std::string> WithDatetime::Format(Record& record) const {
  if (!record.fields.contains("Datetime")) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    record.fields.emplace("Datetime", ValueText(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  }
  return next_->Format(record);
}

FormatterPtr StandardFormatter() {
  static const FormatterPtr chain = std::make_shared<WithUserId>(
      std::make_shared<WithTraceId>(std::make_shared<WithDatetime>(std::make_shared<TextFormatter>())));
  return chain;
}

}  // namespace logging
