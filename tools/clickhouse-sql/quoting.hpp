#pragma once
// How values and names are written inline in ClickHouse SQL: string literals, quoted
// identifiers, dotted names and LIKE patterns. Every piece of SQL text this service builds
// quotes through here, so a value or name from a request can never end its quoting early.
#include <string>
#include <string_view>
#include <vector>

namespace clickhouse_sql {

// A string literal in single quotes with every quote and backslash inside doubled
// ('O''Neil', 'a\\b'): the form of statements built from requests.
void AppendStringLiteral(std::string& out, std::string_view text);
std::string StringLiteral(std::string_view text);

// A string literal in single quotes with a backslash before every quote and backslash inside
// ('O\'Neil', 'a\\b'): the form of the client's own control statements.
std::string BackslashStringLiteral(std::string_view text);

// One name part in backticks, with a backslash before every backtick and backslash inside.
void AppendQuotedName(std::string& out, std::string_view part);

// The parts of a dotted name: two pieces are table and column, three are schema, table and
// column; one piece, or four and more, stay one part holding the dots, because such text
// cannot be told apart from a name that itself contains dots. Parts may be empty.
std::vector<std::string_view> DottedNameParts(std::string_view text);

// The non-empty parts of a dotted name, each quoted, joined with "."; empty when no part has
// text (".", "").
std::string QuoteDottedName(std::string_view text);

// Where the text must stand in the value for a LIKE pattern to match.
enum class LikeMatch { kContains, kStartsWith, kEndsWith };

// The pattern, still to be written as a string literal. The wildcards % and _ inside `text`
// are not escaped and keep their LIKE meaning.
std::string LikePattern(std::string_view text, LikeMatch match);

}  // namespace clickhouse_sql
