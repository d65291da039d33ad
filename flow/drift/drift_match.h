// Which drift rules cover the front window, which open lane the window belongs to, and the
// built-in rule list the app ships.
//
// A rule covers a window when its pattern is the window's bundle identifier (app rules) or
// host (domain rules), or a dot-separated tail of it. `match` collects the covering rules in
// the given order; an exception rule covering the window cancels them all. The key is the
// window's own identifier, trimmed and lowercased, of the first covering rule's kind:
//
//   rules: builtin domain "example.org", exception domain "work.example.org"
//   match({.domain = "News.Example.org"}, rules)   // key domain "news.example.org"
//   match({.domain = "work.example.org"}, rules)   // none
//
// `claim` names the one open lane whose anchor takes the window (two or more claiming lanes
// make the window nobody's); a messaging app's window that no anchor takes goes to the first
// open lane anchored to that app by its bundle identifier alone.
//
// The built-in list is a JSON object {"rules": [{"kind", "pattern", "source": "builtin"}]}.
// A list holding a row of another source, or a row with a blank pattern, is refused whole.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "flow/drift/drift_values.h"
#include "flow/session/lanes.h"

namespace tavrel::flow {

namespace DriftEngine {

// The key a window drifts under and the rules that cover it, in rule order.
struct DriftMatch {
  DriftKey key{};
  std::vector<DriftRule> rules{};
  bool operator==(const DriftMatch&) const = default;
};

// The covering rules other than exceptions, when there are any and no exception covers the
// window.
std::optional<DriftMatch> match(const DriftForeground& foreground,
                                const std::vector<DriftRule>& rules);
// Whether any exception rule among `rules` covers the window.
bool excepted(const DriftForeground& foreground, const std::vector<DriftRule>& rules);
// The id of the one open lane whose anchor claims the window; none when no lane or several
// do (after the messaging fallback).
std::optional<int64_t> claim(const DriftForeground& foreground, const std::vector<FlowLane>& lanes);
// Whether one lane's anchor takes the window (lifetime not considered).
bool claims(const FlowLane& lane, const DriftForeground& foreground);
// The rules of a built-in list document, patterns normalised. Throws `json::ParseError` for
// text that is not JSON, `DecodingError` for a document of another shape, and
// `DriftBuiltinError` for the first row (in order) that is not built in or has a blank
// pattern.
std::vector<DriftRule> builtinRules(std::string_view data);

}  // namespace DriftEngine

}  // namespace tavrel::flow
