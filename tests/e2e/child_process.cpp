/*
 * Starts the service binary as a forked child with a filtered environment and sends its standard
 * output and error into two pipes, which the parent drains into strings. Pump does one bounded
 * poll-and-read step. ReadUntil and Wait loop over it, and Wait also reaps the child with a
 * non-blocking waitpid. The destructor kills and reaps a child that is still unreaped.
 */
#include "tests/e2e/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {

std::string ServiceBinary() {
  const char* dir = std::getenv("CONNECTOR_BINARY_DIR");
  // An unset or empty CONNECTOR_BINARY_DIR falls back to the compile-time build directory.
  if (dir == nullptr || *dir == '\0') dir = CONNECTOR_BUILT_BINARY_DIR;
  return std::string(dir) + "/database-clickhouse";
}

ChildProcess::ChildProcess(const ChildOptions& options) {
  // Everything the child needs is prepared before fork: after it only exec-safe calls run.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // Names given in options are skipped here and appended below, so each appears once with the
    // test's value. For example, "QUORVANE_X=1" yields the name "QUORVANE_X" and is dropped.
    if (name.starts_with("QUORVANE_") || options.env.contains(name)) continue;
    env_strings.push_back(entry);
  }
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argv point into env_strings and arg_strings, which must stay unchanged until execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string binary = ServiceBinary();
  std::vector<std::string> arg_strings = {binary};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Status 126 marks a failed chdir and 127 a failed execve. _exit keeps the forked copy from
    // running the test's own code.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    // The test process may block signals; the service starts as it would from a shell.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Closing the parent's write ends lets reads reach end-of-file once the child's copies close.
  out_fd_ = out[0];
  err_fd_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void ChildProcess::Pump(int timeout_ms) {
  pollfd fds[2];
  int n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  // With both pipes closed, the call still spends its timeout, so the callers' loops do not spin.
  if (n == 0) {
    ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  if (::poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) return;
  for (int i = 0; i < n; ++i) {
    // revents also reports POLLHUP and POLLERR. Then read returns 0 or -1, and that stream is
    // closed for good.
    if (fds[i].revents == 0) continue;
    char buf[4096];
    ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    bool is_out = fds[i].fd == out_fd_;
    if (got > 0) {
      (is_out ? out_ : err_).append(buf, static_cast<std::size_t>(got));
    } else {
      ::close(fds[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
}

bool ChildProcess::ReadUntil(const std::function<bool(const std::string&, const std::string&)>& done,
                             std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(out_, err_)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Once both streams have ended, no more output can come, so the condition is checked one last
    // time rather than waiting out the deadline.
    if (out_fd_ < 0 && err_fd_ < 0) return done(out_, err_);
    Pump(20);
  }
  return true;
}

void ChildProcess::Signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reaped_) {
    Pump(20);
    int status = 0;
    // WNOHANG keeps the pipes drained while the child runs, so a full pipe never stalls it.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      while (out_fd_ >= 0 || err_fd_ >= 0) Pump(100);
      if (WIFSIGNALED(status)) {
        term_signal_ = WTERMSIG(status);
        return std::nullopt;
      }
      return WEXITSTATUS(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
  // A second Wait after reaping lands here.
  return std::nullopt;
}

RunResult RunService(const ChildOptions& options) {
  ChildProcess child(options);
  // On a timeout the status stays empty, and the destructor kills the child.
  auto status = child.Wait(std::chrono::seconds(20));
  return {status, child.Stdout(), child.Stderr()};
}

}  // namespace e2e
