// The request side of Ctx: the peer, query values and path parameters.
#include "tools/percent/percent.hpp"
#include "tools/web/ctx.hpp"

namespace web {

// Handles the bracketed IPv6 form: "[::1]:8080" gives "::1"; when there is no closing bracket,
// everything after "[" is kept.
std::string Ctx::ClientIP() const {
  std::string_view a = request_.remote_addr;
  if (!a.empty() && a.front() == '[') {
    auto end = a.find(']');
    return std::string(a.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  auto colon = a.rfind(':');
  if (colon != std::string_view::npos && a.find(':') == colon) return std::string(a.substr(0, colon));
  return std::string(a);
}

// Parses raw_query on first use and caches the pairs in mutable members so const getters can fill
// them; once parsed, later edits to raw_query through MutableReq are not seen.
void Ctx::ParseQueryOnce() const {
  if (query_parsed_) return;
  query_parsed_ = true;
  std::string_view q = request_.raw_query;
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    // Empty stretches from "&&" or a trailing "&" are skipped; a pair without "=" keeps its key
    // with an empty value.
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Form decoding: "+" is a space; a pair with a malformed escape is dropped.
    auto key = percent::Decode(pair.substr(0, eq), percent::Plus::kSpace);
    auto value =
        percent::Decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), percent::Plus::kSpace);
    if (key && value) query_.emplace_back(std::move(*key), std::move(*value));
  }
}

// A repeated key yields its first value in query order; QueryArray returns all of them in that
// order.
std::optional<std::string> Ctx::GetQuery(std::string_view key) const {
  ParseQueryOnce();
  for (const auto& [k, v] : query_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string Ctx::Query(std::string_view key) const { return GetQuery(key).value_or(std::string{}); }

std::vector<std::string> Ctx::QueryArray(std::string_view key) const {
  ParseQueryOnce();
  std::vector<std::string> out;
  for (const auto& [k, v] : query_) {
    if (k == key) out.push_back(v);
  }
  return out;
}

std::string Ctx::Param(std::string_view name) const {
  for (const auto& p : params_) {
    if (p.key == name) return p.value;
  }
  return {};
}

}  // namespace web
