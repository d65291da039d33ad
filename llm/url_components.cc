#include "llm/url_components.h"

#include <cctype>

namespace tavrel::llm {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The characters RFC 3986 allows anywhere in a URL reference, "%" aside: unreserved,
// reserved (gen-delims and sub-delims).
bool isURLCharacter(unsigned char c) {
  if (c < 0x80 && (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)))) return true;
  static constexpr std::string_view punctuation = "-._~:/?#[]@!$&'()*+,;=";
  return punctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

bool validCharacters(std::string_view text, bool allowNonASCII) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (c >= 0x80 && allowNonASCII) continue;
    if (!isURLCharacter(c)) return false;
  }
  return true;
}

// The host part of an authority: after the last "@", before a ":port" (outside brackets).
std::string_view hostOf(std::string_view authority) {
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  size_t colon = authority.rfind(':');
  return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

// Whether the port after the host (if any) is all digits.
bool validPort(std::string_view authority) {
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  size_t start = 0;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    start = close + 1;
    if (start == authority.size()) return true;
    if (authority[start] != ':') return false;
  }
  size_t colon = authority.find(':', start);
  if (colon == std::string_view::npos) return true;
  for (char c : authority.substr(colon + 1))
    if (!isDigit(c)) return false;
  return true;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view allowedPunctuation) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c < 0x80 && (isAlpha(ch) || isDigit(ch))) ||
        (c < 0x80 && allowedPunctuation.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<URLComponents> URLComponents::parse(std::string_view text, bool allowNonASCII) {
  if (!validCharacters(text, allowNonASCII)) return std::nullopt;
  URLComponents u;
  std::string_view rest = text;
  // Fragment and query come off the end first: "#" ends everything before it.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.query_ = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // A scheme is the text before the first ":" when nothing before it is "/".
  size_t colon = rest.find(':');
  size_t slash = rest.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    std::string_view scheme = rest.substr(0, colon);
    if (scheme.empty() || !isAlpha(scheme.front())) return std::nullopt;
    for (char c : scheme)
      if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    u.scheme_ = std::string(scheme);
    rest = rest.substr(colon + 1);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    if (!validPort(authority)) return std::nullopt;
    u.authority_ = std::string(authority);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  u.path_ = std::string(rest);
  return u;
}

std::optional<std::string> URLComponents::host() const {
  if (!authority_) return std::nullopt;
  return percentDecode(hostOf(*authority_));
}

std::string URLComponents::path() const { return percentDecode(path_); }

void URLComponents::setPath(std::string_view plain) {
  path_ = percentEncode(plain, kURLPathPunctuation);
}

void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
  if (items.empty()) {
    query_.reset();
    return;
  }
  std::string q;
  for (const auto& item : items) {
    if (!q.empty()) q += '&';
    q += percentEncode(item.name, kURLUnreservedPunctuation);
    if (item.value) {
      q += '=';
      q += percentEncode(*item.value, kURLUnreservedPunctuation);
    }
  }
  query_ = std::move(q);
}

std::optional<std::string> URLComponents::string() const {
  if (authority_ && !path_.empty() && path_.front() != '/') return std::nullopt;
  if (!authority_ && path_.substr(0, 2) == "//") return std::nullopt;
  // Without a scheme, a colon in the first segment would read as one.
  if (!scheme_ && !authority_ && path_.substr(0, path_.find('/')).find(':') != std::string::npos)
    return std::nullopt;
  std::string out;
  if (scheme_) out += *scheme_ + ":";
  if (authority_) out += "//" + *authority_;
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

bool URLComponents::hasLoopbackHost() const {
  auto h = host();
  if (!h) return false;
  std::string host = lowerASCII(*h);
  if (host == "localhost" || host == "[::1]") return true;
  // A dotted IPv4 address whose first part is 127.
  std::string_view s = host;
  int parts = 0;
  int first = -1;
  while (true) {
    size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (first < 0) first = value;
    ++parts;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

}  // namespace tavrel::llm
