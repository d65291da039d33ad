// URLs taken apart and put together again (RFC 3986), without resolving them against
// anything and without normalising them (no case folding, no removal of "." or ".."
// segments).
//
// `URLComponents::parse` splits a URL reference into scheme, authority (user information,
// host, port), path, query and fragment, each kept as written (percent-encoded), so that
// `string()` gives back the input byte for byte until a component is changed; `host()`,
// `path()` and `queryItems()` give the decoded forms. How strictly the text is read is the
// caller's choice (`URLReading`):
//
//   - `strict`: each component must follow its own grammar (the user information, a host
//     name or a bracketed IP literal, a port of digits, the path, the query, the fragment);
//     the decoded forms decode only escapes that make UTF-8 and otherwise keep the written
//     text.
//   - `lenient` and `lenientNonASCII`: every byte must be one a URL may hold somewhere
//     (unreserved or reserved; with `lenientNonASCII` also any byte above 0x7F), the port
//     must be digits; the decoded forms decode every escape to its byte.
//
// In both, every "%" begins an escape with two hexadecimal digits and a scheme is a letter
// followed by letters, digits, "+", "-" or ".".
//
//   auto url = URLComponents::parse("https://Example.com/a%20b?x=1&utm_source=y#top",
//                                   URLReading::strict);
//   url->host();                  // "Example.com"
//   url->path();                  // "/a b"
//   url->removeFragment();
//   url->setPath(url->path() + "/v1");   // "/a%20b/v1"
//   url->setQueryItems({});               // the query is dropped
//   url->string();                // "https://Example.com/a%20b/v1"
//
// A value type; all functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::platform {

enum class URLReading { strict, lenient, lenientNonASCII };

// One item of a query: `name=value`, or `name` alone (no value).
struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;  // none: the name alone, without "="
  friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URLComponents {
 public:
  // The components of `text`, or none when it is not a URL reference under `reading`.
  static std::optional<URLComponents> parse(std::string_view text, URLReading reading);

  // The scheme as written, none for a relative reference.
  const std::optional<std::string>& scheme() const { return scheme_; }
  // The user information before the "@" of the authority, as written; none without one.
  std::optional<std::string> percentEncodedUser() const;
  // The host without user information and port, decoded (an IPv6 literal keeps its
  // brackets); none when the URL has no authority.
  std::optional<std::string> host() const;
  // The port after the host's ":", as written; none without one.
  std::optional<std::string> port() const;
  // The path, decoded (empty when there is none).
  std::string path() const;
  const std::string& percentEncodedPath() const { return path_; }
  // The query after "?" as written; none without "?".
  const std::optional<std::string>& percentEncodedQuery() const { return query_; }
  // The items of the query split at "&" and at each item's first "=", in order; none
  // without a query, no items for an empty one. `queryItems` decodes names and values as
  // `path()` does; `percentEncodedQueryItems` keeps them as written.
  std::optional<std::vector<URLQueryItem>> queryItems() const;
  std::optional<std::vector<URLQueryItem>> percentEncodedQueryItems() const;
  // The fragment after "#" as written; none without "#".
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Sets the path from plain text; every byte outside the path set is percent-encoded.
  void setPath(std::string_view plain);
  // Sets a path that is already percent-encoded, unchanged.
  void setPercentEncodedPath(std::string encoded) { path_ = std::move(encoded); }
  // Sets the query from plain items, in order, every byte of names and values outside the
  // unreserved set ("A-Z a-z 0-9 - . _ ~") percent-encoded, so a value may hold "&", "=",
  // "+" or "#". An empty list removes the query and its "?".
  void setQueryItems(const std::vector<URLQueryItem>& items);
  // Sets the query from items that are already percent-encoded, written as they stand; an
  // empty list removes the query and its "?".
  void setPercentEncodedQueryItems(const std::vector<URLQueryItem>& items);
  void removeFragment() { fragment_.reset(); }

  // The URL text; none when the parts cannot form one (a path that does not begin with "/"
  // after an authority, a path beginning with "//" without one, or a relative path whose
  // first segment holds a colon). A URL that `parse` gave, with any path set since that
  // keeps to these rules, always forms one.
  std::optional<std::string> string() const;

  // Whether the host names this machine's loopback interface: "localhost", an IPv4
  // address in 127.0.0.0/8 or the IPv6 address ::1.
  bool hasLoopbackHost() const;

 private:
  std::string decoded(const std::string& text) const;

  std::optional<std::string> scheme_;
  std::optional<std::string> authority_;  // as written, user information and port included
  std::string path_;                      // percent-encoded
  std::optional<std::string> query_;      // percent-encoded, without "?"
  std::optional<std::string> fragment_;   // without "#"
  bool strict_ = false;                   // read with URLReading::strict
};

// The bytes a path may hold unencoded besides letters and digits: "-._~!$&'()*+,;=:@/".
inline constexpr std::string_view kURLPathPunctuation = "-._~!$&'()*+,;=:@/";
// The same without "/" (one path segment); "?" and "#" are in neither set.
inline constexpr std::string_view kURLPathSegmentPunctuation = "-._~!$&'()*+,;=:@";
// The unreserved punctuation of RFC 3986.
inline constexpr std::string_view kURLUnreservedPunctuation = "-._~";

// Every byte of `text` other than ASCII letters, digits and `allowedPunctuation` written as
// "%XX" with upper-case hexadecimal digits.
std::string percentEncode(std::string_view text, std::string_view allowedPunctuation);
// Decodes "%XX" escapes to their bytes; a "%" not followed by two hexadecimal digits stays
// as it is.
std::string percentDecode(std::string_view text);
// Decodes "%XX" escapes; none when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecodedUTF8(std::string_view text);

}  // namespace tavrel::platform
