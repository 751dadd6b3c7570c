#include "tests/support/clickhouse_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/services.hpp"
#include "tools/runtime/scope_exit.hpp"

namespace testsupport {

rt::Result<std::string> ClickHouseHttpQuery(const std::string& sql) {
  const std::string host = ServiceValue("CLICKHOUSE_HOST");
  const int port = std::stoi(ServiceValue("CLICKHOUSE_HTTP_PORT"));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return rt::Fail("socket failed");
  rt::ScopeExit closer([fd] { ::close(fd); });
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return rt::Fail("bad host " + host);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return rt::Fail("connect failed");
  const std::string request = "POST / HTTP/1.0\r\nHost: " + host + "\r\nContent-Length: " + std::to_string(sql.size()) +
                              "\r\n\r\n" + sql;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return rt::Fail("send failed");
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<std::size_t>(n));
  const std::size_t body_at = response.find("\r\n\r\n");
  if (body_at == std::string::npos) return rt::Fail("malformed answer: " + response);
  std::string body = response.substr(body_at + 4);
  if (response.compare(0, 12, "HTTP/1.0 200") != 0 && response.compare(0, 12, "HTTP/1.1 200") != 0) {
    return rt::Fail(body);
  }
  return body;
}

}  // namespace testsupport
