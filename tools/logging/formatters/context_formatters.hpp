#pragma once
// Formatter steps that stamp a record from its context before the line is written; they run
// outermost first as WithUserId, WithTraceId, WithDatetime around the text formatter.
#include "tools/logging/formatters/formatter.hpp"

namespace logging {

// userId: the numeric id of the authenticated user the record's context carries, if any.
class WithUserId final : public Formatter {
 public:
  explicit WithUserId(FormatterPtr next) : next_(std::move(next)) {}
  rt::Result<std::string> Format(Record& record) const override;

 private:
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

// The whole chain the system logger's outputs use.
FormatterPtr StandardFormatter();

}  // namespace logging
