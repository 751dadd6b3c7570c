
/*
 * Formats the record, then writes the line to the sink; if formatting fails, the error is wrapped
 * in this output's own text and nothing reaches the sink.
 */
#include "tools/logging/hooks/line_output.hpp"
#include "tools/logging/error_texts.hpp"

namespace logging {

rt::Status LineOutput::Fire(Record& record) {
  rt::Result<std::string> line = formatter_->Format(record);
  if (!line) return rt::Fail(rt::Error::Wrap(line.error(), error_texts::kLineOutputFormatFailed));
  return sink_->WriteLine(*line);
}

}  // namespace logging
