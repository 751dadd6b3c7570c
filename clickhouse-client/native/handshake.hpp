#pragma once
// The hello exchange that opens every native connection and fixes the negotiated revision.
#include <cstdint>
#include <string>

#include "clickhouse-client/wire/reader.hpp"
#include "clickhouse-client/wire/writer.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::native {

struct ServerInfo {
  std::string name;
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::uint64_t revision = 0;    // what the server advertised
  std::uint64_t negotiated = 0;  // min(ours, the server's): decides every gated field
  std::string timezone;
  std::string display_name;
};

struct Credentials {
  std::string database;
  std::string user;
  std::string password;
};

void WriteHello(wire::Writer& out, const Credentials& credentials);
// The server's Hello, or its Exception (wrong credentials) as a server error.
rt::Result<ServerInfo> ReadHelloReply(wire::Reader& in);
// Sent right after the server's Hello on revisions that expect it.
void WriteAddendum(wire::Writer& out, std::uint64_t negotiated);

}  // namespace clickhouse_client::native
