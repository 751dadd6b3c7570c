/*
 * An HTTP/1.1 test client. A Connection owns one loopback socket with send and receive timeouts.
 * Send writes raw bytes, and responses are parsed by a shared http_client_wire::AnswerReader
 * reading through a SocketStream over that socket. Read returns a whole response; ReadHead
 * followed by repeated ReadSome streams a body. Reads use a background context, so only
 * SO_RCVTIMEO bounds them. Request wraps one request on a fresh connection.
 */
#include "tools/web/testing/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/http-client-wire/answer_reader.hpp"

namespace web::testing {

namespace {

// Never cancelled, so the reader's waits end only through the socket's own timeout.
const rt::Context& NoLimit() {
  static const rt::Context ctx = rt::Context::Background();
  return ctx;
}

// Stream faults carry the socket error's message; parse faults carry the reader's detail text.
std::string Words(const http_client_wire::Failure& f) {
  return f.fault == http_client_wire::Fault::kStream ? f.error.Message() : f.detail;
}

Response Convert(http_client_wire::Head head) {
  Response r;
  r.status = head.status_code;
  r.headers = std::move(head.headers);
  r.keep_alive = head.keep_alive;
  r.chunked = head.chunked;
  return r;
}

}  // namespace

struct Connection::State {
  // The connection's socket as a stream for the shared client framing. The socket stays the
  // connection's own (it resets and half-closes it); reads are bounded by its SO_RCVTIMEO.
  class SocketStream final : public net::Stream {
   public:
    // Holds a reference to the Connection's fd_, so reads always use the current descriptor,
    // including -1 after Close.
    explicit SocketStream(const int& fd) : fd_(fd) {}
    rt::Result<std::size_t> ReadSome(const rt::Context&, void* dst, std::size_t n) override {
      const ssize_t r = ::recv(fd_, dst, n, 0);
      // A receive timeout shows up here as an EAGAIN error text; r == 0 passes through as end of
      // stream.
      if (r < 0) return rt::Fail(std::strerror(errno));
      return static_cast<std::size_t>(r);
    }
    rt::Status WriteAll(const rt::Context&, const void*, std::size_t) override {
      return rt::Fail("the test client sends raw bytes with Send");
    }

   private:
    const int& fd_;
  };

  // The stream must be declared before the answer, since the reader is built over it.
  explicit State(const int& fd) : stream(fd), answer(stream, http_client_wire::Limits{}) {}
  SocketStream stream;
  http_client_wire::AnswerReader answer;
  bool streaming = false;  // ReadHead was called; ReadSome reads that answer's body
};

// fd_ is declared before state_ and is already -1 when State takes a reference to it; the socket
// opened below reaches the stream through that reference.
Connection::Connection(std::uint16_t port, std::chrono::milliseconds timeout) : state_(std::make_unique<State>(fd_)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{};
  // A timeout of 1500 ms becomes 1 s plus 500000 µs.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd_);
    // A failed connect leaves fd_ at -1, so Connected reports false.
    fd_ = -1;
  }
}

Connection::~Connection() { Close(); }

void Connection::Close() {
  // Safe to call repeatedly; the destructor also calls it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Connection::Reset() {
  if (fd_ < 0) return;
  // A zero linger time makes close send a reset instead of an orderly shutdown.
  const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  Close();
}

void Connection::ShutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

rt::Status Connection::Send(std::string_view raw) {
  while (!raw.empty()) {
    ssize_t r = ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
    // A send that blocks past SO_SNDTIMEO fails here too.
    if (r <= 0) return rt::Fail(std::string("send: ") + std::strerror(errno));
    raw.remove_prefix(static_cast<std::size_t>(r));
  }
  return {};
}

http_client_wire::Interim Connection::InterimAnswers() const {
  return skip_interim_ ? http_client_wire::Interim::kSkip : http_client_wire::Interim::kReturn;
}

rt::Result<Response> Connection::Read(bool head_request) {
  // Clears streaming, so ReadSome fails again until the next ReadHead.
  state_->streaming = false;
  auto head = state_->answer.ReadHead(NoLimit(), head_request, InterimAnswers());
  if (!head) return rt::Fail("read response: " + Words(head.error()));
  Response r = Convert(std::move(*head));
  char buf[65536];
  for (;;) {
    auto got = state_->answer.ReadBody(NoLimit(), buf, sizeof buf);
    if (!got) return rt::Fail("read response: " + Words(got.error()));
    // A read of zero bytes marks the end of the body; the body is gathered 64 KiB at a time.
    if (*got == 0) return r;
    r.body.append(buf, *got);
  }
}

rt::Result<Response> Connection::ReadHead() {
  auto head = state_->answer.ReadHead(NoLimit(), false, InterimAnswers());
  if (!head) return rt::Fail("read response head: " + Words(head.error()));
  state_->streaming = true;
  return Convert(std::move(*head));
}

rt::Result<std::string> Connection::ReadSome() {
  if (!state_->streaming) return rt::Fail("ReadSome without ReadHead");
  char buf[65536];
  auto got = state_->answer.ReadBody(NoLimit(), buf, sizeof buf);
  if (!got) return rt::Fail("read body: " + Words(got.error()));
  return std::string(buf, *got);
}

bool Connection::WaitReadable(std::chrono::milliseconds timeout) {
  // Bytes the reader has already taken from the socket would not wake poll, so they count first.
  if (state_->answer.Buffered() > 0) return true;
  pollfd pfd{fd_, POLLIN, 0};
  return ::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0;
}

bool Connection::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd pfd{fd_, POLLIN, 0};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    char c;
    // A readable socket may hold data rather than the end; that byte is dropped and the loop waits
    // again until the deadline.
    ssize_t r = ::recv(fd_, &c, 1, MSG_DONTWAIT);
    if (r == 0) return true;
    // An error such as a reset also counts as closed.
    if (r < 0 && errno != EAGAIN) return true;
  }
}

rt::Result<Response> Request(std::uint16_t port, std::string_view method, std::string_view target,
                             std::string_view body, std::string_view extra_headers) {
  Connection c(port);
  if (!c.Connected()) return rt::Fail("connect failed");
  std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  raw += extra_headers;
  // A POST always gets a Content-Length, which is 0 when the body is empty.
  if (!body.empty() || method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "Connection: close\r\n\r\n";
  raw += body;
  if (auto st = c.Send(raw); !st) return rt::Fail(st.error());
  // For HEAD, the reader expects no body after the head.
  return c.Read(method == "HEAD");
}

}  // namespace web::testing
