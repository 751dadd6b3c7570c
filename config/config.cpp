/*
 * Fills a Config from the field table's defaults, converting each row's stored default to the type
 * of the member it points at. It also keeps one process-wide version string behind a
 * function-local mutex.
 */
#include "config/config.hpp"

#include <mutex>
#include <type_traits>
#include <variant>

#include "config/fields.hpp"

namespace config {

Config::Config() { ApplyDefaults(*this); }

// The member's type decides which variant alternative is read. FieldRow's constructor stores the
// alternative each type expects, so std::get matches: Seconds and signed members read int64_t,
// while the atomic and unsigned members read uint64_t.
void ApplyDefaults(Config& cfg) {
  for (const FieldRow& row : FieldTable(cfg)) {
    std::visit(
        [&row](auto member) {
          if constexpr (std::is_same_v<decltype(member), config_loader::Seconds>) {
            *member.value = std::get<std::int64_t>(row.initial);
          } else {
            using T = std::remove_pointer_t<decltype(member)>;
            if constexpr (std::is_same_v<T, std::atomic<std::uint64_t>>) {
              member->store(std::get<std::uint64_t>(row.initial));
            } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
              *member = std::get<T>(row.initial);
            } else if constexpr (std::is_signed_v<T>) {
              *member = static_cast<T>(std::get<std::int64_t>(row.initial));
            } else {
              *member = static_cast<T>(std::get<std::uint64_t>(row.initial));
            }
          }
        },
        row.member);
  }
}

namespace {
// Function-local statics are built on first use, so the version functions work even when called
// during other static initialization.
std::mutex& VersionMutex() {
  static std::mutex m;
  return m;
}
std::string& VersionStorage() {
  static std::string v;
  return v;
}
}  // namespace

std::string Version() {
  std::lock_guard lock(VersionMutex());
  return VersionStorage();
}

void SetVersion(std::string version) {
  std::lock_guard lock(VersionMutex());
  VersionStorage() = std::move(version);
}

std::string VersionOrFallback() {
  std::lock_guard lock(VersionMutex());
  // The check and the copy happen under one lock, so a concurrent SetVersion cannot change the
  // value between them.
  return VersionStorage().empty() ? std::string(kFallbackVersion) : VersionStorage();
}

}  // namespace config
