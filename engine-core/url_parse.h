// URL splitting, rebuilding, query parsing and percent-coding as Python 3.12's
// urllib.parse does them, security checks and error texts included.
//
// The engine derives keys from captured URLs (canonical URLs, hosts, search queries),
// applies host rules and redacts URL parameters; each of those must split and rebuild a
// URL exactly as the Python reference does:
//
//   PySplitResult r = PyURL::urlsplit(PyStr("AB://HostA:8080/a?b=1#c"));
//   r.scheme;      // "ab"
//   r.hostname();  // "hosta"
//   r.port();      // 8080
//
// Everything works on code points (PyStr). The only error is PyURLError, whose message is
// Python's ValueError text. All functions are pure; any thread may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine-core/core_errors.h"
#include "engine-core/py_str.h"

namespace tavrel::engine {

// The five parts of urlsplit's result.
struct PySplitResult {
  PyStr scheme, netloc, path, query, fragment;

  // The host lowercased (any zone after "%" kept as is), or nothing when empty.
  std::optional<PyStr> hostname() const;
  // The port, or nothing when absent; throws PyURLError when it is not a number 0-65535.
  std::optional<int64_t> port() const;
  // The user part, or nothing when the netloc has no "@".
  std::optional<PyStr> username() const;
  // The password, or nothing when there is no "@" or no ":" in the user information.
  std::optional<PyStr> password() const;
  // urlunsplit of itself.
  PyStr geturl() const;

  friend bool operator==(const PySplitResult&, const PySplitResult&) = default;
};

using PyQueryPairs = std::vector<std::pair<PyStr, PyStr>>;

namespace PyURL {
// urlsplit(url, scheme, allow_fragments); throws PyURLError.
PySplitResult urlsplit(const PyStr& url, const PyStr& scheme = PyStr(), bool allowFragments = true);
// urlunsplit((scheme, netloc, path, query, fragment)).
PyStr urlunsplit(const PySplitResult& parts);
// parse_qsl(qs, keep_blank_values, strict_parsing, max_num_fields=, separator=), decoding
// as UTF-8 with replacement; throws PyURLError.
PyQueryPairs parseQSL(const PyStr& query, bool keepBlankValues = false, bool strictParsing = false,
                      std::optional<int64_t> maxNumFields = std::nullopt,
                      const PyStr& separator = PyStr("&"));
// urlencode(pairs, safe=safe) with quote_plus.
PyStr urlencode(const PyQueryPairs& pairs, const PyStr& safe = PyStr());
// quote(s, safe), quote_plus(s, safe), unquote(s), unquote_plus(s).
PyStr quote(const PyStr& s, const PyStr& safe = PyStr("/"));
PyStr quotePlus(const PyStr& s, const PyStr& safe = PyStr());
PyStr unquote(const PyStr& s);
PyStr unquotePlus(const PyStr& s);
}  // namespace PyURL

}  // namespace tavrel::engine

// Field-by-field hashing, consistent with ==.
template <>
struct std::hash<tavrel::engine::PySplitResult> {
  size_t operator()(const tavrel::engine::PySplitResult& r) const noexcept {
    size_t h = 0;
    for (const auto* f : {&r.scheme, &r.netloc, &r.path, &r.query, &r.fragment}) {
      h = h * 1000003 ^ f->hash();
    }
    return h;
  }
};
