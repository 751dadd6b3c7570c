#pragma once
// What one request-binding fuzz input exercises, shared by the libFuzzer target and the unit
// test that replays stored inputs: the first byte picks one of the plugin request records, the
// rest is the body. Decoding, trimming and validation must fail cleanly or succeed, and a
// record that was read must write out as JSON that reads back into the same record type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/json/record.hpp"
#include "tools/plugin-protocol/plugin_protocol.hpp"
#include "tools/validation-service/field_transformer.hpp"
#include "tools/validation-service/validation_service.hpp"

namespace fuzzing {

template <class T>
bool BindRecord(std::string_view body) {
  T record;
  if (!json::Unmarshal(body, record)) return false;
  (void)validation_service::Sanitize(record);
  static const validation_service::ValidationService validation;
  (void)validation.Validate(rt::Context::Background(), record);
  const std::string written = json::Marshal(record);
  T again;
  if (!json::Unmarshal(written, again)) std::abort();  // what we write must read back
  return true;
}

// True when the body was read into its record.
inline bool BindFuzzInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return false;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 10) {
    case 0:
      return BindRecord<plugin_protocol::ConnectRequest>(body);
    case 1:
      return BindRecord<plugin_protocol::GetDSNRequest>(body);
    case 2:
      return BindRecord<plugin_protocol::GetColumnsRequest>(body);
    case 3:
      return BindRecord<plugin_protocol::GetRowsRequest>(body);
    case 4:
      return BindRecord<plugin_protocol::LoadDataRequest>(body);
    case 5:
      return BindRecord<plugin_protocol::TableListRequest>(body);
    case 6:
      return BindRecord<plugin_protocol::DatasetListRequest>(body);
    case 7:
      return BindRecord<plugin_protocol::DatasetTableRequest>(body);
    case 8:
      return BindRecord<plugin_protocol::GetAggregateRequest>(body);
    default:
      return BindRecord<plugin_protocol::CountAggregateRequest>(body);
  }
}

}  // namespace fuzzing
