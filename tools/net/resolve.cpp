#include "tools/net/resolve.hpp"

#include <netdb.h>

#include <cstring>
#include <memory>

namespace net {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

}  // namespace

rt::Result<std::vector<Endpoint>> Resolve(const std::string& host, std::uint16_t port, Purpose purpose) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (purpose == Purpose::kListen ? AI_PASSIVE : 0);
  addrinfo* raw = nullptr;
  const std::string service = std::to_string(port);
  const char* node = host.empty() && purpose == Purpose::kListen ? nullptr : host.c_str();
  if (const int rc = ::getaddrinfo(node, service.c_str(), &hints, &raw); rc != 0) {
    return rt::Fail(::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
  std::vector<Endpoint> out;
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint e;
    e.family = a->ai_family;
    e.socktype = a->ai_socktype;
    e.protocol = a->ai_protocol;
    std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
    e.length = a->ai_addrlen;
    out.push_back(e);
  }
  return out;
}

std::string JoinHostPort(const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace net
