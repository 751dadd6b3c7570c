/*
 * Checks metric and label names against the Prometheus character rules, and writes an exemplar's
 * labels in the name="value" form OpenMetrics puts between braces. The renderer counts characters,
 * not bytes, against the 128 OpenMetrics allows. It fails on the first invalid name or when the
 * running total passes that limit.
 */
#include "tools/prometheus/model.hpp"

#include "tools/prometheus/text_parts.hpp"

namespace prometheus {
namespace {

// Letters and underscore may start a name, and digits may follow; metric names additionally allow
// ':' anywhere.
bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool NameRest(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }

// Characters of UTF-8 text (continuation bytes not counted).
std::size_t CountRunes(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "é"
    // counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

constexpr std::size_t kExemplarRunesMax = 128;

}  // namespace

bool ValidMetricName(std::string_view name) {
  if (name.empty() || !(NameStart(name[0]) || name[0] == ':')) return false;
  for (char c : name) {
    if (!NameRest(c) && c != ':') return false;
  }
  return true;
}

bool ValidLabelName(std::string_view name) {
  if (name.empty() || !NameStart(name[0]) || name.starts_with("__")) return false;
  for (char c : name) {
    if (!NameRest(c)) return false;
  }
  return true;
}

std::optional<std::string> RenderExemplarLabels(const Labels& labels) {
  std::size_t runes = 0;
  std::string out;
  std::size_t room = 0;
  // The 4 extra bytes per pair are '=', the two quotes and the separating comma.
  for (const auto& l : labels) room += l.name.size() + l.value.size() + 4;
  out.reserve(room);  // escaping seldom adds anything
  for (const auto& l : labels) {
    if (!ValidLabelName(l.name)) return std::nullopt;
    runes += CountRunes(l.name) + CountRunes(l.value);
    // The limit applies to the running total of raw names and values, before escaping; quotes, '='
    // and commas do not count toward it.
    if (runes > kExemplarRunesMax) return std::nullopt;
    if (!out.empty()) out += ',';
    out += l.name;
    out += "=\"";
    AppendEscaped(out, l.value, Escape::kLabelValue);
    out += '"';
  }
  return out;
}

}  // namespace prometheus
