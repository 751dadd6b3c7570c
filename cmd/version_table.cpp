/*
 * Reads the version table JSON. VersionFromTable parses it, requires every row to be an object
 * whose version and port, when present, are strings or null, and returns the version of the row
 * named by key. ModuleNamesFromTable lists the row keys with underscores turned into hyphens, and
 * returns nothing at all on any parse problem.
 */
#include "cmd/version_table.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace cmd {

rt::Result<std::string> VersionFromTable(std::string_view table_json, std::string_view key) {
  boost::system::error_code ec;
  boost::json::value table = boost::json::parse(table_json, ec);
  if (ec) return rt::Fail("CONNECTORS.json: " + ec.message());
  if (!table.is_object()) return rt::Fail("CONNECTORS.json: the table is not an object");
  // Every row must have the row shape, as decoding the whole table into records would demand.
  std::string version;
  bool found = false;
  for (const auto& [row_key, row] : table.get_object()) {
    if (!row.is_object()) return rt::Fail("CONNECTORS.json: the row " + std::string(row_key) + " is not an object");
    for (const char* field : {"version", "port"}) {
      const auto* v = row.get_object().if_contains(field);
      // A missing field or a null passes. A number or any other type fails the whole table, even
      // in a row that was not asked for.
      if (v != nullptr && !v->is_string() && !v->is_null()) {
        return rt::Fail("CONNECTORS.json: " + std::string(field) + " of " + std::string(row_key) + " is not a string");
      }
    }
    if (row_key == key) {
      found = true;
      const auto* v = row.get_object().if_contains("version");
      // A row that is found but has no string version yields an empty string, not an error.
      version = (v != nullptr && v->is_string()) ? std::string(v->get_string()) : std::string();
    }
  }
  if (!found) return rt::Fail("cannot find key for plugin " + std::string(key) + " in CONNECTORS.json file");
  return version;
}

std::vector<std::string> ModuleNamesFromTable(std::string_view table_json) {
  boost::system::error_code ec;
  boost::json::value table = boost::json::parse(table_json, ec);
  std::vector<std::string> names;
  // A parse error or a non-object top level gives the same empty list as a table with no rows.
  if (ec || !table.is_object()) return names;
  for (const auto& row : table.get_object()) {
    std::string name(row.key());
    std::replace(name.begin(), name.end(), '_', '-');
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace cmd
