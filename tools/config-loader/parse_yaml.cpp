#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/ascii/ascii.hpp"
#include "tools/config-loader/convert.hpp"
#include "tools/config-loader/formats.hpp"
#include "tools/config-loader/tree_budget.hpp"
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

// Reads a document into a key tree. yaml-cpp keeps an alias as the very node its anchor names,
// so the document is a graph: an alias may stand inside its own anchor, and a few aliases of
// aliases stand for billions of values. The walk therefore keeps the containers it is inside
// (to refuse a cycle by name) and charges every value it builds to the budget.
class YamlReader {
 public:
  rt::Result<Value> Read(const YAML::Node& node, int depth, std::size_t key_bytes) {
    const bool scalar = node.Type() == YAML::NodeType::Scalar;
    if (auto st = budget_.Charge(depth, key_bytes + (scalar ? node.Scalar().size() : 0)); !st) {
      return rt::Fail(st.error());
    }
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return Value{};
      case YAML::NodeType::Scalar:
        // Quoted scalars carry the tag "!" and are always text.
        if (node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str") return node.Scalar();
        return ResolvePlainYamlScalar(node.Scalar());
      case YAML::NodeType::Sequence:
      case YAML::NodeType::Map:
        break;
    }
    for (const YAML::Node& open : inside_) {
      if (open.is(node)) return rt::Fail("While parsing config: yaml: an alias stands inside the node it refers to");
    }
    inside_.push_back(node);
    auto v = node.IsMap() ? Mapping(node, depth) : Sequence(node, depth);
    inside_.pop_back();
    return v;
  }

 private:
  rt::Result<Value> Sequence(const YAML::Node& node, int depth) {
    Array a;
    for (const auto& e : node) {
      auto v = Read(e, depth + 1, 0);
      if (!v) return v;
      a.push_back(std::move(*v));
    }
    return a;
  }

  static bool IsMergeKey(const YAML::Node& key) { return key.IsScalar() && key.Scalar() == "<<" && key.Tag() != "!"; }

  // The merge key "<<" takes a mapping or a sequence of mappings (usually aliases) whose entries
  // the mapping gets too: its own keys win, and of the merged mappings the earlier one wins. A
  // key that wins replaces the whole value, nested groups included, so the losing entries are
  // left out rather than kept behind it (lookups would search a nested group of each). Reading
  // a merged mapping counts as one level of nesting, which bounds chains of merges.
  rt::Result<Value> Mapping(const YAML::Node& node, int depth) {
    Object own;
    std::vector<Object> merged;
    for (const auto& kv : node) {
      if (!IsMergeKey(kv.first)) {
        auto v = Read(kv.second, depth + 1, kv.first.Scalar().size());
        if (!v) return v;
        own.emplace_back(kv.first.Scalar(), std::move(*v));
        continue;
      }
      std::vector<YAML::Node> sources;
      if (kv.second.IsMap()) {
        sources.push_back(kv.second);
      } else if (kv.second.IsSequence()) {
        for (const auto& e : kv.second) sources.push_back(e);
      }
      const bool mappings = kv.second.IsMap() || kv.second.IsSequence();
      if (!mappings || !std::all_of(sources.begin(), sources.end(), [](const YAML::Node& s) { return s.IsMap(); })) {
        return rt::Fail("While parsing config: yaml: the merge key << takes a mapping or a sequence of mappings");
      }
      for (const YAML::Node& source : sources) {
        auto v = Read(source, depth + 1, 0);
        if (!v) return v;
        merged.push_back(std::move(*v->AsObject()));
      }
    }
    if (merged.empty()) return own;
    std::unordered_set<std::string> taken;
    for (const auto& entry : own) taken.insert(ascii::ToLower(entry.first));
    Object out;
    for (Object& source : merged) {
      std::vector<std::string> added;
      for (auto& entry : source) {
        std::string key = ascii::ToLower(entry.first);
        if (taken.contains(key)) continue;
        added.push_back(std::move(key));
        out.push_back(std::move(entry));
      }
      taken.insert(added.begin(), added.end());
    }
    for (auto& entry : own) out.push_back(std::move(entry));
    return out;
  }

  TreeBudget budget_;
  std::vector<YAML::Node> inside_;
};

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
  } catch (const YAML::DeepRecursion&) {
    // yaml-cpp's own bound on nesting, far past ours; its text ("bad file") names no reason.
    return rt::Fail(TreeBudget::TooDeep());
  } catch (const YAML::Exception& e) {
    return rt::Fail(std::string("While parsing config: ") + e.what());
  }
  if (root.IsNull() || !root.IsDefined()) return Object{};
  if (!root.IsMap()) return rt::Fail("While parsing config: the document is not a YAML mapping");
  auto v = YamlReader().Read(root, 0, 0);
  if (!v) return rt::Fail(v.error());
  return std::move(*v->AsObject());
}

}  // namespace config_loader
