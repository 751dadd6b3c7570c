/*
 * Parses an Accept-Language header into weighted language ranges. Each comma-separated element is
 * trimmed, its range is checked by ValidRange, and its optional q parameter becomes an integer
 * weight through ParseQValue. The kept entries are then stable-sorted by weight. A single
 * malformed element fails the whole header.
 */
#include "tools/rest-service/accept_language.hpp"

#include <algorithm>

#include "tools/ascii/ascii.hpp"

namespace rest_service {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// language-range = 1*8ALPHA *("-" 1*8alphanum) / "*"
bool ValidRange(std::string_view r) {
  if (r == "*") return true;
  std::size_t i = 0;
  bool first = true;
  while (true) {
    const std::size_t start = i;
    while (i < r.size() && r[i] != '-') {
      // The first subtag takes letters only, later subtags letters or digits, so "1en" and "en_US"
      // fail here.
      if (!(IsAlpha(r[i]) || (!first && IsDigit(r[i])))) return false;
      ++i;
    }
    const std::size_t len = i - start;
    // An empty subtag rejects "en-", "-en" and an empty range; more than 8 characters rejects
    // "toolonglanguage".
    if (len < 1 || len > 8) return false;
    if (i == r.size()) return true;
    ++i;  // "-"
    first = false;
  }
}

// qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] ), scaled by 1000.
bool ParseQValue(std::string_view q, int& out) {
  if (q.empty() || (q[0] != '0' && q[0] != '1')) return false;
  int value = (q[0] - '0') * 1000;
  if (q.size() > 1) {
    // At most three decimals: "0.1234" has size 6 and fails.
    if (q[1] != '.' || q.size() > 5) return false;
    int scale = 100;
    // Scale runs 100, 10, 1, so "0.75" gives 0 + 700 + 50 = 750.
    for (std::size_t i = 2; i < q.size(); ++i, scale /= 10) {
      if (!IsDigit(q[i])) return false;
      value += (q[i] - '0') * scale;
    }
  }
  // Only a leading "1" can exceed 1000: "1.5" gives 1500 and is rejected, while "1.000" gives
  // exactly 1000.
  if (value > 1000) return false;
  out = value;
  return true;
}

rt::Error Malformed(std::string_view element) {
  return rt::Error::New("language: malformed Accept-Language entry \"" + std::string(element) + "\"");
}

}  // namespace

rt::Result<std::vector<WeightedLanguage>> ParseAcceptLanguage(std::string_view header) {
  std::vector<WeightedLanguage> out;
  std::size_t start = 0;
  // Using <= makes the text after the last comma, even when empty, one more element; an empty
  // header yields one empty element and the loop stops.
  while (start <= header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view element = ascii::TrimOws(header.substr(start, end - start));
    start = end + 1;
    // Empty elements, as in " , ,en , ", are skipped rather than rejected.
    if (element.empty()) continue;

    const std::size_t semi = element.find(';');
    const std::string_view range = ascii::TrimOws(element.substr(0, semi));
    if (!ValidRange(range)) return rt::Fail(Malformed(element));
    int weight = 1000;
    if (semi != std::string_view::npos) {
      const std::string_view param = ascii::TrimOws(element.substr(semi + 1));
      if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=' ||
          !ParseQValue(param.substr(2), weight)) {
        return rt::Fail(Malformed(element));
      }
    }
    // Entries are dropped only after validation, so a malformed "*" entry or a bad weight still
    // fails the header.
    if (range == "*" || weight == 0) continue;
    out.push_back({std::string(range), weight});
  }
  // The sort is stable, so "a;q=0.5,b;q=0.5" keeps a before b.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
  return out;
}

// Takes everything before the first '-', or the whole tag when there is none, and lowercases it.
std::string BaseLanguage(std::string_view tag) { return ascii::ToLower(tag.substr(0, tag.find('-'))); }

}  // namespace rest_service
