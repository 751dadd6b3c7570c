/*
 * TLS client stream on OpenSSL over an already connected non-blocking socket. MakeTlsStream sets
 * up the library context: TLS 1.2 at minimum, partial writes, and optionally peer verification
 * against the system trust store with a host or IP check. It then runs the handshake under the
 * dial time limit. Every OpenSSL call goes through Drive, which waits on the socket for whatever
 * the library asks and then retries, so the handshake, reads and writes all obey the context and
 * io_timeout. healthy_ records a failed call; the stream then reports itself stale and the
 * destructor skips shutdown.
 */
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include "tools/net/stream_dial.hpp"
#include "tools/net/wait.hpp"

namespace net {
namespace {

std::string OpenSslError(std::string what) {
  // Takes the oldest queued error and clears the rest, so none of them shows up in a later call.
  const unsigned long code = ::ERR_get_error();
  ::ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ::ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[16];
  // 16 bytes hold either an IPv4 or an IPv6 address; only the return value of inet_pton is used.
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

struct CtxDeleter {
  void operator()(SSL_CTX* c) const { ::SSL_CTX_free(c); }
};
struct SslDeleter {
  void operator()(SSL* s) const { ::SSL_free(s); }
};

class TlsStream final : public Stream {
 public:
  TlsStream(Socket socket, std::unique_ptr<SSL_CTX, CtxDeleter> ctx, std::unique_ptr<SSL, SslDeleter> ssl,
            std::chrono::milliseconds io_timeout)
      : socket_(std::move(socket)), ctx_(std::move(ctx)), ssl_(std::move(ssl)), io_timeout_(io_timeout) {}

  // On a non-blocking socket SSL_shutdown returns instead of waiting; a stream whose last call
  // failed skips it, because its link already failed.
  ~TlsStream() override {
    // A polite close_notify when the socket takes it at once; never waits.
    if (ssl_ && healthy_) ::SSL_shutdown(ssl_.get());
  }

  // Drives one OpenSSL call until it makes progress, waiting on the socket as it asks.
  template <class Op>
  rt::Result<int> Drive(const rt::Context& ctx, const char* what, Op op) {
    for (;;) {
      if (ctx.Done()) return rt::Fail(ctx.Err());
      ::ERR_clear_error();
      // A positive value means progress (bytes, or a finished handshake). SSL_get_error interprets
      // zero and negative values, which is why the error queue was cleared just before.
      const int rc = op();
      if (rc > 0) return rc;
      const int err = ::SSL_get_error(ssl_.get(), rc);
      short events = 0;
      // A TLS read may need to write and a write may need to read, so the event to wait for comes
      // from the library, not from the kind of operation.
      if (err == SSL_ERROR_WANT_READ) {
        events = POLLIN;
      } else if (err == SSL_ERROR_WANT_WRITE) {
        events = POLLOUT;
      } else if (err == SSL_ERROR_ZERO_RETURN) {
        // A clean close_notify from the peer comes back as 0, which callers read as the end of the
        // stream.
        return 0;
      } else {
        healthy_ = false;
        // SYSCALL with an empty error queue means the socket ended without close_notify, reported
        // as a close by the server.
        if (err == SSL_ERROR_SYSCALL && ::ERR_peek_error() == 0) {
          return rt::Fail(std::string(what) + ": connection closed by the server");
        }
        return rt::Fail(OpenSslError(what));
      }
      if (auto st = Wait(ctx, socket_.Get(), events, DeadlineAfter(io_timeout_)); !st) {
        healthy_ = false;
        return rt::Fail(rt::Error::Wrap(st.error(), what));
      }
    }
  }

  rt::Status Handshake(const rt::Context& ctx) {
    auto rc = Drive(ctx, "TLS handshake", [&] { return ::SSL_connect(ssl_.get()); });
    if (!rc) {
      // A rejected certificate surfaces from SSL_connect as a generic failure; the verify result
      // gives the specific reason.
      const long verify = ::SSL_get_verify_result(ssl_.get());
      if (verify != X509_V_OK) {
        return rt::Fail(std::string("TLS handshake: certificate rejected: ") + ::X509_verify_cert_error_string(verify));
      }
      return rt::Fail(rc.error());
    }
    if (*rc == 0) return rt::Fail("TLS handshake: connection closed by the server");
    return {};
  }

  rt::Result<std::size_t> ReadSome(const rt::Context& ctx, void* dst, std::size_t n) override {
    // Capped at 2^30 so the cast to int cannot overflow; a larger buffer is simply filled in part.
    const int want = static_cast<int>(std::min<std::size_t>(n, 1 << 30));
    auto rc = Drive(ctx, "reading from server", [&] { return ::SSL_read(ssl_.get(), dst, want); });
    if (!rc) return rt::Fail(rc.error());
    return static_cast<std::size_t>(*rc);
  }

  rt::Status WriteAll(const rt::Context& ctx, const void* data, std::size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      const int chunk = static_cast<int>(std::min<std::size_t>(n, 1 << 30));
      // Partial writes are enabled, so rc may be less than chunk; the loop advances by whatever
      // went out.
      auto rc = Drive(ctx, "writing to server", [&] { return ::SSL_write(ssl_.get(), p, chunk); });
      if (!rc) return rt::Fail(rc.error());
      if (*rc == 0) return rt::Fail("writing to server: connection closed by the server");
      p += *rc;
      n -= static_cast<std::size_t>(*rc);
    }
    return {};
  }

  bool Stale() const override {
    if (!healthy_) return true;
    // When the socket is not readable, the stream is stale only if the library already holds
    // decrypted data that nobody asked for.
    if (!SocketStale(socket_.Get())) return ::SSL_pending(ssl_.get()) > 0;
    // Readable may be only a post-handshake message (a session ticket), which the library
    // consumes without producing data; a close, an error or application data means stale.
    char byte;
    ::ERR_clear_error();
    const int rc = ::SSL_peek(ssl_.get(), &byte, 1);
    if (rc > 0) return true;
    const int err = ::SSL_get_error(ssl_.get(), rc);
    ::ERR_clear_error();
    // WANT_READ or WANT_WRITE means only a non-data message was consumed and the link is still
    // usable; any other result is a close or an error.
    return err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE;
  }

 private:
  Socket socket_;
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx_;
  std::unique_ptr<SSL, SslDeleter> ssl_;
  std::chrono::milliseconds io_timeout_;
  bool healthy_ = true;
};

}  // namespace

rt::Result<std::unique_ptr<Stream>> MakeTlsStream(const rt::Context& ctx, Socket socket, const StreamOptions& o) {
  std::unique_ptr<SSL_CTX, CtxDeleter> tls(::SSL_CTX_new(::TLS_client_method()));
  if (!tls) return rt::Fail(OpenSslError("TLS setup"));
  ::SSL_CTX_set_min_proto_version(tls.get(), TLS1_2_VERSION);
  ::SSL_CTX_set_mode(tls.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (o.skip_verify) {
    ::SSL_CTX_set_verify(tls.get(), SSL_VERIFY_NONE, nullptr);
  } else {
    ::SSL_CTX_set_verify(tls.get(), SSL_VERIFY_PEER, nullptr);
    // Verification needs trust anchors; without the default store no certificate could pass.
    if (::SSL_CTX_set_default_verify_paths(tls.get()) != 1) return rt::Fail(OpenSslError("TLS trust store"));
  }
  std::unique_ptr<SSL, SslDeleter> ssl(::SSL_new(tls.get()));
  if (!ssl) return rt::Fail(OpenSslError("TLS setup"));
  if (::SSL_set_fd(ssl.get(), socket.Get()) != 1) return rt::Fail(OpenSslError("TLS setup"));
  const bool ip = IsIpLiteral(o.host);
  // SNI is sent only for names, since an IP literal is not a valid SNI value.
  if (!ip) ::SSL_set_tlsext_host_name(ssl.get(), o.host.c_str());
  if (!o.skip_verify) {
    X509_VERIFY_PARAM* param = ::SSL_get0_param(ssl.get());
    // A literal is checked against the certificate's IP, otherwise the host name is matched; flags
    // 0 keep the library's default matching.
    const int ok = ip ? ::X509_VERIFY_PARAM_set1_ip_asc(param, o.host.c_str())
                      : ::X509_VERIFY_PARAM_set1_host(param, o.host.c_str(), 0);
    if (ok != 1) return rt::Fail(OpenSslError("TLS host check setup"));
  }
  // The stream takes ownership of the socket, the context and the SSL before the handshake, so a
  // failure below frees all three when the stream goes out of scope.
  auto stream = std::make_unique<TlsStream>(std::move(socket), std::move(tls), std::move(ssl), o.io_timeout);
  // The handshake gets a dial_timeout of its own, separate from the one Dial already used for the
  // connect.
  auto [hctx, cancel] = rt::WithTimeout(ctx, o.dial_timeout);
  rt::CancelGuard guard(cancel);
  if (auto st = stream->Handshake(hctx); !st) {
    return rt::Fail(rt::Error::Wrap(st.error(), "dial " + o.host + ":" + std::to_string(o.port)));
  }
  return std::unique_ptr<Stream>(std::move(stream));
}

}  // namespace net
