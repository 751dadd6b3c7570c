#pragma once
// The configuration's one description: a row per field. Defaults, loading, the `echo` dump, the
// config endpoint and the README's table are all read from these rows, so a field is added,
// renamed or re-defaulted in one place.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "tools/config-loader/field.hpp"

namespace config {

enum class Shown { kYes, kSecret };

struct FieldRow {
  using Default = std::variant<std::string, bool, std::int64_t, std::uint64_t>;

  // The key path in files and dumps; the environment variable is the prefix and the key
  // upper-cased, dots as underscores (config_loader::EnvVarName).
  std::string_view key;
  // A bounded duration is a config_loader::Seconds; DiscoveryID is atomic because the
  // registration task sets it while the endpoint reads it.
  config_loader::FieldTarget member;
  Default initial;
  // Its path in the endpoint's body, which has names of its own; empty: not in the endpoint.
  std::string_view endpoint;
  // A secret is loaded like any other field and never shown: not in `echo`, nor the endpoint,
  // nor as a default in the README.
  Shown shown;
  // The README table's meaning column, word for word.
  std::string_view meaning;

  // The default is checked against the member's type here, so a row cannot give text to a
  // number or a number to a switch.
  template <class Member, class Initial>
  FieldRow(std::string_view key, Member member, Initial initial, std::string_view endpoint, Shown shown,
           std::string_view meaning)
      : key(key),
        member(member),
        initial(DefaultFor<Member>(initial)),
        endpoint(endpoint),
        shown(shown),
        meaning(meaning) {}

  bool secret() const { return shown == Shown::kSecret; }

 private:
  template <class Member, class Initial>
  static Default DefaultFor(const Initial& v) {
    if constexpr (std::is_same_v<Member, std::string*>) {
      static_assert(std::is_constructible_v<std::string, Initial>, "a text field needs a text default");
      return std::string(v);
    } else if constexpr (std::is_same_v<Member, bool*>) {
      static_assert(std::is_same_v<Initial, bool>, "a switch needs true or false");
      return v;
    } else {
      static_assert(std::is_integral_v<Initial> && !std::is_same_v<Initial, bool>, "a number needs a number");
      if constexpr (std::is_same_v<Member, config_loader::Seconds>) {
        return static_cast<std::int64_t>(v);
      } else if constexpr (std::is_same_v<Member, std::atomic<std::uint64_t>*> ||
                           std::is_unsigned_v<std::remove_pointer_t<Member>>) {
        return static_cast<std::uint64_t>(v);
      } else {
        return static_cast<std::int64_t>(v);
      }
    }
  }
};

// The rows bound to `cfg`, in the order of files, dumps, the endpoint and the README.
std::vector<FieldRow> FieldTable(Config& cfg);

// The rows as the loader and the dump take them.
std::vector<config_loader::Field> Fields(Config& cfg);

}  // namespace config
