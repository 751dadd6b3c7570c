#include "tools/plugin-protocol/data_type.hpp"

namespace plugin_protocol {

void WriteDataType(json::Writer& w, const DataType& data) {
  if (data.encoded) {
    w.Raw(*data.encoded);
    return;
  }
  if (!data.rows) {
    w.Null();
    return;
  }
  // The writer already turns non-finite doubles into null, so one pass suffices.
  w.BeginArray();
  for (const RowObject& row : *data.rows) {
    w.BeginObject();
    for (const auto& [key, value] : row) {
      w.Key(key);
      json::WriteValue(w, value);
    }
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace plugin_protocol
