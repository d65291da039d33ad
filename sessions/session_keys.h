// Session keys: what makes two captured windows belong to one capture session.
//
// A key is the app's bundle identifier, "|", and the identity of what the window shows: its
// document path, else its address reduced to host and path (`URLIdentity`), else its title
// with everything that changes while the content stays (`TitleIdentity`: unread counters,
// unsaved marks, app names after a separator). Terminals and editors show the running
// command in their title; `SessionKey` strips spinner glyphs and the process name from those
// titles and tells an idle prompt ("zsh", "~/src", "me@host"). `SessionKind` tells an AI
// agent's session from ordinary screen work.
//
//   IdentityKey::make("com.google.Chrome", std::nullopt, "(3) Inbox - Google Chrome",
//                     std::nullopt)                   // "com.google.Chrome|inbox"
//   SessionKey::normalisedTitle("⠙ fix flaky test — node")   // "fix flaky test"
//
// Characters are user-perceived characters compared by canonical equivalence; white space
// is a character whose first code point has the White_Space property, "spaces" are the
// space separators and the tab. The tables are built once per process; everything here is
// pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/stored_enums.h"

namespace tavrel::sessions {

namespace TitleIdentity {
// App names that may follow a title separator ("chrome", "slack", ...), lower case.
const std::unordered_set<std::string>& appSuffixes();
// Characters that mark a title as unsaved or unread ("•", "●", "*", ...).
const std::unordered_set<std::string>& leadingMarkers();
// " - ", " – ", " — ", " • ", " · ", " | ", in this order.
const std::vector<std::string>& separators();

// The identity of a window title: lower-cased, white space collapsed, then badges and app
// suffixes removed round by round until nothing changes. "(12) Inbox - Slack" gives "inbox".
std::string normalize(std::string_view title);
// White space dropped at both ends and every inner run of it replaced by one space.
std::string collapseWhitespace(std::string_view title);
// The title without a leading unread badge ("(3) ", "[1,204] ") or unsaved mark; none when
// there is none or nothing would be left.
std::optional<std::string> stripLeadingBadge(std::string_view title);
// The title without a trailing "(3)" counter; none when there is none or nothing is left.
std::optional<std::string> stripTrailingBadge(std::string_view title);
}  // namespace TitleIdentity

namespace URLIdentity {
// Host (lower case, no "www.", no trailing dots) and path (no trailing "/"), then "?" and the
// query when there is one, of an http or https address after its tracking parameters are
// removed; the lower-cased address itself for anything else; none for a blank address.
std::optional<std::string> normalize(std::string_view url);
}  // namespace URLIdentity

namespace SessionKey {
// The glyphs terminal programs cycle through in a title while they work.
const std::unordered_set<std::string>& spinnerGlyphs();
// Terminals and editors whose window title shows the running process.
const std::unordered_set<std::string>& statusLineApps();
// " — ", " ◂ ", " – ", " -- ", in this order.
const std::vector<std::string>& processSeparators();
// Lower-case titles of an idle terminal or agent ("zsh", "claude code", ...).
const std::unordered_set<std::string>& idleTitles();

// The title without spinner glyphs and white space at its ends and without a trailing
// " — <process>" (one word); the title as given when nothing would be left.
std::string normalisedTitle(std::string_view title);
// `normalisedTitle(title)` for a status-line app or no app; the title unchanged otherwise.
std::string normalisedTitle(std::string_view title, const std::optional<std::string>& appBundleID);
bool isStatusLineApp(std::string_view appBundleID);
// Whether a terminal title shows only an idle prompt: empty, an idle program's name, a bare
// working directory ("~…", "/…"), or a bare "user@host".
bool isIdleTitle(std::string_view title);
}  // namespace SessionKey

namespace IdentityKey {
// The session key: the bundle identifier, "|", and the document path when it is not empty,
// else the address identity when there is one, else the title identity ("" without a title).
std::string make(std::string_view appBundleID, const std::optional<std::string>& url,
                 const std::optional<std::string>& windowTitle,
                 const std::optional<std::string>& documentPath);
}  // namespace IdentityKey

// The rules that tell agent work from screen work (the kinds are the store's SessionKind).
namespace SessionKind {
// Apps whose sessions are always agent work.
const std::unordered_set<std::string>& agentApps();
// Words that mark an agent in a normalised, lower-cased terminal title.
const std::vector<std::string>& agentTitleWords();
// Texts that mark an agent in a terminal's captured text (case-sensitive).
const std::vector<std::string>& agentTextMarkers();

// `agent` for an agent app; `screen` for any other app outside the status-line apps; for a
// status-line app `agent` when the title starts or ends with a spinner glyph, its normalised
// lower-cased form names an agent, or the text holds an agent marker; `screen` otherwise.
store::SessionKind classify(std::string_view appBundleID,
                            const std::optional<std::string>& windowTitle, std::string_view text);
}  // namespace SessionKind

// `s` without white space at either end.
std::string trimmedSpaces(std::string_view s);

}  // namespace tavrel::sessions
