#pragma once
// Rows of a preview or of a load chunk: a list of row objects, each a map from column name to
// a JSON value, written with its keys in ascending byte order. A float that JSON cannot carry
// (NaN, an infinity) is written as null. Hot paths hand over rows already encoded (written
// straight from the result's columns), so no row map is built for them.
#include <optional>
#include <string>
#include <vector>

#include "tools/json/record.hpp"
#include "tools/json/value.hpp"

namespace plugin_protocol {

using RowObject = json::Object;

struct DataType {
  // Absent rows are written as null, an empty list as [].
  std::optional<std::vector<RowObject>> rows;
  // When set, the complete JSON text of the list (for example "[{...},{...}]"), written as is:
  // its pieces one after the other, so a large list is never copied into one string.
  std::optional<std::vector<std::string>> encoded;

  bool Absent() const { return !rows && !encoded; }
};

// Writes non-finite floats as null, whatever their width.
void WriteDataType(json::Writer& w, const DataType& data);

}  // namespace plugin_protocol

template <>
struct json::Codec<plugin_protocol::DataType> {
  static void Write(Writer& w, const plugin_protocol::DataType& v) { plugin_protocol::WriteDataType(w, v); }
  static rt::Status Read(const Input& in, plugin_protocol::DataType& out, ReadState& st) {
    if (in.IsNull()) {
      out = {};
      return {};
    }
    out.encoded.reset();
    out.rows.emplace();
    return Codec<std::vector<plugin_protocol::RowObject>>::Read(in, *out.rows, st);
  }
  static std::string TypeName() { return "types.DataType"; }
  static bool IsEmpty(const plugin_protocol::DataType& v) { return v.Absent(); }
};
