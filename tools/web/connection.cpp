#include "tools/web/connection.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <limits>

#include "tools/web/response_head.hpp"
#include "tools/web/socket_io.hpp"

namespace web::detail {
namespace http = boost::beast::http;
namespace {

class FdGuard {
 public:
  FdGuard(int fd, int kill_fd) : fd_(fd), kill_fd_(kill_fd) {}
  ~FdGuard() {
    if (linger_) DrainBeforeClose();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;

  // After an error answer the client may still be sending; closing with unread input would
  // reset the connection and could destroy the answer before the client reads it.
  void LingerOnClose() { linger_ = true; }

 private:
  void DrainBeforeClose() {
    ::shutdown(fd_, SHUT_WR);
    const auto deadline = rt::Clock::now() + std::chrono::milliseconds(500);
    std::size_t drained = 0;
    char buf[16384];
    while (drained < (8u << 20)) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return;
      if (n > 0) {
        drained += static_cast<std::size_t>(n);
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
      if (PollFor(fd_, POLLIN, kill_fd_, -1, deadline) <= 0) return;
    }
  }

  int fd_;
  int kill_fd_;
  bool linger_ = false;
};

// The connection's side of a streamed answer.
class ConnectionSink final : public ResponseSink {
 public:
  ConnectionSink(int fd, const std::string& peer, int kill_fd, unsigned version, bool head_only)
      : fd_(fd), peer_(peer), kill_fd_(kill_fd), version_(version), head_only_(head_only),
        gone_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ConnectionSink() override {
    if (gone_fd_ >= 0) ::close(gone_fd_);
  }
  ConnectionSink(const ConnectionSink&) = delete;
  ConnectionSink& operator=(const ConnectionSink&) = delete;

  rt::Status WriteHead(int status, const Headers& headers) override {
    if (head_written_) return rt::Fail("web stream: head already written");
    head_written_ = true;
    chunked_ = version_ >= 11 && StatusAllowsBody(status) && !head_only_;
    Headers h = headers;
    h.Del("Content-Length");
    h.Del("Transfer-Encoding");
    if (chunked_) {
      h.Set("Transfer-Encoding", "chunked");
    } else {
      // Without chunked framing only the end of the connection can end the body.
      h.Set("Connection", "close");
      must_close_ = true;
    }
    return Write({SerializeHead(version_, status, h)});
  }

  rt::Status WriteBody(std::span<const std::string_view> pieces) override {
    std::size_t total = 0;
    for (auto p : pieces) total += p.size();
    if (total == 0 || head_only_) return {};
    if (!chunked_) return Write(pieces);
    char size_line[32];
    int n = std::snprintf(size_line, sizeof size_line, "%zx\r\n", total);
    std::vector<std::string_view> framed;
    framed.reserve(pieces.size() + 2);
    framed.emplace_back(size_line, static_cast<std::size_t>(n));
    framed.insert(framed.end(), pieces.begin(), pieces.end());
    framed.emplace_back("\r\n");
    return Write(framed);
  }

  // Every write goes straight to the socket, so there is nothing buffered to push; what a
  // flush can still tell is whether the client is there to receive it.
  rt::Status Flush() override {
    if (failed_) return rt::Fail("web stream: an earlier write failed");
    if (ClientGone()) return rt::Fail("write to " + peer_ + ": client gone");
    return {};
  }

  bool ClientGone() const override { return gone_.load(); }
  // A write that waits for room in a full socket buffer (a client that stopped reading)
  // wakes up here when the client is found gone.
  void MarkGone() {
    gone_.store(true);
    if (gone_fd_ >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(gone_fd_, &one, sizeof one);
    }
  }

  // Ends a streamed body; false when the connection cannot be reused.
  bool Finish() {
    if (!head_written_ || failed_) return false;
    if (chunked_ && !Write({"0\r\n\r\n"})) return false;
    return !must_close_;
  }

  bool HeadWritten() const { return head_written_; }
  bool Failed() const { return failed_; }

 private:
  rt::Status Write(std::initializer_list<std::string_view> pieces) {
    return Write(std::span<const std::string_view>(pieces.begin(), pieces.size()));
  }
  rt::Status Write(std::span<const std::string_view> pieces) {
    auto st = WriteAll(fd_, pieces, kill_fd_, peer_, gone_fd_);
    if (!st) {
      failed_ = true;
      // The peer reset or closed the link: it is gone, whether or not the watcher saw it yet.
      if (errno == EPIPE || errno == ECONNRESET) MarkGone();
    }
    return st;
  }

  int fd_;
  const std::string& peer_;
  int kill_fd_;
  unsigned version_;
  bool head_only_;
  bool head_written_ = false;
  bool chunked_ = false;
  bool must_close_ = false;
  bool failed_ = false;
  std::atomic<bool> gone_{false};
  int gone_fd_;
};

void AnswerPlain(int fd, const std::string& peer, int kill_fd, int status) {
  std::string body = std::to_string(status) + " " + ReasonPhrase(status);
  Headers h;
  h.Add("Content-Type", "text/plain; charset=utf-8");
  h.Add("Content-Length", std::to_string(body.size()));
  h.Add("Connection", "close");
  (void)WriteAll(fd, {SerializeHead(11, status, h), body}, kill_fd, peer);
}

// Sends a buffered answer; false when the connection cannot be reused.
bool WriteBuffered(int fd, const std::string& peer, int kill_fd, const Request& req, const Ctx& c, bool keep_alive) {
  Headers h = c.ResponseHeaders();
  h.Del("Transfer-Encoding");
  const bool body_allowed = StatusAllowsBody(c.ResponseStatus());
  if (body_allowed) {
    h.Set("Content-Length", std::to_string(c.ResponseBody().size()));
  } else {
    h.Del("Content-Length");
  }
  if (!keep_alive) {
    h.Set("Connection", "close");
  } else if (req.version == 10) {
    h.Set("Connection", "keep-alive");
  }
  std::string head = SerializeHead(req.version, c.ResponseStatus(), h);
  std::string_view body = (body_allowed && req.method != "HEAD") ? std::string_view(c.ResponseBody()) : std::string_view{};
  return WriteAll(fd, {head, body}, kill_fd, peer).has_value() && keep_alive;
}

// Parses straight into a Request; header values of any length up to the header limit are
// kept (a generic fields container caps single values at 64 KiB).
class RequestParser final : public http::basic_parser<true> {
 public:
  Request& Get() { return request_; }
  bool TargetOk() const { return target_ok_; }

 private:
  void on_request_impl(http::verb, boost::beast::string_view method, boost::beast::string_view target, int version,
                       boost::system::error_code&) override {
    request_.method.assign(method.data(), method.size());
    request_.version = version == 10 ? 10 : 11;
    target_ok_ = request_.SetTarget(std::string_view(target.data(), target.size()));
  }
  void on_response_impl(int, boost::beast::string_view, int, boost::system::error_code&) override {}
  void on_field_impl(http::field, boost::beast::string_view name, boost::beast::string_view value, boost::system::error_code&) override {
    request_.headers.Add(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
  }
  void on_header_impl(boost::system::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::system::error_code&) override {
    if (length && *length < (64u << 20)) request_.body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(boost::beast::string_view body, boost::system::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::system::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::system::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(boost::system::error_code&) override {}

  Request request_;
  bool target_ok_ = false;
};

}  // namespace

void ServeConnection(int fd, std::string peer, const rt::Context& base, const ConnectionEnv& env) {
  FdGuard guard(fd, env.kill_fd);
  PollStream stream(fd, env.kill_fd);
  boost::beast::flat_buffer buffer;
  const auto& opt = *env.options;
  const auto header_limit = static_cast<std::uint32_t>(
      std::min<std::size_t>(opt.max_header_bytes == 0 ? (1u << 20) : opt.max_header_bytes, std::numeric_limits<std::uint32_t>::max()));

  for (;;) {
    if (env.shutting_down->load()) return;
    stream.SetIdleAbortFd(env.shutdown_fd);
    stream.SetDeadline(opt.read_timeout.count() > 0 ? std::optional(rt::Clock::now() + opt.read_timeout) : std::nullopt);

    RequestParser parser;
    parser.header_limit(header_limit);
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    http::read_header(stream, buffer, parser, ec);
    if (ec == http::error::header_limit) {
      AnswerPlain(fd, peer, env.kill_fd, 431);
      guard.LingerOnClose();
      return;
    }
    if (ec) {
      // A peer that closed, a timeout or a shutdown ends the connection silently; garbage
      // that is not HTTP gets the usual 400 first.
      if (ec != http::error::end_of_stream && ec != boost::asio::error::eof && ec != boost::asio::error::timed_out &&
          ec != boost::asio::error::operation_aborted && ec != http::error::partial_message &&
          ec.category() != boost::system::system_category()) {
        AnswerPlain(fd, peer, env.kill_fd, 400);
        guard.LingerOnClose();
      }
      return;
    }
    if (parser.Get().version >= 11 && EqualsIgnoreCase(parser.Get().headers.Get("Expect"), "100-continue")) {
      if (!WriteAll(fd, {"HTTP/1.1 100 Continue\r\n\r\n"}, env.kill_fd, peer)) return;
    }
    if (!parser.is_done()) {
      http::read(stream, buffer, parser, ec);
      if (ec) {
        if (ec == http::error::body_limit || ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) {
          AnswerPlain(fd, peer, env.kill_fd, 400);
          guard.LingerOnClose();
        }
        return;
      }
    }
    bool keep_alive = parser.keep_alive();
    if (!parser.TargetOk()) {
      AnswerPlain(fd, peer, env.kill_fd, 400);
      guard.LingerOnClose();
      return;
    }

    auto [req_ctx, cancel] = rt::WithCancel(base);
    rt::CancelGuard cancel_on_exit(cancel);
    Request req = std::move(parser.Get());
    req.remote_addr = peer;
    const bool head_only = req.method == "HEAD";
    const unsigned version = req.version;
    ConnectionSink sink(fd, peer, env.kill_fd, version, head_only);
    Ctx c(std::move(req), req_ctx, &sink);
    const std::uint64_t watch = env.watcher->Watch(fd, [&sink, cancel] {
      sink.MarkGone();
      cancel();
    });
    try {
      (*env.handler)(c);
    } catch (...) {
      // The recovery middleware answers handler failures; one that escapes the chain leaves
      // the connection in an unknown state, so it is answered (when still possible) and closed.
      env.watcher->Unwatch(fd, watch);
      if (!sink.HeadWritten()) AnswerPlain(fd, peer, env.kill_fd, 500);
      return;
    }
    env.watcher->Unwatch(fd, watch);

    // A peer that only half-closed may still read the answer, so it is sent all the same;
    // the connection ends after it either way.
    keep_alive = keep_alive && !env.shutting_down->load() && !sink.ClientGone();
    bool reusable;
    if (c.Streaming()) {
      reusable = sink.Finish() && keep_alive;
    } else {
      reusable = WriteBuffered(fd, peer, env.kill_fd, c.Req(), c, keep_alive);
    }
    if (!reusable) return;
  }
}

}  // namespace web::detail
