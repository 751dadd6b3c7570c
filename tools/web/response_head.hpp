#pragma once
// Serialisation of a response's status line and header block.
#include <string>
#include <string_view>

#include "tools/web/request.hpp"

namespace web::detail {

// "HTTP/1.1 200 OK\r\n" + headers + "Date" + "\r\n"; the caller puts framing headers
// (Content-Length, Transfer-Encoding, Connection) into `headers` first.
std::string SerializeHead(unsigned version, int status, const Headers& headers);
// Whether a response with this status may carry a body (RFC 9110 6.4.1).
bool StatusAllowsBody(int status);
std::string ReasonPhrase(int status);
// A whole answer of the server's own, after which the connection closes; the plain-text
// body "<status> <reason>" unless one is given.
std::string SerializeClosingAnswer(int status, std::string_view content_type = {}, std::string_view body = {});

}  // namespace web::detail
