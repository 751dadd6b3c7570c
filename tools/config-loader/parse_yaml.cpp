#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <string>

#include "tools/config-loader/convert.hpp"
#include "tools/config-loader/formats.hpp"
#include "tools/config-loader/yaml_scalar.hpp"

namespace config_loader {
namespace {

bool LooksLikeFloat(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else if ((c == 'e' || c == 'E') && digits) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (i == s.size()) return false;
      for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
      }
      return true;
    } else {
      return false;
    }
  }
  return digits;
}

Value FromYaml(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return {};
    case YAML::NodeType::Scalar:
      // Quoted scalars carry the tag "!" and are always text.
      if (node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str") return node.Scalar();
      return ResolvePlainYamlScalar(node.Scalar());
    case YAML::NodeType::Sequence: {
      Array a;
      for (const auto& e : node) a.push_back(FromYaml(e));
      return a;
    }
    case YAML::NodeType::Map: {
      Object o;
      for (const auto& kv : node) o.emplace_back(kv.first.Scalar(), FromYaml(kv.second));
      return o;
    }
  }
  return {};
}

}  // namespace

Value ResolvePlainYamlScalar(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return {};
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  if (auto i = ParseSignedInteger(s, 64)) return *i;
  if (auto u = ParseUnsignedInteger(s, 64)) return *u;
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
    return std::strtod("inf", nullptr);
  }
  if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -std::strtod("inf", nullptr);
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::strtod("nan", nullptr);
  if (LooksLikeFloat(s)) return std::strtod(std::string(s).c_str(), nullptr);
  return std::string(s);
}

rt::Result<Object> ParseYaml(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return rt::Fail(std::string("While parsing config: ") + e.what());
  }
  if (root.IsNull() || !root.IsDefined()) return Object{};
  if (!root.IsMap()) return rt::Fail("While parsing config: the document is not a YAML mapping");
  Value v = FromYaml(root);
  return std::move(*v.AsObject());
}

}  // namespace config_loader
