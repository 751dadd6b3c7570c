#pragma once
// The listening socket and the address texts of accepted peers.
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "tools/net/socket.hpp"
#include "tools/runtime/error.hpp"

namespace web::detail {

// A non-blocking listening socket on the first address of `host` (brackets around an IPv6
// address allowed; empty: every interface) that binds. Errors read "listen tcp host:port: ...".
rt::Result<net::Socket> ListenTcp(const std::string& host, std::uint16_t port);
std::uint16_t LocalPort(int fd);
// "ip:port", "[v6]:port" for IPv6.
std::string PeerText(const sockaddr_storage& address);

// Lets the process open as many descriptors as its hard limit allows: every waiting client
// holds one, and the soft default (often 1024) would stop accepting long before memory or
// threads run short. Done once per process.
void RaiseOpenFileLimit();

}  // namespace web::detail
