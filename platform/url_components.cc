// RFC 3986 reading of a URI reference:
//
//   URI-reference = [ scheme ":" ] [ "//" authority ] path [ "?" query ] [ "#" fragment ]
//   authority     = [ userinfo "@" ] host [ ":" port ]
//
// The split follows the regular expression of RFC 3986 appendix B: fragment and query come
// off the end first, then a scheme before the first ":" that comes before any "/", then an
// authority after "//" up to the next "/". A strict reading then checks each piece against
// its own grammar; a lenient one has checked beforehand that every byte is a URL character.
// The authority is kept whole as written; its user information, host and port are cut from
// it when asked for (a strict reading has made sure each is what its grammar allows, so the
// cuts agree with the checks).
#include "platform/url_components.h"

#include <unicode/utf8.h>

#include <cctype>

namespace tavrel::platform {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// ---- Lenient reading: the URL character set -----------------------------------------------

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

// ---- The authority's parts --------------------------------------------------------------

// The authority after its user information (after the last "@").
std::string_view afterUser(std::string_view authority) {
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  return authority;
}

// The host part of an authority: after the user information, before a ":port" (outside
// brackets).
std::string_view hostOf(std::string_view authority) {
  authority = afterUser(authority);
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  size_t colon = authority.rfind(':');
  return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

// The port after the host's ":", none without one.
std::optional<std::string_view> portOf(std::string_view authority) {
  authority = afterUser(authority);
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos || close + 1 == authority.size()) return std::nullopt;
    return authority.substr(close + 2);
  }
  size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return authority.substr(colon + 1);
}

// Whether the port after the host (if any) is all digits (lenient reading).
bool validPort(std::string_view authority) {
  authority = afterUser(authority);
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

// ---- Strict reading: each component's grammar -------------------------------------------

// Whether every character of `s` is in `extra`, unreserved, a sub-delimiter, or part of a
// well-formed "%" escape.
bool validPiece(std::string_view s, std::string_view extra) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c)) continue;
    if (extra.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool validIPLiteral(std::string_view s) {
  // "[" ( IPv6address / IPvFuture ) "]": hex digits, ":" and "." for IPv6, or "v" hex "."
  // followed by unreserved, sub-delimiters and ":".
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
  std::string_view inner = s.substr(1, s.size() - 2);
  if (!inner.empty() && (inner[0] == 'v' || inner[0] == 'V')) {
    size_t dot = inner.find('.');
    if (dot == std::string_view::npos || dot < 2) return false;
    for (size_t i = 1; i < dot; ++i) {
      if (!isHex(inner[i])) return false;
    }
    std::string_view rest = inner.substr(dot + 1);
    if (rest.empty()) return false;
    for (char c : rest) {
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
  }
  if (inner.find(':') == std::string_view::npos) return false;
  for (char c : inner) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return true;
}

// userinfo "@" host ":" port, each by its grammar; the user information ends at the first
// "@" (so a second one fails the host).
bool validAuthority(std::string_view authority) {
  size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    if (!validPiece(authority.substr(0, at), ":")) return false;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!validIPLiteral(host)) return false;
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
    }
  } else {
    size_t portColon = host.rfind(':');
    if (portColon != std::string_view::npos) {
      port = host.substr(portColon + 1);
      host = host.substr(0, portColon);
    }
    if (!validPiece(host, "")) return false;
  }
  for (char c : port) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The query split at "&" and at each item's first "=", as written.
std::vector<URLQueryItem> splitQuery(std::string_view q) {
  std::vector<URLQueryItem> items;
  if (q.empty()) return items;
  size_t start = 0;
  while (true) {
    size_t amp = q.find('&', start);
    std::string_view item = q.substr(start, amp == std::string_view::npos ? q.npos : amp - start);
    URLQueryItem qi;
    size_t eq = item.find('=');
    qi.name = std::string(item.substr(0, eq));
    if (eq != std::string_view::npos) qi.value = std::string(item.substr(eq + 1));
    items.push_back(std::move(qi));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return items;
}

bool isDottedLoopback(std::string_view s) {
  // A dotted IPv4 address whose first part is 127.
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

std::optional<std::string> percentDecodedUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
    out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(out.data());
  const int32_t len = static_cast<int32_t>(out.size());
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0) return std::nullopt;
  }
  return out;
}

std::optional<URLComponents> URLComponents::parse(std::string_view text, URLReading reading) {
  const bool strict = reading == URLReading::strict;
  if (!strict && !validCharacters(text, reading == URLReading::lenientNonASCII)) {
    return std::nullopt;
  }
  URLComponents u;
  u.strict_ = strict;
  std::string_view rest = text;
  // Fragment and query come off the end first: "#" ends everything before it.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (strict && !validPiece(fragment, ":@/?")) return std::nullopt;
    u.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    std::string_view query = rest.substr(q + 1);
    if (strict && !validPiece(query, ":@/?")) return std::nullopt;
    u.query_ = std::string(query);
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
    if (strict ? !validAuthority(authority) : !validPort(authority)) return std::nullopt;
    u.authority_ = std::string(authority);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (strict && !validPiece(rest, ":@/")) return std::nullopt;
  u.path_ = std::string(rest);
  return u;
}

std::string URLComponents::decoded(const std::string& text) const {
  if (!strict_) return percentDecode(text);
  std::optional<std::string> utf8 = percentDecodedUTF8(text);
  return utf8 ? *utf8 : text;
}

std::optional<std::string> URLComponents::percentEncodedUser() const {
  if (!authority_) return std::nullopt;
  size_t at = authority_->rfind('@');
  if (at == std::string::npos) return std::nullopt;
  return authority_->substr(0, at);
}

std::optional<std::string> URLComponents::host() const {
  if (!authority_) return std::nullopt;
  return decoded(std::string(hostOf(*authority_)));
}

std::optional<std::string> URLComponents::port() const {
  if (!authority_) return std::nullopt;
  std::optional<std::string_view> port = portOf(*authority_);
  if (!port) return std::nullopt;
  return std::string(*port);
}

std::string URLComponents::path() const { return decoded(path_); }

std::optional<std::vector<URLQueryItem>> URLComponents::percentEncodedQueryItems() const {
  if (!query_) return std::nullopt;
  return splitQuery(*query_);
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
  if (!query_) return std::nullopt;
  std::vector<URLQueryItem> items = splitQuery(*query_);
  for (URLQueryItem& item : items) {
    item.name = decoded(item.name);
    if (item.value) item.value = decoded(*item.value);
  }
  return items;
}

void URLComponents::setPath(std::string_view plain) {
  path_ = percentEncode(plain, kURLPathPunctuation);
}

void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
  std::vector<URLQueryItem> encoded;
  encoded.reserve(items.size());
  for (const URLQueryItem& item : items) {
    encoded.push_back({percentEncode(item.name, kURLUnreservedPunctuation),
                       item.value ? std::optional<std::string>(
                                        percentEncode(*item.value, kURLUnreservedPunctuation))
                                  : std::nullopt});
  }
  setPercentEncodedQueryItems(encoded);
}

void URLComponents::setPercentEncodedQueryItems(const std::vector<URLQueryItem>& items) {
  if (items.empty()) {
    query_.reset();
    return;
  }
  std::string q;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) q += '&';
    q += items[i].name;
    if (items[i].value) {
      q += '=';
      q += *items[i].value;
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
  std::optional<std::string> h = host();
  if (!h) return false;
  std::string host = *h;
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host == "localhost" || host == "[::1]" || isDottedLoopback(host);
}

}  // namespace tavrel::platform
