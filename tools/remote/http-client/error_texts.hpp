#pragma once
// Texts of the outgoing HTTP client.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace remote::http_client::error_texts {

inline constexpr char kRoundTripFailed[] = "tools logger NewTransport RoundTrip failed";
inline constexpr char kReadAllFailed[] = "tools logger NewTransport ReadAll failed";
inline constexpr char kCloseFailed[] = "tools logger NewTransport Close failed";
inline constexpr char kClientRequestFormat[] = "client request | Duration=%s | Status=%s | Method=%s | URL=%s";
inline constexpr char kResponseBodySuffix[] = " | ResponseBody=";
inline constexpr char kRemoteAddrSuffix[] = " | RemoteAddr=";

// Texts of the connection itself, in the words of HTTP clients generally.
inline constexpr char kParseUrl[] = "parse";
inline constexpr char kUnsupportedScheme[] = "unsupported protocol scheme";
inline constexpr char kNoHost[] = "http: no Host in request URL";
inline constexpr char kInvalidHeader[] = "net/http: invalid header field";
inline constexpr char kEof[] = "EOF";
inline constexpr char kUnexpectedEof[] = "unexpected EOF";
inline constexpr char kMalformedAnswer[] = "malformed HTTP response";
inline constexpr char kBodyClosed[] = "http: read on closed response body";

}  // namespace remote::http_client::error_texts
