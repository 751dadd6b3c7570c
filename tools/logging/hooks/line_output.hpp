#pragma once
// An output that formats each record with its formatter and writes the line to a sink (the
// file and standard-output outputs).
#include <memory>

#include "tools/logging/formatters/formatter.hpp"
#include "tools/logging/hooks/line_sink.hpp"
#include "tools/logging/hooks/output.hpp"

namespace logging {

class LineOutput final : public Output {
 public:
  LineOutput(FormatterPtr formatter, std::shared_ptr<LineSink> sink)
      : formatter_(std::move(formatter)), sink_(std::move(sink)) {}
  rt::Status Fire(Record& record) override;

 private:
  FormatterPtr formatter_;
  std::shared_ptr<LineSink> sink_;
};

}  // namespace logging
