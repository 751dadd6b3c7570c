#pragma once
// A sink on an inherited descriptor such as standard output; one write call per line where the
// descriptor allows it, under a lock shared by all descriptor sinks so that partial writes of
// long lines still do not interleave.
#include <string>

#include "tools/logging/hooks/line_sink.hpp"

namespace logging {

class FdSink final : public LineSink {
 public:
  // `name` appears in error texts ("write /dev/stdout: Broken pipe"). The descriptor is not
  // owned.
  FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  rt::Status WriteLine(std::string_view line) override;

 private:
  int fd_;
  std::string name_;
};

// Writes all of `bytes` to `fd`, retrying after interrupts and partial writes; the text of a
// failure is "write <name>: <system message>".
rt::Status WriteAll(int fd, std::string_view bytes, const std::string& name);

}  // namespace logging
