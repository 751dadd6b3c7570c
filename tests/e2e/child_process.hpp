#pragma once
// Runs the built service binary as a child process: arguments, environment and working
// directory chosen by the test; standard output and error collected while it runs.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The service binary in the build directory: CONNECTOR_BINARY_DIR, else the build this test
// belongs to.
std::string ServiceBinary();

struct ChildOptions {
  std::vector<std::string> args;
  // Added to the test's own environment, from which every QUORVANE_* variable is removed.
  std::map<std::string, std::string> env;
  std::string cwd;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child if it still runs.
  ~ChildProcess();

  // Reads output until `done(stdout, stderr)` holds or `timeout` passes; true when it held.
  bool ReadUntil(const std::function<bool(const std::string&, const std::string&)>& done,
                 std::chrono::milliseconds timeout);
  void Signal(int sig);
  // Reads the rest of the output and returns the exit status; nullopt on a timeout or when the
  // child was ended by a signal (then `signal` tells which).
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }
  int TermSignal() const { return term_signal_; }

 private:
  void Pump(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  bool reaped_ = false;
  int term_signal_ = 0;
};

struct RunResult {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Runs to completion (at most 20 s).
RunResult RunService(const ChildOptions& options);

}  // namespace e2e
