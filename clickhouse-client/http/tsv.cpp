/*
 * Splits a TabSeparated body into rows of unescaped fields in one pass, where a tab ends a field
 * and a newline ends a row.
 */
#include "clickhouse-client/http/tsv.hpp"

namespace clickhouse_client::http {

std::vector<std::vector<std::string>> ParseTsv(std::string_view body) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool any = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // any marks bytes seen since the last newline, so a final row without a newline is still kept
    // while a trailing newline adds no empty row, and "" gives no rows.
    any = true;
    if (c == '\t') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else if (c == '\\' && i + 1 < body.size()) {
      const char e = body[++i];
      switch (e) {
        case 't':
          field.push_back('\t');
          break;
        case 'n':
          field.push_back('\n');
          break;
        case 'r':
          field.push_back('\r');
          break;
        case '0':
          field.push_back('\0');
          break;
        case 'b':
          field.push_back('\b');
          break;
        case 'f':
          field.push_back('\f');
          break;
        default:
          field.push_back(e);
          break;  // \\ \' and anything else stand for themselves
      }
    } else {
      field.push_back(c);
    }
  }
  if (any) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace clickhouse_client::http
