#pragma once
// Applies the `mod` transformations that record fields declare (comma-separated, in order):
// trim, ltrim, rtrim, lcase, ucase, ucfirst, title, camel, snake, slug, tprefix=, tsuffix=,
// substr=start-end, strip_alpha, strip_num, strip_punctuation, default=, set=, empty. They
// apply to text fields (and present optional text); nested records are visited too. Case
// changes and the letter/digit classes are those of ASCII; other characters pass unchanged.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "tools/json/record.hpp"
#include "tools/runtime/error.hpp"

namespace validation_service {

// Transforms one text; an unknown transformation or a bad parameter is an error.
rt::Status ApplyMods(std::string& value, std::string_view mods);

template <class T>
rt::Status Sanitize(T& record);

namespace detail {
template <class M>
rt::Status SanitizeMember(M& m, std::string_view mods, std::string_view field) {
  if constexpr (std::is_same_v<M, std::string>) {
    if (!mods.empty()) return ApplyMods(m, mods);
  } else if constexpr (json::Record<M>) {
    return Sanitize(m);
  } else if constexpr (requires {
                         m.has_value();
                         *m;
                       }) {
    if (m) return SanitizeMember(*m, mods, field);
  } else if (!mods.empty()) {
    return rt::Fail("transformations '" + std::string(mods) + "' do not apply to field " + std::string(field));
  }
  return {};
}
}  // namespace detail

template <class T>
rt::Status Sanitize(T& record) {
  if constexpr (!json::Record<T>) {
    return {};  // not a record: nothing to transform
  } else {
    rt::Status status;
    json::VisitFields(record, [&](const auto& decl, auto& m) {
      if (status) status = detail::SanitizeMember(m, decl.mod, decl.name);
    });
    return status;
  }
}

}  // namespace validation_service
