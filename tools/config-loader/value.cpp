/*
 * Looks up dotted key paths in the key tree. The path is split at every dot, and object keys that
 * themselves hold dots may match several parts at once.
 */
#include "tools/config-loader/value.hpp"

#include "tools/ascii/ascii.hpp"

namespace config_loader {

namespace {

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    // Doubled dots or an empty path give empty parts: "a..b" splits into "a", "" and "b".
    parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

const Value* FindFrom(const Object& obj, const std::vector<std::string_view>& parts, std::size_t from) {
  // Tries the longest joined key first: from part 0 of a.b.c it tries "a.b.c", then "a.b", then
  // "a". Entries are scanned from the last, so the last entry wins. A null leaf or a miss inside
  // one child falls back to earlier entries and then to shorter keys.
  for (std::size_t to = parts.size(); to > from; --to) {
    std::string key(parts[from]);
    for (std::size_t i = from + 1; i < to; ++i) {
      key += '.';
      key += parts[i];
    }
    for (auto it = obj.rbegin(); it != obj.rend(); ++it) {
      if (!ascii::EqualsIgnoreCase(it->first, key)) continue;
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

const Value* Find(const Object& root, std::string_view key_path) { return FindFrom(root, SplitPath(key_path), 0); }

}  // namespace config_loader
