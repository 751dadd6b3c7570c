#include "tools/plugin-protocol/data_type.hpp"

namespace plugin_protocol {

void WriteDataType(json::Writer& w, const DataType& data) {
  if (data.encoded) {
    if (data.encoded->empty()) {
      w.Null();
      return;
    }
    w.Raw(data.encoded->front());
    for (std::size_t i = 1; i < data.encoded->size(); ++i) w.Buffer() += (*data.encoded)[i];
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
