#pragma once
// Rows of a TabSeparated answer, for the few small metadata queries the HTTP transport runs
// itself (server version and zone, known settings, a column list).
#include <string>
#include <string_view>
#include <vector>

namespace clickhouse_client::http {

std::vector<std::vector<std::string>> ParseTsv(std::string_view body);

}  // namespace clickhouse_client::http
