// The configuration table of the README is the field table: same keys in the same order, the
// environment variables loading reads, the defaults a new record holds, and the meanings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <variant>

#include "config/config.hpp"
#include "config/fields.hpp"
#include "tools/ascii/ascii.hpp"
#include "tools/config-loader/loader.hpp"

namespace config {
namespace {

// One README table row: the four cells with the backticks already taken off the key and the
// variable.
struct Row {
  std::string key;
  std::string env;
  std::string default_text;
  std::string meaning;
};

// Removes only one outer pair of backticks; anything else, including a single backtick, is
// returned as it is.
std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') return s.substr(1, s.size() - 2);
  return s;
}

// Reads README.md from CONNECTOR_SOURCE_DIR, or from the working directory when that is unset. An
// unopened file yields no rows, so the size check fails. Only lines between the markers that start
// with "| `" count; the begin marker itself fails that check.
std::vector<Row> ReadmeRows() {
  const char* dir = std::getenv("CONNECTOR_SOURCE_DIR");
  std::ifstream in(std::string(dir ? dir : ".") + "/README.md");
  std::vector<Row> rows;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "<!-- config-table:begin -->") inside = true;
    if (line == "<!-- config-table:end -->") break;
    if (!inside || !line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::stringstream cells_in(line.substr(1));
    std::string cell;
    while (std::getline(cells_in, cell, '|')) cells.emplace_back(ascii::Trim(cell, " "));
    if (cells.size() < 4) continue;
    rows.push_back({Unquote(cells[0]), Unquote(cells[1]), cells[2], cells[3]});
  }
  return rows;
}

// How the README writes the value a field holds.
std::string DefaultText(const FieldRow& row) {
  // Secret rows get fixed text, so the value they hold never reaches the comparison.
  if (row.secret()) return "*(built in, not shown)*";
  return std::visit(
      [](auto target) -> std::string {
        using T = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<T, config_loader::Seconds>) {
          // Seconds arrives by value and holds a pointer to the value, unlike the other
          // alternatives, which are pointers themselves.
          return "`" + std::to_string(*target.value) + "`";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return target->empty() ? "*(empty)*" : "`" + *target + "`";
        } else if constexpr (std::is_same_v<T, bool>) {
          return *target ? "`true`" : "`false`";
        } else if constexpr (std::is_same_v<T, std::atomic<std::uint64_t>>) {
          return "`" + std::to_string(target->load()) + "`";
        } else {
          return "`" + std::to_string(*target) + "`";
        }
      },
      row.member);
}

// Compared index by index, so the README must keep the field table's order, not only its set of
// keys.
TEST(ReadmeConfigurationTable, ListsEveryFieldWithItsVariableDefaultAndMeaning) {
  Config cfg;
  const auto table = FieldTable(cfg);
  const auto rows = ReadmeRows();
  ASSERT_EQ(rows.size(), table.size()) << "README.md between the config-table markers";
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(rows[i].key, table[i].key) << "row " << i;
    EXPECT_EQ(rows[i].env, config_loader::EnvVarName(kEnvPrefix, table[i].key)) << table[i].key;
    EXPECT_EQ(rows[i].default_text, DefaultText(table[i])) << table[i].key;
    EXPECT_EQ(rows[i].meaning, table[i].meaning) << table[i].key;
  }
}

}  // namespace
}  // namespace config
