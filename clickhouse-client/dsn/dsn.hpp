#pragma once
// Connection options read from a DSN:
//   clickhouse://user:password@host:port/database?options   native protocol
//   http://…  https://…                                     HTTP interface
// User, password and database are percent-decoded ("+" reads as a blank, the way our own DSN
// builder writes one). Known options configure the client; every other option becomes a query
// setting. Parsing does no network work, and no error text ever contains the password.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/runtime/error.hpp"

namespace clickhouse_client::dsn {

enum class Protocol { Native, Http };
enum class Compression { None, Lz4 };

struct Setting {
  std::string name;
  std::string value;
  bool operator==(const Setting&) const = default;
};

struct Options {
  Protocol protocol = Protocol::Native;
  bool secure = false;       // TLS
  bool skip_verify = false;  // accept any server certificate
  Compression compression = Compression::None;
  std::string host;  // without brackets, also for IPv6
  std::uint16_t port = 0;
  std::string user = "default";
  std::string password;
  std::string database;
  std::chrono::milliseconds dial_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds read_timeout{0};  // 0: no limit besides the caller's context
  std::vector<Setting> settings;              // in the order the DSN gives them

  // "host:port" with brackets around an IPv6 host.
  std::string Address() const;
  // A description for logs and errors: scheme, user, address and database, never the password.
  std::string Redacted() const;
};

rt::Result<Options> Parse(std::string_view dsn);

// The boolean words a DSN option accepts; nullopt-like failure for anything else.
rt::Result<bool> ParseBool(std::string_view word);
// "10s", "1.5s", "250ms", "1m30s", or a plain number of seconds.
rt::Result<std::chrono::milliseconds> ParseDuration(std::string_view text);

}  // namespace clickhouse_client::dsn
