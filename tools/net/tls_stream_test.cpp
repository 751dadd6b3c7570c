// TLS against an in-process server with a freshly made self-signed certificate.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "tools/net/stream.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;

// Listens on a loopback port with a self-signed P-256 certificate whose subject and issuer are
// both CN=127.0.0.1. No trust store holds it, which the rejection test relies on.
class TlsEchoServer {
 public:
  TlsEchoServer() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    // Version field 2 means an X.509 v3 certificate, because the field counts from zero.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), 0);
    // Valid from now for 3600 seconds.
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert_, name);
    X509_sign(cert_, key_, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert_);
    SSL_CTX_use_PrivateKey(ctx_, key_);

    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 from the zero-initialised address lets the kernel choose a free port, which
    // getsockname reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TlsEchoServer() {
    // Waits for the serving thread, which ends once its one client has finished or its handshake
    // has failed.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  std::uint16_t Port() const { return port_; }

  // Serves one client: greets it, then echoes one message back.
  void ServeOne() {
    thread_ = std::thread([this] {
      // Blocks until one client connects, so every test that calls ServeOne must also dial the
      // server.
      const int client = ::accept(fd_, nullptr, nullptr);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      if (SSL_accept(ssl) == 1) {
        // The greeting goes out first, so the client's first read gets data before the client
        // writes anything.
        SSL_write(ssl, "hello", 5);
        char buf[64];
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n > 0) SSL_write(ssl, buf, n);
      }
      SSL_free(ssl);
      ::close(client);
    });
  }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

StreamOptions Options(std::uint16_t port, bool skip_verify) {
  StreamOptions o;
  o.host = "127.0.0.1";
  o.port = port;
  o.tls = true;
  o.skip_verify = skip_verify;
  o.dial_timeout = 2s;
  return o;
}

// Loops because ReadSome may return fewer bytes than asked; an error or a close ends the loop
// early, and only the bytes that arrived are returned.
std::string ReadExactly(Stream& s, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    auto r = s.ReadSome(rt::Context::Background(), out.data() + got, n - got);
    if (!r || *r == 0) break;
    got += *r;
  }
  out.resize(got);
  return out;
}

TEST(TlsStream, TalksToAServerWhenVerificationIsSkipped) {
  TlsEchoServer server;
  server.ServeOne();
  // skip_verify lets the self-signed certificate through.
  auto stream = DialStream(rt::Context::Background(), Options(server.Port(), true));
  ASSERT_TRUE(stream) << stream.error().Message();
  EXPECT_EQ(ReadExactly(**stream, 5), "hello");
  ASSERT_TRUE((*stream)->WriteAll(rt::Context::Background(), "ping", 4));
  EXPECT_EQ(ReadExactly(**stream, 4), "ping");
}

TEST(TlsStream, RejectsAnUntrustedCertificate) {
  TlsEchoServer server;
  server.ServeOne();
  // With verification on, the handshake fails and the error must mention the certificate.
  auto stream = DialStream(rt::Context::Background(), Options(server.Port(), false));
  ASSERT_FALSE(stream);
  EXPECT_NE(stream.error().Message().find("certificate"), std::string::npos) << stream.error().Message();
}

}  // namespace
}  // namespace net
