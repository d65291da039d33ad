#include "local-api/http_request.h"

#include <array>
#include <cctype>
#include <charconv>

#include "platform/text.h"

namespace tavrel::localapi {
namespace {

constexpr std::array<std::string_view, 6> kRefusalWords = {
    "no_token", "bad_token", "browser_origin", "bad_method", "too_large", "malformed"};

std::string_view trimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view bytes) {
  size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view head = bytes.substr(0, end);
  if (!platform::isValidUTF8(head)) return std::nullopt;
  HTTPRequest request;
  request.body = std::string(bytes.substr(end + 4));

  size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  std::array<std::string_view, 2> words;
  size_t count = 0;
  size_t pos = 0;
  while (pos < requestLine.size() && count < 2) {
    size_t start = requestLine.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    size_t stop = requestLine.find(' ', start);
    if (stop == std::string_view::npos) stop = requestLine.size();
    words[count++] = requestLine.substr(start, stop - start);
    pos = stop;
  }
  if (count < 2) return std::nullopt;
  request.method = std::string(words[0]);
  for (char& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  request.target = std::string(words[1]);

  while (lineEnd != std::string_view::npos) {
    size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line = head.substr(
        start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers[lowered(trimBlanks(line.substr(0, colon)))] =
        std::string(trimBlanks(line.substr(colon + 1)));
  }
  std::optional<int64_t> length = request.contentLength();
  request.isComplete = !length || static_cast<int64_t>(request.body.size()) >= *length;
  return request;
}

std::optional<std::string> HTTPRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> HTTPRequest::bearerToken() const {
  std::optional<std::string> value = header("authorization");
  if (!value) return std::nullopt;
  std::string_view v = *value;
  size_t start = v.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  v = v.substr(start);
  size_t blank = v.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string_view scheme = v.substr(0, blank);
  std::string_view token = v.substr(blank + 1);
  if (token.empty() || lowered(scheme) != "bearer") return std::nullopt;
  return std::string(token);
}

std::optional<int64_t> HTTPRequest::contentLength() const {
  std::optional<std::string> value = header("content-length");
  if (!value || value->empty()) return std::nullopt;
  const char* begin = value->data();
  const char* end = begin + value->size();
  if (*begin == '+') ++begin;
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(begin, end, n);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return n;
}

std::string_view wordOf(HTTPRefusal refusal) { return kRefusalWords[static_cast<size_t>(refusal)]; }

std::optional<HTTPRefusal> httpRefusalNamed(std::string_view word) {
  for (size_t i = 0; i < kRefusalWords.size(); ++i) {
    if (kRefusalWords[i] == word) return static_cast<HTTPRefusal>(i);
  }
  return std::nullopt;
}

int statusOf(HTTPRefusal refusal) {
  switch (refusal) {
    case HTTPRefusal::noToken:
    case HTTPRefusal::badToken:
      return 401;
    case HTTPRefusal::browserOrigin:
      return 403;
    case HTTPRefusal::badMethod:
      return 405;
    case HTTPRefusal::tooLarge:
      return 413;
    case HTTPRefusal::malformed:
      return 400;
  }
  return 400;
}

std::optional<HTTPRefusal> refuse(const HTTPRequest& request, const std::string& token,
                                  int64_t maxBodyBytes) {
  if (request.origin()) return HTTPRefusal::browserOrigin;
  if (request.method != "POST") return HTTPRefusal::badMethod;
  std::optional<int64_t> length = request.contentLength();
  if (!length || *length < 0) return HTTPRefusal::malformed;
  if (*length > maxBodyBytes || static_cast<int64_t>(request.body.size()) > maxBodyBytes) {
    return HTTPRefusal::tooLarge;
  }
  std::optional<std::string> presented = request.bearerToken();
  if (!presented) return HTTPRefusal::noToken;
  if (!constantTimeEquals(*presented, token)) return HTTPRefusal::badToken;
  return std::nullopt;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  size_t longer = std::max(a.size(), b.size());
  size_t diff = a.size() ^ b.size();
  for (size_t i = 0; i < longer; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<size_t>(x ^ y);
  }
  return diff == 0;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    default:
      return "Error";
  }
}

std::string httpResponse(int status, std::string_view body) {
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  out.append(body);
  return out;
}

std::string refusalBody(HTTPRefusal refusal) {
  return "{\"error\":\"" + std::string(wordOf(refusal)) + "\"}";
}

}  // namespace tavrel::localapi
