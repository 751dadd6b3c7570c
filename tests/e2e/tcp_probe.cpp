/*
 * Raw loopback TCP for the end-to-end tests. The probe connects with a plain socket and sends
 * bytes exactly as given. It reads answers through the shared HTTP client framing: Reader wraps
 * the probe's descriptor in a net::Stream so AnswerReader can parse heads and bodies, and each
 * ReadResponse call sets one deadline that bounds every read. WaitClosed skips the framing and
 * polls the socket directly.
 */
#include "tests/e2e/tcp_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/http-client-wire/answer_reader.hpp"

namespace e2e {
namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

// Holds a reference to fd_, not a copy. The Reader is built in the constructor's initializer list
// while fd_ is still -1, and it then sees the descriptor assigned afterwards.
struct TcpProbe::Reader {
  // The probe's socket as a stream for the shared client framing, each read bounded by the
  // deadline of the answer being read. The socket stays the probe's own.
  class ProbeStream final : public net::Stream {
   public:
    explicit ProbeStream(const int& fd) : fd_(fd) {}
    void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    rt::Result<std::size_t> ReadSome(const rt::Context&, void* dst, std::size_t n) override {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      // No time left, a poll timeout and a poll error all fail the read in the same way. A closed
      // peer polls readable, and recv then returns 0, which is passed on as a zero-length read.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return rt::Fail("no answer in time");
      const ssize_t got = ::recv(fd_, dst, n, 0);
      if (got < 0) return rt::Fail(std::strerror(errno));
      return static_cast<std::size_t>(got);
    }
    rt::Status WriteAll(const rt::Context&, const void*, std::size_t) override {
      return rt::Fail("the probe sends raw bytes with Send");
    }

   private:
    const int& fd_;
    std::chrono::steady_clock::time_point deadline_{};
  };

  explicit Reader(const int& fd) : stream(fd), answer(stream, http_client_wire::Limits{}) {}
  ProbeStream stream;
  http_client_wire::AnswerReader answer;
};

// Binding to port 0 lets the kernel pick an unused port. The socket is closed before returning, so
// the service can bind that port next. Returns 0 when bind or getsockname failed.
std::uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

TcpProbe::TcpProbe(std::uint16_t port) : reader_(std::make_unique<Reader>(fd_)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TcpProbe::~TcpProbe() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpProbe::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The answer as the server wrote it, for tests that look for its status line and header
// fields as text (the server answers HTTP/1.1 and writes "Name: value").
std::string TcpProbe::ReadResponse(std::chrono::milliseconds timeout) {
  // One deadline covers the whole answer, the head and every body read, not each read separately.
  reader_->stream.SetDeadline(std::chrono::steady_clock::now() + timeout);
  const rt::Context& ctx = rt::Context::Background();
  auto head = reader_->answer.ReadHead(ctx);
  if (!head) return {};
  // The status line is rebuilt from the parsed head with a fixed HTTP/1.1 prefix.
  std::string text = "HTTP/1.1 " + std::to_string(head->status_code) + " " + head->reason + "\r\n";
  for (const auto& [name, value] : head->headers.Fields()) text += name + ": " + value + "\r\n";
  text += "\r\n";
  char buf[4096];
  for (;;) {
    auto got = reader_->answer.ReadBody(ctx, buf, sizeof buf);
    if (!got) return {};
    if (*got == 0) return text;
    text.append(buf, *got);
  }
}

bool TcpProbe::WaitClosed(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  // Readable means either data or the peer's close. Only a recv of 0 or an error counts as closed,
  // so bytes still arriving give false.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buf[256];
  return ::recv(fd_, buf, sizeof buf, 0) <= 0;
}

}  // namespace e2e
