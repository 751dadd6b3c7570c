/*
 * Evaluates a comma-separated binding rule text against one value described by a Probe. CheckRules
 * walks the rules in order: omitempty can end the check early, dive hands the remaining text back
 * for the elements, and every other rule goes to Holds, which dispatches to Present, Compare,
 * OneOf, AllOf or ExcludedUnless. A nil value fails any rule outside RunsOnNil without being
 * examined. Malformed parameters and unknown tags reach Defect, which throws instead of reporting
 * a failure.
 */
#include "tools/validation-service/rules.hpp"

#include <charconv>
#include <stdexcept>

#include "tools/white-space/white_space.hpp"

namespace validation_service {
namespace {

// Keeps empty pieces: "a,,b" gives a, "" and b, and an empty text gives one empty piece.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

[[noreturn]] void Defect(std::string text) { throw std::logic_error(std::move(text)); }

// The whole parameter must parse as a double; "abc" or "5x" throws a declaration defect naming tag
// and field.
double NumberParam(std::string_view tag, std::string_view param, std::string_view field) {
  double d = 0;
  auto res = std::from_chars(param.data(), param.data() + param.size(), d);
  if (param.empty() || res.ec != std::errc() || res.ptr != param.data() + param.size()) {
    Defect("Bad param for " + std::string(tag) + " " + std::string(field) + ": " + std::string(param));
  }
  return d;
}

// The quantity that size comparisons look at: a number's value, a text's or list's length.
std::optional<double> Measure(const Probe& v) {
  switch (v.kind) {
    case Probe::Kind::Int:
      return static_cast<double>(v.i);
    case Probe::Kind::Uint:
      return static_cast<double>(v.u);
    case Probe::Kind::Float:
      return v.f;
    case Probe::Kind::String:
    case Probe::Kind::Sized:
      return static_cast<double>(v.len);
    default:
      return std::nullopt;
  }
}

bool Compare(const Probe& v, std::string_view tag, std::string_view param, std::string_view field) {
  if (tag == "eq" || tag == "ne") {
    bool equal;
    // Texts compare as text, booleans against the literal "true" (any other parameter means
    // false), and the rest by measure; a value with no measure is never equal, so ne holds for it
    // without the parameter being parsed.
    if (v.kind == Probe::Kind::String) {
      equal = v.text == param;
    } else if (v.kind == Probe::Kind::Bool) {
      equal = (param == "true") == v.b;
    } else {
      auto m = Measure(v);
      equal = m && *m == NumberParam(tag, param, field);
    }
    return tag == "eq" ? equal : !equal;
  }
  // Ordering rules on a value without a measure fail before the parameter is parsed.
  auto m = Measure(v);
  if (!m) return false;
  const double p = NumberParam(tag, param, field);
  if (tag == "gt") return *m > p;
  if (tag == "gte" || tag == "min") return *m >= p;
  if (tag == "lt") return *m < p;
  if (tag == "lte" || tag == "max") return *m <= p;
  // Holds sends only len and the ordering tags here besides eq and ne, so the remaining case is
  // len.
  return *m == p;  // len
}

bool OneOf(const Probe& v, std::string_view param) {
  const std::string text = v.TextForm();
  // Only texts and integers can match; options are separated by single blanks, and empty ones from
  // doubled blanks never match.
  if (v.kind != Probe::Kind::String && v.kind != Probe::Kind::Int && v.kind != Probe::Kind::Uint) return false;
  for (std::string_view option : Split(param, ' ')) {
    if (!option.empty() && option == text) return true;
  }
  return false;
}

bool AllOf(std::string_view s, bool (*allowed)(char)) {
  // An empty text fails, which makes username-custom and password-custom reject empty strings.
  if (s.empty()) return false;
  for (char c : s) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool UsernameChar(char c) { return IsAlnum(c) || c == '.' || c == '_' || c == '@' || c == '-'; }
bool PasswordChar(char c) { return IsAlnum(c) || c == '!' || c == '$' || c == '#' || c == '%' || c == '@'; }

// An optional or raw value counts as present whenever it holds something, even 0 or ""; any other
// value only when it is not its zero value.
bool Present(const Probe& v) { return v.reference ? !v.IsNil() : !v.zero; }

bool ExcludedUnless(const Probe& v, std::string_view tag, std::string_view param, std::string_view field,
                    const SiblingLookup& siblings) {
  // The parameter is "Field value": with "Kind file", the field must be present when Kind reads
  // "file" and absent otherwise.
  const auto words = Split(param, ' ');
  if (words.size() != 2 || words[0].empty()) {
    Defect("Bad param for " + std::string(tag) + " " + std::string(field) + ", expected:FieldName fieldvalue");
  }
  std::optional<Probe> other = siblings ? siblings(words[0]) : std::nullopt;
  if (!other) {
    Defect("Bad param for " + std::string(tag) + " " + std::string(field) + ", field " + std::string(words[0]) +
           " not found");
  }
  const bool matches = other->TextForm() == words[1];
  return matches ? Present(v) : !Present(v);
}

// Rules that are asked about absent (nil) values instead of failing on them outright.
bool RunsOnNil(std::string_view tag) {
  return tag == "required" || tag == "username-custom" || tag == "password-custom" || tag == "excluded_unless-custom" ||
         tag == "not_only_spaces-custom" || tag == "json_not_nil-custom";
}

bool Holds(const Probe& v, std::string_view tag, std::string_view param, std::string_view field,
           const SiblingLookup& siblings) {
  if (tag == "required") return Present(v);
  if (tag == "username-custom") return v.kind == Probe::Kind::String && AllOf(v.text, UsernameChar);
  if (tag == "password-custom") return v.kind == Probe::Kind::String && AllOf(v.text, PasswordChar);
  if (tag == "not_only_spaces-custom") return v.kind == Probe::Kind::String && white_space::HasNonSpace(v.text);
  if (tag == "json_not_nil-custom") return v.kind == Probe::Kind::Raw && v.text != "null";
  if (tag == "excluded_unless-custom") return ExcludedUnless(v, tag, param, field, siblings);
  if (tag == "oneof") return OneOf(v, param);
  if (tag == "gt" || tag == "gte" || tag == "lt" || tag == "lte" || tag == "min" || tag == "max" || tag == "len" ||
      tag == "eq" || tag == "ne") {
    return Compare(v, tag, param, field);
  }
  Defect("Undefined validation function '" + std::string(tag) + "' on field '" + std::string(field) + "'");
}

}  // namespace

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "ёж", four bytes, counts
// 2.
std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Probe::TextForm() const {
  switch (kind) {
    case Kind::String:
    case Kind::Raw:
      return std::string(text);
    case Kind::Int:
      return std::to_string(i);
    case Kind::Uint:
      return std::to_string(u);
    case Kind::Bool:
      return b ? "true" : "false";
    case Kind::Float: {
      std::string out;
      json::AppendDouble(out, f);
      return out;
    }
    default:
      return {};
  }
}

RuleCheck CheckRules(const Probe& value, std::string_view rules, std::string_view field_name,
                     const SiblingLookup& siblings) {
  RuleCheck result;
  if (rules.empty()) return result;
  const auto parts = Split(rules, ',');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view rule = parts[i];
    if (rule.empty()) continue;
    const std::size_t eq = rule.find('=');
    const std::string_view tag = rule.substr(0, eq);
    const std::string_view param = eq == std::string_view::npos ? std::string_view{} : rule.substr(eq + 1);
    if (tag == "omitempty") {
      // omitempty ends the check with success for a nil or zero value, so no later rule runs on
      // it.
      if (value.IsNil() || value.zero) return result;
      continue;
    }
    if (tag == "dive") {
      result.dive = true;
      // The element rules are what follows this dive's comma in the original text: "dive,required"
      // gives "required", "min=1,dive" gives nothing. Rules before the dive have already passed.
      const std::size_t offset = static_cast<std::size_t>(rule.data() - rules.data()) + rule.size();
      result.element_rules = offset < rules.size() ? rules.substr(offset + 1) : std::string_view{};
      return result;
    }
    // A nil value fails a rule that does not run on nil outright, under that rule's tag and
    // without parsing its parameter: an absent optional with gt=0 fails as gt.
    const bool passes = value.IsNil() && !RunsOnNil(tag) ? false : Holds(value, tag, param, field_name, siblings);
    if (!passes) {
      result.failure = RuleFailure{std::string(tag), std::string(param)};
      return result;
    }
  }
  return result;
}

}  // namespace validation_service
