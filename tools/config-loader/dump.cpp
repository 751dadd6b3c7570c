// The `echo` dumps of a loaded record: environment lines, YAML and JSON.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <string>

#include "tools/ascii/ascii.hpp"
#include "tools/config-loader/convert.hpp"
#include "tools/config-loader/loader.hpp"
#include "tools/config-loader/yaml_scalar.hpp"
#include "tools/json/writer.hpp"

namespace config_loader {
namespace {

// Reads a field's current value into a tree value. Seconds yields its int64 count and an atomic
// counter is loaded once. Every other integer is widened to int64 or uint64 according to its
// signedness.
Value FieldValue(const Field& field) {
  return std::visit(
      [](auto target) -> Value {
        if constexpr (std::is_same_v<decltype(target), Seconds>) {
          return *target.value;
        } else if constexpr (std::is_same_v<decltype(target), std::string*> ||
                             std::is_same_v<decltype(target), bool*>) {
          return *target;
        } else if constexpr (std::is_same_v<decltype(target), std::atomic<std::uint64_t>*>) {
          return target->load();
        } else if constexpr (std::is_signed_v<std::remove_pointer_t<decltype(target)>>) {
          return static_cast<std::int64_t>(*target);
        } else {
          return static_cast<std::uint64_t>(*target);
        }
      },
      field.target);
}

// Reuses the first entry under `key` that is a map. Otherwise it appends a new empty map, so a key
// already holding a scalar gets a second entry beside it.
Object* ChildObject(Object& parent, const std::string& key) {
  for (auto& [k, v] : parent) {
    if (k == key && v.AsObject()) return v.AsObject();
  }
  parent.emplace_back(key, Object{});
  return parent.back().second.AsObject();
}

// The record as a key tree in declaration order, secrets left out, ConfigEmbedding first.
Object Tree(const std::vector<Field>& fields) {
  Object root;
  // Added before any field so that the key appears first even when no field lives under it.
  root.emplace_back("ConfigEmbedding", Object{});
  for (const Field& f : fields) {
    if (f.secret) continue;
    Object* at = &root;
    std::size_t start = 0;
    // Each dot-separated segment before the last descends one map. For example, "http.port" walks
    // into "http" and stores the value under "port".
    for (std::size_t dot; (dot = f.key.find('.', start)) != std::string::npos; start = dot + 1) {
      at = ChildObject(*at, f.key.substr(start, dot - start));
    }
    at->emplace_back(f.key.substr(start), FieldValue(f));
  }
  return root;
}

// Scalar text for env lines and the JSON and YAML fallbacks. Booleans are "true"/"false" here
// rather than ToText's "1", and nulls and maps give empty text.
std::string ScalarText(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v.data)) return *s;
  if (auto* b = std::get_if<bool>(&v.data)) return *b ? "true" : "false";
  if (auto* i = std::get_if<std::int64_t>(&v.data)) return std::to_string(*i);
  if (auto* u = std::get_if<std::uint64_t>(&v.data)) return std::to_string(*u);
  if (auto* d = std::get_if<double>(&v.data)) return FormatNumber(*d);
  return {};
}

// Emits a map's scalars before its groups, naming each line prefix + "_" + the upper-cased key
// path. With prefix "APP", http.port gives "APP_HTTP_PORT=6052". An empty prefix leaves a leading
// "_", and an empty map such as ConfigEmbedding writes nothing.
void EnvLines(const Object& obj, const std::string& name_prefix, std::string& out) {
  for (const auto& [k, v] : obj) {
    if (v.AsObject() == nullptr) out += name_prefix + "_" + ascii::ToUpper(k) + "=" + ScalarText(v) + "\n";
  }
  for (const auto& [k, v] : obj) {
    if (const Object* child = v.AsObject()) EnvLines(*child, name_prefix + "_" + ascii::ToUpper(k), out);
  }
}

// Bytewise key order. The stable sort keeps duplicate keys in declaration order. The pointers stay
// valid only while `obj` is unchanged.
std::vector<const std::pair<std::string, Value>*> Sorted(const Object& obj) {
  std::vector<const std::pair<std::string, Value>*> entries;
  for (const auto& e : obj) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return entries;
}

// Pretty JSON with keys sorted and four spaces per level; an empty map is written as "{}". Strings
// are escaped, and other scalars go out bare through ScalarText, so booleans appear as true/false.
void Json(const Value& v, int depth, std::string& out) {
  if (const Object* obj = v.AsObject()) {
    if (obj->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto* e : Sorted(*obj)) {
      if (!first) out += ",\n";
      first = false;
      out.append(static_cast<std::size_t>(depth + 1) * 4, ' ');
      json::AppendString(out, e->first);
      out += ": ";
      Json(e->second, depth + 1, out);
    }
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 4, ' ');
    out += '}';
  } else if (auto* s = std::get_if<std::string>(&v.data)) {
    json::AppendString(out, *s);
  } else if (v.IsNull()) {
    out += "null";
  } else {
    out += ScalarText(v);
  }
}

// Keys are sorted as in the JSON dump. An empty map is written in flow style as "{}" instead of an
// empty block.
void Yaml(const Value& v, YAML::Emitter& out) {
  if (const Object* obj = v.AsObject()) {
    if (obj->empty()) {
      out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
      return;
    }
    out << YAML::BeginMap;
    for (const auto* e : Sorted(*obj)) {
      out << YAML::Key << e->first << YAML::Value;
      Yaml(e->second, out);
    }
    out << YAML::EndMap;
  } else if (auto* s = std::get_if<std::string>(&v.data)) {
    // Text that would read back as a number, boolean or null is quoted to stay text.
    if (std::holds_alternative<std::string>(ResolvePlainYamlScalar(*s).data)) {
      out << *s;
    } else {
      out << YAML::DoubleQuoted << *s;
    }
  } else if (auto* b = std::get_if<bool>(&v.data)) {
    out << *b;
  } else {
    out << ScalarText(v);
  }
}

}  // namespace

// "env" and "yaml" are matched exactly; any other format text produces JSON. Every output ends in
// a newline, and the env dump adds one blank line after its lines.
std::string Dump(const std::vector<Field>& fields, std::string_view prefix, std::string_view format) {
  Object tree = Tree(fields);
  std::string out;
  if (format == "env") {
    EnvLines(tree, ascii::ToUpper(prefix), out);
    out += "\n";
  } else if (format == "yaml") {
    YAML::Emitter emitter;
    // Four-space indentation, the same as the JSON dump.
    emitter.SetIndent(4);
    Yaml(Value(std::move(tree)), emitter);
    out = std::string(emitter.c_str()) + "\n";
  } else {
    Json(Value(std::move(tree)), 0, out);
    out += "\n";
  }
  return out;
}

}  // namespace config_loader
