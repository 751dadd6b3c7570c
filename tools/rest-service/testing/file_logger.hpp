/*
 * Builds a system logger with a standard formatter whose single output is a rotating file in the
 * temp directory. It reads that file back line by line so tests can check what was logged. The
 * file is cleared on construction and removed on destruction, and the Trace default level lets
 * messages of every level through.
 */
#pragma once
// For tests: a real system logger whose only output is a temporary log file, and the lines
// written to it so far.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/hooks/line_output.hpp"
#include "tools/logging/hooks/rotating_file.hpp"
#include "tools/logging/system_logger.hpp"

namespace rest_service::testing {

class FileLogger {
 public:
  explicit FileLogger(logging::Level level = logging::Level::Trace) {
    // The process id plus a per-process count keeps each instance's file apart from other
    // instances and from other test processes.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("rest-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".log");
    // Clears any file left over under the same name before the logger starts writing.
    std::filesystem::remove(path_);
    auto core = std::make_shared<logging::LoggerCore>(logging::StandardFormatter(), level);
    file_ = std::make_shared<logging::RotatingFile>(logging::RotatingFileOptions{.path = path_.string()});
    core->ReplaceOutputs({std::make_shared<logging::LineOutput>(logging::StandardFormatter(), file_)});
    logger_ = std::make_shared<logging::SystemLogger>(core);
  }
  ~FileLogger() {
    // This object's references to the logger and file output are dropped before the file itself is
    // removed.
    logger_.reset();
    file_.reset();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }

  std::shared_ptr<logging::SystemLogger> Logger() const { return logger_; }

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    // Reopens the file on every call, so each call sees everything written up to that moment.
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path path_;
  std::shared_ptr<logging::RotatingFile> file_;
  std::shared_ptr<logging::SystemLogger> logger_;
};

}  // namespace rest_service::testing
