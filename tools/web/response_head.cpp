#include "tools/web/response_head.hpp"

#include <boost/beast/http/status.hpp>
#include <chrono>
#include <ctime>

namespace web::detail {
namespace {

// Appends the current time as an HTTP date. The value changes once a second, so each thread
// keeps the text of the last second it formatted: workers neither format every time nor wait
// on one another.
void AppendHttpDate(std::string& out) {
  thread_local std::time_t cached_second = 0;
  thread_local char cached[40];
  thread_local std::size_t cached_size = 0;
  const std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    cached_size = std::strftime(cached, sizeof cached, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached_second = now;
  }
  out.append(cached, cached_size);
}

bool ValidHeaderText(std::string_view s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace

bool StatusAllowsBody(int status) { return !(status >= 100 && status < 200) && status != 204 && status != 304; }

std::string ReasonPhrase(int status) {
  auto text = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return std::string(text.data(), text.size());
}

std::string SerializeHead(unsigned version, int status, const Headers& headers) {
  std::string out;
  out.reserve(256);
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += ReasonPhrase(status);
  out += "\r\n";
  bool has_date = false;
  for (const auto& [k, v] : headers.Fields()) {
    // A value with a line break would let a handler's input forge headers; such fields are dropped.
    if (k.empty() || !ValidHeaderText(k) || !ValidHeaderText(v)) continue;
    if (EqualsIgnoreCase(k, "Date")) has_date = true;
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  }
  if (!has_date) {
    out += "Date: ";
    AppendHttpDate(out);
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

std::string SerializeClosingAnswer(int status, std::string_view content_type, std::string_view body) {
  std::string plain;
  if (content_type.empty()) {
    plain = std::to_string(status) + " " + ReasonPhrase(status);
    content_type = "text/plain; charset=utf-8";
    body = plain;
  }
  Headers h;
  h.Add("Content-Type", std::string(content_type));
  h.Add("Content-Length", std::to_string(body.size()));
  h.Add("Connection", "close");
  return SerializeHead(11, status, h).append(body);
}

}  // namespace web::detail
