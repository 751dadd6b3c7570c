#include "tools/web/testing/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstring>

#include "tools/web/testing/fd_stream.hpp"

namespace web::testing {
namespace http = boost::beast::http;

namespace {

template <class Message>
Response Convert(const Message& m) {
  Response r;
  r.status = static_cast<int>(m.result_int());
  for (const auto& f : m) r.headers.Add(std::string(f.name_string()), std::string(f.value()));
  r.keep_alive = m.keep_alive();
  r.chunked = m.chunked();
  return r;
}

}  // namespace

struct Connection::State {
  boost::beast::flat_buffer buffer;
  std::optional<http::response_parser<http::buffer_body>> stream_parser;
};

Connection::Connection(std::uint16_t port, std::chrono::milliseconds timeout) : state_(std::make_unique<State>()) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{};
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
    fd_ = -1;
  }
}

Connection::~Connection() { Close(); }

void Connection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Connection::Reset() {
  if (fd_ < 0) return;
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
    if (r <= 0) return rt::Fail(std::string("send: ") + std::strerror(errno));
    raw.remove_prefix(static_cast<std::size_t>(r));
  }
  return {};
}

namespace {
bool Interim(int status) { return status >= 100 && status < 200 && status != 101; }
}  // namespace

rt::Result<Response> Connection::Read(bool head_request) {
  for (;;) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head_request);
    FdStream s{fd_};
    boost::system::error_code ec;
    http::read(s, state_->buffer, parser, ec);
    if (ec) return rt::Fail("read response: " + ec.message());
    auto r = Convert(parser.get());
    if (skip_interim_ && Interim(r.status)) continue;
    r.body = parser.get().body();
    return r;
  }
}

rt::Result<Response> Connection::ReadHead() {
  for (;;) {
    auto& p = state_->stream_parser.emplace();
    p.body_limit(boost::none);
    FdStream s{fd_};
    boost::system::error_code ec;
    http::read_header(s, state_->buffer, p, ec);
    if (ec) return rt::Fail("read response head: " + ec.message());
    auto r = Convert(p.get());
    if (skip_interim_ && Interim(r.status)) continue;
    return r;
  }
}

rt::Result<std::string> Connection::ReadSome() {
  if (!state_->stream_parser) return rt::Fail("ReadSome without ReadHead");
  auto& p = *state_->stream_parser;
  char buf[65536];
  // Chunk framing may arrive without payload; keep reading until bytes or the end.
  while (!p.is_done()) {
    p.get().body().data = buf;
    p.get().body().size = sizeof buf;
    FdStream s{fd_};
    boost::system::error_code ec;
    http::read_some(s, state_->buffer, p, ec);
    if (ec && ec != http::error::need_buffer) return rt::Fail("read body: " + ec.message());
    std::size_t got = sizeof buf - p.get().body().size;
    if (got > 0) return std::string(buf, got);
  }
  return std::string{};
}

bool Connection::WaitReadable(std::chrono::milliseconds timeout) {
  if (state_->buffer.size() > 0) return true;
  pollfd pfd{fd_, POLLIN, 0};
  return ::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0;
}

bool Connection::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd pfd{fd_, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    char c;
    ssize_t r = ::recv(fd_, &c, 1, MSG_DONTWAIT);
    if (r == 0) return true;
    if (r < 0 && errno != EAGAIN) return true;
  }
}

rt::Result<Response> Request(std::uint16_t port, std::string_view method, std::string_view target, std::string_view body,
                             std::string_view extra_headers) {
  Connection c(port);
  if (!c.Connected()) return rt::Fail("connect failed");
  std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  raw += extra_headers;
  if (!body.empty() || method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "Connection: close\r\n\r\n";
  raw += body;
  if (auto st = c.Send(raw); !st) return rt::Fail(st.error());
  return c.Read(method == "HEAD");
}

}  // namespace web::testing
