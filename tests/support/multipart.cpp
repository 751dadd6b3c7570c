#include "tests/support/multipart.hpp"

#include "tools/ascii/ascii.hpp"

namespace testsupport {
namespace {

// The value of `key` in a header's parameters ("form-data; name=\"a\"; filename=\"b\"").
bool Parameter(std::string_view header, std::string_view key, std::string& out) {
  std::size_t pos = header.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = ascii::TrimOws(header.substr(pos + 1));
    const auto eq = rest.find('=');
    if (eq == std::string_view::npos) return false;
    const bool match = ascii::ToLower(ascii::TrimOws(rest.substr(0, eq))) == key;
    rest = ascii::TrimOws(rest.substr(eq + 1));
    std::string value;
    std::size_t used = 0;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        value += rest[i];
      }
      if (i >= rest.size()) return false;
      used = i + 1;
    } else {
      used = std::min(rest.find(';'), rest.size());
      value = std::string(ascii::TrimOws(rest.substr(0, used)));
    }
    if (match) {
      out = value;
      return true;
    }
    const auto next = rest.find(';', used);
    if (next == std::string_view::npos) return false;
    pos = static_cast<std::size_t>(rest.data() + next - header.data());
  }
  return false;
}

}  // namespace

rt::Result<std::string> MultipartBoundary(std::string_view content_type) {
  if (!ascii::ToLower(content_type).starts_with("multipart/form-data")) {
    return rt::Fail("not multipart/form-data: " + std::string(content_type));
  }
  std::string boundary;
  if (!Parameter(content_type, "boundary", boundary) || boundary.empty()) return rt::Fail("no boundary");
  return boundary;
}

rt::Result<std::vector<FormPart>> ParseMultipart(std::string_view content_type, std::string_view body) {
  auto boundary = MultipartBoundary(content_type);
  if (!boundary) return rt::Fail(boundary.error());
  const std::string first = "--" + *boundary + "\r\n";
  const std::string delimiter = "\r\n--" + *boundary;
  if (!body.starts_with(first)) return rt::Fail("body does not start with the boundary");
  std::vector<FormPart> parts;
  std::size_t pos = first.size();
  for (;;) {
    const std::size_t end = body.find(delimiter, pos);
    if (end == std::string_view::npos) return rt::Fail("part without a closing boundary");
    const std::string_view part = body.substr(pos, end - pos);
    const std::size_t head_end = part.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return rt::Fail("part without a header end");
    FormPart p;
    p.data = std::string(part.substr(head_end + 4));
    std::string_view headers = part.substr(0, head_end);
    bool disposition = false;
    while (!headers.empty()) {
      const auto nl = headers.find("\r\n");
      const std::string_view line = headers.substr(0, nl);
      headers = nl == std::string_view::npos ? std::string_view() : headers.substr(nl + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return rt::Fail("malformed part header: " + std::string(line));
      const std::string name = ascii::ToLower(ascii::TrimOws(line.substr(0, colon)));
      const std::string_view value = ascii::TrimOws(line.substr(colon + 1));
      if (name == "content-disposition") {
        if (!ascii::ToLower(value).starts_with("form-data")) return rt::Fail("disposition is not form-data");
        if (!Parameter(value, "name", p.name)) return rt::Fail("form-data without a name");
        Parameter(value, "filename", p.filename);
        disposition = true;
      } else if (name == "content-type") {
        p.content_type = std::string(value);
      }
    }
    if (!disposition) return rt::Fail("part without Content-Disposition");
    parts.push_back(std::move(p));
    pos = end + delimiter.size();
    const std::string_view after = body.substr(pos);
    if (after.starts_with("--")) {
      if (after != "--\r\n" && after != "--") return rt::Fail("text after the closing boundary");
      return parts;
    }
    if (!after.starts_with("\r\n")) return rt::Fail("boundary not followed by a line break");
    pos += 2;
  }
}

}  // namespace testsupport
