/*
 * Renders a record as one key=value line: time, logLevel and message first, then every field. Each
 * value is written bare or quoted under the quoting rule. Fields whose names collide with the
 * fixed keys are written under a "fields." prefix, so each fixed key appears once on the line.
 */
#include "tools/logging/formatters/text_formatter.hpp"

#include <ctime>

#include "tools/logging/formatters/quote.hpp"

namespace logging {
namespace {

constexpr std::string_view kFixedKeys[] = {"time", "message", "logLevel"};

bool IsFixedKey(std::string_view name) {
  for (std::string_view key : kFixedKeys) {
    if (name == key) return true;
  }
  return false;
}

void AppendPair(std::string& line, std::string_view key, std::string_view value) {
  // Only the first pair finds the line empty, so pairs are separated by single blanks with none
  // before the first.
  if (!line.empty()) line += ' ';
  line.append(key);
  line += '=';
  AppendValue(line, value);
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  // to_time_t may round up; the text shows the second the moment falls in.
  if (std::chrono::system_clock::from_time_t(t) > time) --t;
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  // n is the count strftime wrote, not counting the terminator, and it sizes the returned string.
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buf, n);
}

rt::Result<std::string> TextFormatter::Format(Record& record) const {
  bool clash = false;
  // Checks for a clash first so the common case formats straight from record.fields without
  // copying them.
  for (std::string_view key : kFixedKeys) clash = clash || record.fields.contains(key);

  const Fields* fields = &record.fields;
  Fields renamed;
  if (clash) {
    for (const auto& [name, value] : record.fields) {
      if (IsFixedKey(name)) {
        renamed.insert_or_assign("fields." + name, value);
      } else {
        renamed.emplace(name, value);  // a field already named "fields.x" loses to the renamed x
      }
    }
    fields = &renamed;
  }

  std::string line;
  line.reserve(128 + record.message.size());
  AppendPair(line, "time", LocalTimeText(record.time));
  AppendPair(line, "logLevel", LevelName(record.level));
  if (!record.message.empty()) AppendPair(line, "message", record.message);
  // No field here carries a fixed key's name, because clashing names were prefixed above.
  for (const auto& [name, value] : *fields) AppendPair(line, name, value);
  line += '\n';
  return line;
}

}  // namespace logging
