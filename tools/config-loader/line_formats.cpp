// The line-oriented formats: properties, dotenv and INI. Values are read as text; the lenient
// conversion turns them into the field types.
#include <string>
#include <vector>
#include "tools/config-loader/text.hpp"

#include "tools/ascii/ascii.hpp"
#include "tools/config-loader/formats.hpp"

namespace config_loader {
namespace {

// Splits on '\n' and drops one '\r' before it, so CRLF reads like LF; the views point into `text`.
// Text ending in '\n' gives a trailing empty line: for a\n, it gives a and then an empty line,
// since start 2 still passes start <= size.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The blanks around keys, separators and values of these formats (those of Java properties).
constexpr std::string_view kBlanks = " \t\f";
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Enough for four hex digits (up to 0xFFFF). 0xE9 becomes 0xC3 0xA9, that is 0xC0|3 and 0x80|0x29.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Text after a properties-file backslash at `i` (which indexes the backslash); advances `i`.
void UnescapeProperty(std::string_view s, std::size_t& i, std::string& out) {
  // A backslash that ends the text is dropped.
  if (i + 1 >= s.size()) {
    ++i;
    return;
  }
  char c = s[++i];
  switch (c) {
    case 't':
      out += '\t';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 'f':
      out += '\f';
      break;
    case 'u': {
      unsigned cp = 0;
      std::size_t j = i + 1;
      for (; j < s.size() && j < i + 5; ++j) {
        char h = s[j];
        unsigned d = (h >= '0' && h <= '9')   ? h - '0'
                     : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                     : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                              : 16;
        if (d == 16) break;
        cp = cp * 16 + d;
      }
      if (j == i + 5) {
        AppendUtf8(out, cp);
        i = j - 1;
      } else {
        out += 'u';
      }
      break;
    }
    default:
      out += c;
  }
  ++i;
}

// Joins physical lines that end in an odd number of backslashes.
std::vector<std::string> LogicalPropertyLines(std::string_view text) {
  std::vector<std::string> out;
  std::string pending;
  bool continuing = false;
  for (std::string_view line : Lines(text)) {
    line = ascii::TrimLeft(line, kBlanks);
    // Blank and comment lines are skipped only between logical lines; a continued line starting
    // with '#' stays text.
    if (!continuing && (line.empty() || line.front() == '#' || line.front() == '!')) continue;
    std::size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) {
      pending.append(line.substr(0, line.size() - 1));
      continuing = true;
      continue;
    }
    pending.append(line);
    out.push_back(std::move(pending));
    pending.clear();
    continuing = false;
  }
  if (continuing) out.push_back(std::move(pending));
  return out;
}

}  // namespace

rt::Result<Object> ParseProperties(std::string_view text) {
  Object root;
  for (const std::string& line : LogicalPropertyLines(text)) {
    std::string_view s = line;
    std::string key;
    std::size_t i = 0;
    // The key ends at the first unescaped '=', ':' or blank.
    while (i < s.size() && s[i] != '=' && s[i] != ':' && !IsBlank(s[i])) {
      if (s[i] == '\\') {
        UnescapeProperty(s, i, key);
      } else {
        key += s[i++];
      }
    }
    while (i < s.size() && IsBlank(s[i])) ++i;
    // At most one separator is taken. So key value works too, and key = = v gives the value = v.
    if (i < s.size() && (s[i] == '=' || s[i] == ':')) ++i;
    while (i < s.size() && IsBlank(s[i])) ++i;
    std::string value;
    while (i < s.size()) {
      if (s[i] == '\\') {
        UnescapeProperty(s, i, value);
      } else {
        value += s[i++];
      }
    }
    // A repeated key adds another entry, in file order.
    root.emplace_back(std::move(key), std::move(value));
  }
  return root;
}

rt::Result<Object> ParseDotenv(std::string_view text) {
  Object root;
  int number = 0;
  for (std::string_view line : Lines(text)) {
    // Error line numbers count physical lines, comments and blanks included.
    ++number;
    line = ascii::Trim(line, kBlanks);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line = ascii::TrimLeft(line.substr(7), kBlanks);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return rt::Fail(Str("While parsing config: dotenv: line ", number, ": expected KEY=VALUE"));
    }
    std::string key(ascii::Trim(line.substr(0, eq), kBlanks));
    std::string_view raw = ascii::Trim(line.substr(eq + 1), kBlanks);
    std::string value;
    // Double quotes decode \n, \t and \r and keep any other escaped character, so \" is a quote;
    // single quotes keep every byte.
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      char quote = raw.front();
      std::size_t i = 1;
      bool closed = false;
      for (; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == quote) {
          closed = true;
          break;
        }
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
          char n = raw[++i];
          value += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
          continue;
        }
        value += c;
      }
      if (!closed) {
        return rt::Fail(Str("While parsing config: dotenv: line ", number, ": unterminated quoted value"));
      }
      std::string_view rest = ascii::Trim(raw.substr(i + 1), kBlanks);
      // Only blanks and a '#' comment may follow the closing quote.
      if (!rest.empty() && rest.front() != '#') {
        return rt::Fail(Str("While parsing config: dotenv: line ", number, ": text after the closing quote"));
      }
    } else {
      // An unquoted value ends where a comment begins (" #").
      std::size_t comment = raw.find(" #");
      // Only a '#' after a space starts a comment, so a#b stays whole and a # b gives a.
      value = std::string(ascii::Trim(raw.substr(0, comment), kBlanks));
    }
    root.emplace_back(std::move(key), std::move(value));
  }
  return root;
}

rt::Result<Object> ParseIni(std::string_view text) {
  Object root;
  // Keys go where `section` points: the top level before any header and after [DEFAULT] or [],
  // otherwise the last named section.
  Object* section = &root;
  int number = 0;
  for (std::string_view line : Lines(text)) {
    ++number;
    line = ascii::Trim(line, kBlanks);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        return rt::Fail(Str("While parsing config: ini: line ", number, ": unclosed section header"));
      }
      std::string name(ascii::Trim(line.substr(1, close - 1), kBlanks));
      if (name.empty() || ascii::EqualsIgnoreCase(name, "DEFAULT")) {
        section = &root;
      } else {
        // A repeated section name adds another entry. `section` is reset right after root grows,
        // so it never points at a moved entry.
        root.emplace_back(std::move(name), Object{});
        section = root.back().second.AsObject();
      }
      continue;
    }
    std::size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) {
      return rt::Fail(Str("While parsing config: ini: line ", number, ": key-value delimiter not found"));
    }
    std::string key(ascii::Trim(line.substr(0, sep), kBlanks));
    std::string_view value = ascii::Trim(line.substr(sep + 1), kBlanks);
    // Outer matching quotes are stripped without decoding escapes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    } else {
      std::size_t comment = std::string_view::npos;
      // An inline comment needs a blank before its ';' or '#', so 8080 ; port gives 8080 and a;b
      // stays as it is.
      for (std::size_t i = 1; i < value.size(); ++i) {
        if ((value[i] == ';' || value[i] == '#') && IsBlank(value[i - 1])) {
          comment = i;
          break;
        }
      }
      value = ascii::Trim(value.substr(0, comment), kBlanks);
    }
    section->emplace_back(std::move(key), std::string(value));
  }
  return root;
}

}  // namespace config_loader
