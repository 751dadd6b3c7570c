#pragma once
// Formatter steps that stamp a record from its context before the line is written; they run
// outermost first as the installed context fields, WithTraceId, WithDatetime around the text
// formatter.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/logging/formatters/formatter.hpp"

namespace logging {

// A field a record takes from its context, known to the layers above logging (the
// authenticated user): `read` gives the field's text, or nullopt to leave the field out.
struct ContextField {
  std::string name;
  std::function<std::optional<std::string>(const rt::Context&)> read;
};

// Stamps the record with each of `fields` that its context carries.
class WithContextFields final : public Formatter {
 public:
  WithContextFields(std::vector<ContextField> fields, FormatterPtr next)
      : fields_(std::move(fields)), next_(std::move(next)) {}
  rt::Result<std::string> Format(Record& record) const override;

 private:
  std::vector<ContextField> fields_;
  FormatterPtr next_;
};

// traceId: the trace of the span in the record's context; 32 zeros without one.
class WithTraceId final : public Formatter {
 public:
  explicit WithTraceId(FormatterPtr next) : next_(std::move(next)) {}
  rt::Result<std::string> Format(Record& record) const override;

 private:
  FormatterPtr next_;
};

// Datetime: epoch milliseconds of the first formatting of the record, so every output of one
// record shows the same value.
class WithDatetime final : public Formatter {
 public:
  explicit WithDatetime(FormatterPtr next) : next_(std::move(next)) {}
  rt::Result<std::string> Format(Record& record) const override;

 private:
  FormatterPtr next_;
};

// The whole chain the system logger's outputs use. Its first step stamps the fields last given
// to SetStandardContextFields, read per record, so outputs built before that call stamp them too.
FormatterPtr StandardFormatter();

// The context fields of StandardFormatter, put in by the composition root (which knows where
// the user is kept) before the service logs; none until then.
void SetStandardContextFields(std::vector<ContextField> fields);

}  // namespace logging
