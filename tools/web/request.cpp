#include "tools/web/request.hpp"

#include <algorithm>

#include "tools/percent/percent.hpp"

namespace web {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::optional<std::string_view> Headers::Find(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (EqualsIgnoreCase(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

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
  Del(name);
  Add(std::move(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualsIgnoreCase(f.first, name); });
}

bool Request::SetTarget(std::string_view t) {
  if (t.empty() || t.front() != '/') return false;
  std::string_view p = t, q;
  if (auto pos = t.find('?'); pos != std::string_view::npos) {
    p = t.substr(0, pos);
    q = t.substr(pos + 1);
  }
  auto decoded = percent::Decode(p);  // in a path "+" stays "+"
  if (!decoded) return false;
  target.assign(t);
  raw_path.assign(p);
  raw_query.assign(q);
  path = std::move(*decoded);
  return true;
}

}  // namespace web
