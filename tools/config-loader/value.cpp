#include "tools/config-loader/value.hpp"

#include <cctype>

namespace config_loader {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

namespace {

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

const Value* FindFrom(const Object& obj, const std::vector<std::string_view>& parts, std::size_t from) {
  for (std::size_t to = parts.size(); to > from; --to) {
    std::string key(parts[from]);
    for (std::size_t i = from + 1; i < to; ++i) {
      key += '.';
      key += parts[i];
    }
    for (auto it = obj.rbegin(); it != obj.rend(); ++it) {
      if (!EqualsIgnoreCase(it->first, key)) continue;
      if (to == parts.size()) {
        if (!it->second.IsNull()) return &it->second;
        continue;
      }
      if (const Object* child = it->second.AsObject()) {
        if (const Value* found = FindFrom(*child, parts, to)) return found;
      }
    }
  }
  return nullptr;
}

}  // namespace

const Value* Find(const Object& root, std::string_view key_path) {
  return FindFrom(root, SplitPath(key_path), 0);
}

}  // namespace config_loader
