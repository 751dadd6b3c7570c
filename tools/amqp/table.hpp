#pragma once
// AMQP field tables (declaration arguments, message headers) with the value kinds this service
// uses: text, integers and booleans. Other kinds arriving in a delivery are left out.
#include <amqp.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace amqp {

using TableValue = std::variant<bool, std::int64_t, std::string>;
using Table = std::map<std::string, TableValue>;

// A table in rabbitmq-c's form that points into `source`, which must outlive it.
class WireTable {
 public:
  explicit WireTable(const Table& source);
  WireTable(const WireTable&) = delete;
  WireTable& operator=(const WireTable&) = delete;
  const amqp_table_t& Get() const { return table_; }

 private:
  std::vector<amqp_table_entry_t> entries_;
  amqp_table_t table_{};
};

Table FromWire(const amqp_table_t& table);

inline amqp_bytes_t Bytes(const std::string& s) { return amqp_bytes_t{s.size(), const_cast<char*>(s.data())}; }
inline std::string Text(amqp_bytes_t b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

}  // namespace amqp
