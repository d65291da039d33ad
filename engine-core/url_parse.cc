// urllib.parse over code points. urlsplit cleans the input, takes the scheme, the netloc
// (with the bracketed-host and NFKC checks Python applies for security), the fragment and
// the query in that order; the host information of a result is derived on demand.
#include "engine-core/url_parse.h"

#include <algorithm>
#include <array>

#include "engine-core/ascii.h"
#include "engine-core/case.h"
#include "engine-core/unicode.h"

namespace tavrel::engine {
namespace {

using View = std::u32string_view;

const std::array<View, 27> kUsesNetloc = {
    U"",     U"ftp",   U"http",    U"gopher", U"nntp",  U"telnet",       U"imap",
    U"wais", U"file",  U"mms",     U"https",  U"shttp", U"snews",        U"prospero",
    U"rtsp", U"rtsps", U"rtspu",   U"rsync",  U"svn",   U"svn+ssh",      U"sftp",
    U"nfs",  U"git",   U"git+ssh", U"ws",     U"wss",   U"itms-services"};

bool isSchemeChar(char32_t c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == U'+' || c == U'-' || c == U'.';
}
bool isC0OrSpace(char32_t c) { return c <= 0x20; }
bool isAlwaysSafe(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
         b == '.' || b == '-' || b == '~';
}

std::string text(View s) { return PyUTF8::encode(s); }

Scalars removeUnsafe(View s) {
  Scalars out;
  for (char32_t c : s) {
    if (c != U'\t' && c != U'\r' && c != U'\n') out.push_back(c);
  }
  return out;
}

std::vector<Scalars> splitAll(View s, char32_t sep) {
  std::vector<Scalars> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// IPv4 text as Python's ipaddress.IPv4Address accepts it.
bool isIPv4(View s) {
  if (s.find(U'/') != View::npos) return false;
  auto parts = splitAll(s, U'.');
  if (parts.size() != 4) return false;
  for (const Scalars& p : parts) {
    if (p.empty() || p.size() > 3) return false;
    if (!std::all_of(p.begin(), p.end(), isAsciiDigit)) return false;
    if (p.size() > 1 && p[0] == U'0') return false;
    int v = 0;
    for (char32_t c : p) v = v * 10 + static_cast<int>(c - U'0');
    if (v > 255) return false;
  }
  return true;
}

// IPv6 text as Python's ipaddress.IPv6Address accepts it (zone after "%" allowed).
bool isIPv6(View s) {
  if (s.find(U'/') != View::npos) return false;
  size_t pct = s.find(U'%');
  if (pct != View::npos) {
    View zone = s.substr(pct + 1);
    if (zone.empty() || zone.find(U'%') != View::npos) return false;
    s = s.substr(0, pct);
  }
  if (s.empty()) return false;
  auto parts = splitAll(s, U':');
  if (parts.size() < 3) return false;
  if (parts.back().find(U'.') != Scalars::npos) {
    if (!isIPv4(parts.back())) return false;
    // The dotted quad stands for two hextets.
    parts.back().assign(1, U'0');
    parts.emplace_back(1, U'0');
  }
  if (parts.size() > 9) return false;
  std::optional<size_t> skip;
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) {
      if (skip) return false;
      skip = i;
    }
  }
  size_t hi, lo;
  if (skip) {
    hi = *skip;
    lo = parts.size() - *skip - 1;
    if (parts.front().empty()) {
      if (--hi) return false;
    }
    if (parts.back().empty()) {
      if (--lo) return false;
    }
    if (hi + lo >= 8) return false;
  } else {
    if (parts.size() != 8 || parts.front().empty() || parts.back().empty()) return false;
    hi = parts.size();
    lo = 0;
  }
  auto hextet = [](const Scalars& p) {
    return !p.empty() && p.size() <= 4 && std::all_of(p.begin(), p.end(), isAsciiHexDigit);
  };
  for (size_t i = 0; i < hi; ++i) {
    if (!hextet(parts[i])) return false;
  }
  for (size_t i = parts.size() - lo; i < parts.size(); ++i) {
    if (!hextet(parts[i])) return false;
  }
  return true;
}

void checkBracketedHost(View host) {
  if (!host.empty() && host[0] == U'v') {
    // \Av[a-fA-F0-9]+\..+\Z
    size_t i = 1;
    while (i < host.size() && isAsciiHexDigit(host[i])) ++i;
    bool ok = i > 1 && i < host.size() && host[i] == U'.' && i + 1 < host.size() &&
              host.substr(i + 1).find(U'\n') == View::npos;
    if (!ok) throw PyURLError("IPvFuture address is invalid");
    return;
  }
  if (isIPv4(host)) throw PyURLError("An IPv4 address cannot be in brackets");
  if (isIPv6(host)) return;
  throw PyURLError("'" + text(host) + "' does not appear to be an IPv4 or IPv6 address");
}

void checkNetloc(View netloc) {
  if (std::all_of(netloc.begin(), netloc.end(), [](char32_t c) { return c < 0x80; })) return;
  for (char32_t c : netloc) {
    if (c == U'#' || c == U':' || c == U'?' || c == U'@') continue;
    if (PyUnicodeData::nfkcNetlocDelimiter().contains(c)) {
      throw PyURLError("netloc '" + text(netloc) +
                       "' contains invalid characters under NFKC normalization");
    }
  }
}

// (host, port) of a netloc, Python's SplitResult._hostinfo; an empty port is none.
std::pair<Scalars, std::optional<Scalars>> hostinfo(View netloc) {
  size_t at = netloc.rfind(U'@');
  View info = at == View::npos ? netloc : netloc.substr(at + 1);
  Scalars host, port;
  size_t open = info.find(U'[');
  if (open != View::npos) {
    View bracketed = info.substr(open + 1);
    size_t close = bracketed.find(U']');
    if (close == View::npos) {
      host = Scalars(bracketed);
    } else {
      host = Scalars(bracketed.substr(0, close));
      View after = bracketed.substr(close + 1);
      size_t colon = after.find(U':');
      if (colon != View::npos) port = Scalars(after.substr(colon + 1));
    }
  } else {
    size_t colon = info.find(U':');
    host = Scalars(info.substr(0, colon));
    if (colon != View::npos) port = Scalars(info.substr(colon + 1));
  }
  if (port.empty()) return {host, std::nullopt};
  return {host, port};
}

// Percent-decodes one run of ASCII code points into bytes.
void unquoteASCIIRun(View run, std::string& bytes) {
  auto hex = [](char32_t c) -> int {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
  };
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i] == U'%' && i + 2 < run.size()) {
      int h = hex(run[i + 1]);
      int l = hex(run[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(static_cast<char>(run[i]));
  }
}

}  // namespace

std::optional<PyStr> PySplitResult::hostname() const {
  Scalars host = hostinfo(netloc.view()).first;
  if (host.empty()) return std::nullopt;
  size_t pct = host.find(U'%');
  View head = View(host).substr(0, pct);
  Scalars out = PyStrCase::lower(head);
  if (pct != Scalars::npos) out += View(host).substr(pct);
  return PyStr(std::move(out));
}

std::optional<int64_t> PySplitResult::port() const {
  auto port = hostinfo(netloc.view()).second;
  if (!port) return std::nullopt;
  for (char32_t c : *port) {
    if (c >= 0x80 || !PyUnicode::isDigit(c)) {
      throw PyURLError("Port could not be cast to integer value as '" + text(*port) + "'");
    }
  }
  int64_t value = 0;
  for (char32_t c : *port) {
    value = value * 10 + static_cast<int64_t>(c - U'0');
    if (value >= 65536) throw PyURLError("Port out of range 0-65535");
  }
  return value;
}

std::optional<PyStr> PySplitResult::username() const {
  size_t at = netloc.view().rfind(U'@');
  if (at == View::npos) return std::nullopt;
  View info = netloc.view().substr(0, at);
  return PyStr(info.substr(0, info.find(U':')));
}

std::optional<PyStr> PySplitResult::password() const {
  size_t at = netloc.view().rfind(U'@');
  if (at == View::npos) return std::nullopt;
  View info = netloc.view().substr(0, at);
  size_t colon = info.find(U':');
  if (colon == View::npos) return std::nullopt;
  return PyStr(info.substr(colon + 1));
}

PyStr PySplitResult::geturl() const { return PyURL::urlunsplit(*this); }

namespace PyURL {

PySplitResult urlsplit(const PyStr& urlText, const PyStr& schemeText, bool allowFragments) {
  // 1. Clean: leading C0 controls and spaces off the URL, both ends off the scheme, then
  // every tab, carriage return and line feed out of both.
  View raw = urlText.view();
  size_t lead = 0;
  while (lead < raw.size() && isC0OrSpace(raw[lead])) ++lead;
  Scalars url = removeUnsafe(raw.substr(lead));
  View sraw = schemeText.view();
  size_t sb = 0, se = sraw.size();
  while (sb < se && isC0OrSpace(sraw[sb])) ++sb;
  while (se > sb && isC0OrSpace(sraw[se - 1])) --se;
  Scalars scheme = removeUnsafe(sraw.substr(sb, se - sb));

  PySplitResult r;
  // 2. Scheme.
  size_t colon = url.find(U':');
  if (colon != Scalars::npos && colon > 0 && isAsciiLetter(url[0]) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeChar)) {
    scheme = PyStrCase::lower(View(url).substr(0, colon));
    url.erase(0, colon + 1);
  }
  r.scheme = PyStr(std::move(scheme));
  // 3. Netloc.
  if (url.size() >= 2 && url[0] == U'/' && url[1] == U'/') {
    size_t delim = url.size();
    for (char32_t c : {U'/', U'?', U'#'}) {
      size_t w = url.find(c, 2);
      if (w != Scalars::npos) delim = std::min(delim, w);
    }
    Scalars netloc = url.substr(2, delim - 2);
    url.erase(0, delim);
    bool open = netloc.find(U'[') != Scalars::npos, close = netloc.find(U']') != Scalars::npos;
    if (open != close) throw PyURLError("Invalid IPv6 URL");
    if (open) {
      View after = View(netloc).substr(netloc.find(U'[') + 1);
      checkBracketedHost(after.substr(0, after.find(U']')));
    }
    r.netloc = PyStr(std::move(netloc));
  }
  // 4. Fragment, 5. query and path.
  if (allowFragments) {
    size_t hash = url.find(U'#');
    if (hash != Scalars::npos) {
      r.fragment = PyStr(url.substr(hash + 1));
      url.erase(hash);
    }
  }
  size_t question = url.find(U'?');
  if (question != Scalars::npos) {
    r.query = PyStr(url.substr(question + 1));
    url.erase(question);
  }
  r.path = PyStr(std::move(url));
  // 6. NFKC delimiters in the netloc.
  checkNetloc(r.netloc.view());
  return r;
}

PyStr urlunsplit(const PySplitResult& p) {
  Scalars url = p.path.scalars();
  View scheme = p.scheme.view();
  bool usesNetloc = !scheme.empty() &&
                    std::find(kUsesNetloc.begin(), kUsesNetloc.end(), scheme) != kUsesNetloc.end();
  bool doubleSlash = url.size() >= 2 && url[0] == U'/' && url[1] == U'/';
  if (!p.netloc.isEmpty() || usesNetloc || doubleSlash) {
    Scalars prefixed(U"//");
    prefixed.append(p.netloc.view());
    if (!url.empty() && url[0] != U'/') prefixed.push_back(U'/');
    prefixed.append(url);
    url.swap(prefixed);
  }
  Scalars out;
  if (!scheme.empty()) {
    out.append(scheme);
    out.push_back(U':');
  }
  out.append(url);
  if (!p.query.isEmpty()) {
    out.push_back(U'?');
    out.append(p.query.view());
  }
  if (!p.fragment.isEmpty()) {
    out.push_back(U'#');
    out.append(p.fragment.view());
  }
  return PyStr(std::move(out));
}

PyQueryPairs parseQSL(const PyStr& query, bool keepBlankValues, bool strictParsing,
                      std::optional<int64_t> maxNumFields, const PyStr& separator) {
  if (separator.isEmpty()) throw PyURLError("Separator must be of type string or bytes.");
  PyQueryPairs out;
  if (query.isEmpty()) return out;
  if (maxNumFields && *maxNumFields < 1 + query.count(separator)) {
    throw PyURLError("Max number of fields exceeded");
  }
  for (const PyStr& piece : query.split(separator)) {
    if (piece.isEmpty() && !strictParsing) continue;
    size_t eq = piece.view().find(U'=');
    Scalars name, value;
    if (eq == View::npos) {
      if (strictParsing) throw PyURLError("bad query field: '" + piece.string() + "'");
      if (!keepBlankValues) continue;
      name = piece.scalars();
    } else {
      name = Scalars(piece.view().substr(0, eq));
      value = Scalars(piece.view().substr(eq + 1));
    }
    if (value.empty() && !keepBlankValues) continue;
    out.emplace_back(unquotePlus(PyStr(std::move(name))), unquotePlus(PyStr(std::move(value))));
  }
  return out;
}

PyStr quote(const PyStr& s, const PyStr& safe) {
  if (s.isEmpty()) return s;
  std::array<bool, 256> keep{};
  for (int b = 0; b < 256; ++b)
    keep[static_cast<size_t>(b)] = isAlwaysSafe(static_cast<uint8_t>(b));
  for (char32_t c : safe.view()) {
    if (c < 0x80) keep[c] = true;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  Scalars out;
  for (uint8_t b : s.utf8()) {
    if (keep[b]) {
      out.push_back(b);
    } else {
      out.push_back(U'%');
      out.push_back(static_cast<char32_t>(kHex[b >> 4]));
      out.push_back(static_cast<char32_t>(kHex[b & 15]));
    }
  }
  return PyStr(std::move(out));
}

PyStr quotePlus(const PyStr& s, const PyStr& safe) {
  if (s.view().find(U' ') == View::npos) return quote(s, safe);
  Scalars q = quote(s, safe + PyStr(U" ")).scalars();
  std::replace(q.begin(), q.end(), U' ', U'+');
  return PyStr(std::move(q));
}

PyStr urlencode(const PyQueryPairs& pairs, const PyStr& safe) {
  Scalars out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) out.push_back(U'&');
    out += quotePlus(pairs[i].first, safe).scalars();
    out.push_back(U'=');
    out += quotePlus(pairs[i].second, safe).scalars();
  }
  return PyStr(std::move(out));
}

PyStr unquote(const PyStr& s) {
  View v = s.view();
  if (v.find(U'%') == View::npos) return s;
  Scalars out;
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] >= 0x80) {
      out.push_back(v[i++]);
      continue;
    }
    size_t end = i;
    while (end < v.size() && v[end] < 0x80) ++end;
    std::string bytes;
    unquoteASCIIRun(v.substr(i, end - i), bytes);
    out += PyUTF8::decode(bytes);
    i = end;
  }
  return PyStr(std::move(out));
}

PyStr unquotePlus(const PyStr& s) {
  Scalars v = s.scalars();
  std::replace(v.begin(), v.end(), U'+', U' ');
  return unquote(PyStr(std::move(v)));
}

}  // namespace PyURL
}  // namespace tavrel::engine
