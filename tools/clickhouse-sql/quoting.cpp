/*
 * Writes SQL text pieces through one routine, AppendQuoted, which differs only in the quote
 * character and the escape put before it; string literals, backslash literals and name parts are
 * thin calls to it. Dotted names are split first and each non-empty part is quoted on its own,
 * while LIKE patterns only gain % wildcards and still need quoting as literals.
 */
#include "tools/clickhouse-sql/quoting.hpp"

namespace clickhouse_sql {
namespace {

// `text` between `quote` characters; inside, every quote is preceded by `escape` (the quote
// itself, doubling it, or a backslash) and every backslash by a backslash.
void AppendQuoted(std::string& out, std::string_view text, char quote, char escape) {
  // Two more bytes than the text for the quotes; escapes may still grow the string past this.
  out.reserve(out.size() + text.size() + 2);
  out += quote;
  for (const char c : text) {
    if (c == quote) {
      out += escape;
    } else if (c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += quote;
}

}  // namespace

void AppendStringLiteral(std::string& out, std::string_view text) { AppendQuoted(out, text, '\'', '\''); }

std::string StringLiteral(std::string_view text) {
  std::string out;
  AppendStringLiteral(out, text);
  return out;
}

std::string BackslashStringLiteral(std::string_view text) {
  std::string out;
  AppendQuoted(out, text, '\'', '\\');
  return out;
}

void AppendQuotedName(std::string& out, std::string_view part) { AppendQuoted(out, part, '`', '\\'); }

std::vector<std::string_view> DottedNameParts(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  // For example "a.b.c.d" splits into four pieces and is returned whole as a single piece.
  if (pieces.size() != 2 && pieces.size() != 3) return {text};
  return pieces;
}

std::string QuoteDottedName(std::string_view text) {
  std::string out;
  for (const std::string_view part : DottedNameParts(text)) {
    // Empty parts are dropped: ".status" gives `status`, and "." gives an empty string.
    if (part.empty()) continue;
    if (!out.empty()) out += '.';
    AppendQuotedName(out, part);
  }
  return out;
}

std::string LikePattern(std::string_view text, LikeMatch match) {
  std::string pattern;
  pattern.reserve(text.size() + 2);
  if (match != LikeMatch::kStartsWith) pattern += '%';
  pattern += text;
  if (match != LikeMatch::kEndsWith) pattern += '%';
  return pattern;
}

}  // namespace clickhouse_sql
