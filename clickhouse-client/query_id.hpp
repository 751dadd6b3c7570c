#pragma once
#include <string>

namespace clickhouse_client {

// A fresh random identifier in UUID form; every query carries one so it can be killed by id.
std::string NewQueryId();

}  // namespace clickhouse_client
