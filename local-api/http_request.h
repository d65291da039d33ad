// The request reader of MCP over HTTP: the bytes received on a connection as method,
// target, headers and body, and the reasons a request is refused.
//
// Reading (`HTTPRequest::parse`): the head is everything before the first CR LF CR LF and
// must be UTF-8; its first line, split on blanks, gives the method (upper-cased) and the
// target (at least two pieces); each later line with a ":" is a header, name and value
// trimmed of blanks and tabs, names lower-cased, a later line replacing an earlier one. The
// body is every byte after the blank line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::localapi {

struct HTTPRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  std::string body;
  // The whole body announced by Content-Length has arrived (true without a length).
  bool isComplete = false;

  // None when the bytes hold no request head (no blank line yet, a head that is not UTF-8,
  // or a request line of fewer than two words).
  static std::optional<HTTPRequest> parse(std::string_view bytes);

  std::optional<std::string> header(const std::string& lowerCaseName) const;
  std::optional<std::string> origin() const { return header("origin"); }
  // "Authorization: Bearer <token>" (the scheme in any letter case, one blank).
  std::optional<std::string> bearerToken() const;
  // The Content-Length as a signed decimal integer; none when missing, empty or not a
  // number.
  std::optional<int64_t> contentLength() const;

  bool operator==(const HTTPRequest&) const = default;
};

// Why a request is refused, with its word, status and body.
enum class HTTPRefusal { noToken, badToken, browserOrigin, badMethod, tooLarge, malformed };

std::string_view wordOf(HTTPRefusal refusal);
std::optional<HTTPRefusal> httpRefusalNamed(std::string_view word);
// 401, 401, 403, 405, 413, 400.
int statusOf(HTTPRefusal refusal);

// Checked on the head, before any body is read, in this order: an Origin header (any
// value); a method other than POST; a Content-Length that is missing, not a number or
// negative (malformed); a Content-Length or a body over `maxBodyBytes` (too large); no bearer
// token; a token that differs from `token` (compared in constant time).
std::optional<HTTPRefusal> refuse(const HTTPRequest& request, const std::string& token,
                                  int64_t maxBodyBytes);

// Equality whose time depends only on the longer length.
bool constantTimeEquals(std::string_view a, std::string_view b);

// "OK", "Accepted", "Bad Request", "Unauthorized", "Forbidden", "Method Not Allowed",
// "Payload Too Large"; "Error" for any other status.
std::string_view reasonPhrase(int status);
// "HTTP/1.1 <status> <reason>\r\nContent-Type: application/json\r\nContent-Length: <n>\r\n
// Connection: close\r\n\r\n<body>".
std::string httpResponse(int status, std::string_view body);
// {"error":"<word>"}.
std::string refusalBody(HTTPRefusal refusal);

}  // namespace tavrel::localapi
