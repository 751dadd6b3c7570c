#include "tools/amqp/table.hpp"

namespace amqp {

WireTable::WireTable(const Table& source) {
  entries_.reserve(source.size());
  for (const auto& [key, value] : source) {
    amqp_table_entry_t e{};
    e.key = Bytes(key);
    if (const auto* b = std::get_if<bool>(&value)) {
      e.value.kind = AMQP_FIELD_KIND_BOOLEAN;
      e.value.value.boolean = *b ? 1 : 0;
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
      e.value.kind = AMQP_FIELD_KIND_I64;
      e.value.value.i64 = *i;
    } else {
      e.value.kind = AMQP_FIELD_KIND_UTF8;
      e.value.value.bytes = Bytes(std::get<std::string>(value));
    }
    entries_.push_back(e);
  }
  table_.num_entries = static_cast<int>(entries_.size());
  table_.entries = entries_.empty() ? nullptr : entries_.data();
}

Table FromWire(const amqp_table_t& table) {
  Table out;
  for (int i = 0; i < table.num_entries; ++i) {
    const amqp_table_entry_t& e = table.entries[i];
    const std::string key = Text(e.key);
    const amqp_field_value_t& v = e.value;
    switch (v.kind) {
      case AMQP_FIELD_KIND_BOOLEAN:
        out[key] = v.value.boolean != 0;
        break;
      case AMQP_FIELD_KIND_I8:
        out[key] = std::int64_t{v.value.i8};
        break;
      case AMQP_FIELD_KIND_U8:
        out[key] = std::int64_t{v.value.u8};
        break;
      case AMQP_FIELD_KIND_I16:
        out[key] = std::int64_t{v.value.i16};
        break;
      case AMQP_FIELD_KIND_U16:
        out[key] = std::int64_t{v.value.u16};
        break;
      case AMQP_FIELD_KIND_I32:
        out[key] = std::int64_t{v.value.i32};
        break;
      case AMQP_FIELD_KIND_U32:
        out[key] = std::int64_t{v.value.u32};
        break;
      case AMQP_FIELD_KIND_I64:
        out[key] = v.value.i64;
        break;
      case AMQP_FIELD_KIND_UTF8:
      case AMQP_FIELD_KIND_BYTES:
        out[key] = Text(v.value.bytes);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace amqp
