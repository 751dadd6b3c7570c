/*
 * Formatter steps that copy values from a record's context into its fields, then pass the record
 * to the next step, ending in the text formatter. The standard chain lives in one atomic slot that
 * SetStandardContextFields replaces whole. StandardFormatter returns a fixed head that reads the
 * slot for each record, so a formatter handed out earlier follows later replacements.
 */
#include "tools/logging/formatters/context_formatters.hpp"

#include <atomic>

#include "tools/logging/formatters/text_formatter.hpp"
#include "tools/logging/value_text.hpp"
#include "tools/telemetry/span.hpp"

namespace logging {

rt::Result<std::string> WithContextFields::Format(Record& record) const {
  if (record.context) {
    for (const ContextField& field : fields_) {
      if (std::optional<std::string> text = field.read(*record.context)) {
        // A context value replaces any field of the same name the caller already set.
        record.fields.insert_or_assign(field.name, std::move(*text));
      }
    }
  }
  return next_->Format(record);
}

rt::Result<std::string> WithTraceId::Format(Record& record) const {
  // Unlike Datetime, traceId is overwritten on every pass through this step.
  std::string trace = record.context ? telemetry::TraceIdOf(*record.context) : std::string(32, '0');
  record.fields.insert_or_assign("traceId", std::move(trace));
  return next_->Format(record);
}

rt::Result<std::string> WithDatetime::Format(Record& record) const {
  // Only the first formatting stamps the value; later outputs of the same record find the field
  // and keep it.
  if (!record.fields.contains("Datetime")) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    record.fields.emplace("Datetime", ValueText(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  }
  return next_->Format(record);
}

namespace {

FormatterPtr ContextFree() {
  static const FormatterPtr chain =
      std::make_shared<WithTraceId>(std::make_shared<WithDatetime>(std::make_shared<TextFormatter>()));
  return chain;
}

// Never destroyed: records may be formatted from any thread until the very end of the process.
std::atomic<std::shared_ptr<const Formatter>>& Installed() {
  // The slot starts with the context-free chain, so records logged before any
  // SetStandardContextFields call still get traceId and Datetime.
  static auto* const installed = new std::atomic<std::shared_ptr<const Formatter>>(ContextFree());
  return *installed;
}

// The head of the standard chain: whatever was installed last.
class InstalledChain final : public Formatter {
 public:
  // load() takes its own reference, so a concurrent store cannot free the chain while this record
  // is passing through it.
  rt::Result<std::string> Format(Record& record) const override { return Installed().load()->Format(record); }
};

}  // namespace

FormatterPtr StandardFormatter() {
  static const FormatterPtr chain = std::make_shared<InstalledChain>();
  return chain;
}

void SetStandardContextFields(std::vector<ContextField> fields) {
  // An empty list installs the plain chain rather than a WithContextFields step with nothing to
  // stamp.
  Installed().store(fields.empty() ? ContextFree()
                                   : std::make_shared<WithContextFields>(std::move(fields), ContextFree()));
}

}  // namespace logging
