#pragma once
// What one configuration-file fuzz input exercises, shared by the libFuzzer target and the unit
// test that replays stored inputs: the first byte picks a format, the rest is the file. Reading
// must fail cleanly or give a tree within the loader's bounds, whose keys are then looked up
// and converted as loading does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/config-loader/convert.hpp"
#include "tools/config-loader/formats.hpp"
#include "tools/config-loader/tree_budget.hpp"

namespace fuzzing {

// Walked without recursion, so that the check itself cannot overflow on a tree that escaped
// the bounds.
inline bool TreeWithinBounds(const config_loader::Object& root) {
  std::vector<std::pair<const config_loader::Value*, int>> pending;
  std::size_t values = 0;
  for (const auto& [key, v] : root) pending.emplace_back(&v, 1);
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (depth > config_loader::kMaxNesting || ++values > config_loader::kMaxTreeValues) return false;
    if (const auto* o = std::get_if<config_loader::Object>(&v->data)) {
      for (const auto& [key, e] : *o) pending.emplace_back(&e, depth + 1);
    } else if (const auto* a = std::get_if<config_loader::Array>(&v->data)) {
      for (const auto& e : *a) pending.emplace_back(&e, depth + 1);
    }
  }
  return true;
}

// True when the file was read.
inline bool ReadConfigFuzzInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return false;
  static constexpr std::string_view kFormats[] = {"json", "yaml", "toml", "properties", "dotenv", "ini", "hcl"};
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto tree = config_loader::ParseConfig(kFormats[data[0] % std::size(kFormats)], text);
  if (!tree) return false;
  if (!TreeWithinBounds(*tree)) std::abort();
  for (std::string_view key : {"DiscoveryID", "log.lvl", "http.port", "http.read_timeout", "rabbit_mq.host", "a.b.c"}) {
    if (const config_loader::Value* v = config_loader::Find(*tree, key)) {
      (void)config_loader::ToText(*v, key);
      (void)config_loader::ToBoolean(*v, key);
      (void)config_loader::ToSigned(*v, key, 64);
      (void)config_loader::ToUnsigned(*v, key, 32);
    }
  }
  return true;
}

}  // namespace fuzzing
