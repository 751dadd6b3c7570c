/*
 * Keeps header fields as name/value pairs in a vector, in arrival order, and looks them up by a
 * linear scan that compares names with ASCII case folding. Set removes every matching field before
 * appending, so the new field ends up last.
 */
#include "tools/http-header/headers.hpp"

#include <algorithm>

namespace http_header {
namespace {

// Only A to Z are folded; every other byte, including non-ASCII ones, compares as it stands.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Checking the sizes first keeps std::equal from reading past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::optional<std::string_view> Headers::Find(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (EqualsIgnoreCase(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

// An absent field and a field with an empty value both give an empty view; Has or Find tells them
// apart.
std::string_view Headers::Get(std::string_view name) const { return Find(name).value_or(std::string_view{}); }

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : fields_) {
    if (EqualsIgnoreCase(k, name)) out.emplace_back(v);
  }
  return out;
}

void Headers::Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::Set(std::string name, std::string value) {
  // Del runs before name is moved into Add, while name still holds its text.
  Del(name);
  Add(std::move(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualsIgnoreCase(f.first, name); });
}

}  // namespace http_header
