// URLs taken apart and put together again: the model layer's stand-in for the platform's
// URL components.
//
// `URLComponents::parse` splits a URL reference (RFC 3986) into scheme, authority, path,
// query and fragment without resolving it against anything and without normalising it
// (no case folding, no removal of "." or ".." segments). The path is kept percent-encoded;
// `path()` gives it decoded and `setPath` sets it from plain text, encoding what a path may
// not hold ("%" included). Query items are written with every byte outside the unreserved
// set ("A-Z a-z 0-9 - . _ ~") percent-encoded, so a value may hold "&", "=", "+" or "#".
//
//   auto url = URLComponents::parse("https://gw.example/api/?x=1");
//   url->setPath(url->path() + "/v1/llm/chat");   // "/api//v1/llm/chat"
//   url->setQueryItems({});                        // the query is dropped
//   url->string();                                 // "https://gw.example/api//v1/llm/chat"
//
// A value type; all functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::llm {

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;  // none writes the name alone
};

class URLComponents {
 public:
  // None when `text` is not a URL reference: a byte outside the URL character set (blanks,
  // controls, `"<>\^{|}` and the back quote; bytes above 0x7F unless `allowNonASCII`), a
  // "%" without two hexadecimal digits after it, an empty or malformed scheme, or a port
  // that is not all digits.
  static std::optional<URLComponents> parse(std::string_view text, bool allowNonASCII = false);

  // The scheme as written, none for a relative reference.
  const std::optional<std::string>& scheme() const { return scheme_; }
  // The host without user information and port, percent escapes decoded (an IPv6 literal
  // keeps its brackets); none when the URL has no authority.
  std::optional<std::string> host() const;
  // The path with percent escapes decoded.
  std::string path() const;
  const std::string& percentEncodedPath() const { return path_; }
  const std::optional<std::string>& percentEncodedQuery() const { return query_; }

  // Sets the path from plain text; every byte outside the path set is percent-encoded.
  void setPath(std::string_view plain);
  // Sets a path that is already percent-encoded, unchanged.
  void setPercentEncodedPath(std::string encoded) { path_ = std::move(encoded); }
  // Sets the query from the items, in order; an empty list removes the query.
  void setQueryItems(const std::vector<URLQueryItem>& items);

  // The URL text; none when the parts cannot form one (a path that does not begin with "/"
  // after an authority, a path beginning with "//" without one, or a relative path whose
  // first segment holds a colon).
  std::optional<std::string> string() const;

  // Whether the host names this machine's loopback interface: "localhost", an IPv4
  // address in 127.0.0.0/8 or the IPv6 address ::1.
  bool hasLoopbackHost() const;

 private:
  std::optional<std::string> scheme_;
  std::optional<std::string> authority_;  // as written, user information and port included
  std::string path_;                      // percent-encoded
  std::optional<std::string> query_;      // percent-encoded, without "?"
  std::optional<std::string> fragment_;   // without "#"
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
// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace tavrel::llm
