#pragma once
// The head of a query request to the HTTP interface: the target with the query's parameters
// (every name and value percent-encoded) and the header lines that carry the credentials.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse-client/dsn/dsn.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::http {

struct QueryParam {
  std::string name;
  std::string value;
};

// Letters, digits and "-_.~" stay; every other byte becomes "%XX".
std::string UrlEncode(std::string_view text);

// "/?database=…&name=value&…"; the database only when the options name one.
std::string RequestTarget(const dsn::Options& options, const std::vector<QueryParam>& params);

// The request line and headers of a POST whose body is `body_size` bytes of SQL.
std::string RequestHead(const dsn::Options& options, const std::vector<QueryParam>& params, std::size_t body_size);

// Credentials travel in headers; a line break (or NUL) in them would forge further headers.
rt::Status CheckCredentialsFitHeaders(const dsn::Options& options);

}  // namespace clickhouse_client::http
