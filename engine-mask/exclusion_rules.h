// Window exclusion rules: whether a captured window must not be recorded at all.
//
// A window is excluded when its application is a password manager (bundle patterns), when
// its page lives on a password vault's host (host patterns), when its title shows that it
// displays a credential (title patterns: an .env file in an editor, a page named
// Passwords, an API-key page, a secrets channel), or when it is a private browser window.
// The rules come from a JSON document with the members "bundles", "hosts", "titles" and
// "private_windows"; the library carries a default document. Where the rules file lives,
// when it is reloaded and how an excluded window is recorded belong to the capture code;
// this library only decides.
//
//   ExclusionRules rules(PyJSON::parse(fileText));       // throws ExclusionRulesError
//   rules.byBundle("com.1password.1password");           // ExclusionReason::bundle
//   rules.byTitle("com.apple.Safari", "Inbox — Private Browsing", true);  // private_
//
// Values are immutable once parsed; any thread may query them and the shared defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/py_json.h"
#include "engine-core/py_regex.h"
#include "engine-mask/mask_errors.h"

namespace tavrel::engine {

// Why a window is excluded, stored as its text ("bundle", "title", "host", "private").
enum class ExclusionReason { bundle, title, host, private_ };
std::string_view exclusionReasonText(ExclusionReason reason);
// The reason named by `text` exactly, or nothing.
std::optional<ExclusionReason> exclusionReason(std::string_view text);

// One title rule: an optional bundle pattern (lower-cased) that limits it to matching
// applications, and the title pattern, compiled ignoring case.
struct ExclusionTitleRule {
  std::optional<std::string> bundle;
  PyRegex regex;
};

class ExclusionRules {
 public:
  // Parses a rules document; throws ExclusionRulesError.
  explicit ExclusionRules(const PyJSON& json);

  // Bundle patterns, lower-cased; shell wildcards as fnmatch.fnmatchcase.
  std::vector<std::string> bundles;
  // Host patterns, lower-cased, without a leading "www.".
  std::vector<std::string> hosts;
  std::vector<ExclusionTitleRule> titles;
  bool privateWindows = true;

  // `bundle` when the application's bundle identifier matches a bundle pattern.
  std::optional<ExclusionReason> byBundle(const std::optional<std::string>& bundleID) const;
  // `host` when the URL's host matches a host pattern ("*.example.com" matches the domain
  // and every sub-domain; a plain pattern only that host). A URL that cannot be split gives
  // nothing.
  std::optional<ExclusionReason> byHost(const std::optional<std::string>& url) const;
  // `title` when a title rule (for this application) matches the title; else `private_`
  // for a browser window whose title ends in a private-browsing marker, when private windows
  // are excluded. A title rule whose scan cannot finish excludes the window (`title`).
  std::optional<ExclusionReason> byTitle(const std::optional<std::string>& bundleID,
                                         const std::optional<std::string>& title,
                                         bool browser) const;
  // The caller must learn a browser window's URL or private state before deciding.
  bool needsWebFirst() const { return !hosts.empty() || privateWindows; }

  // A user-interface element (button, group, image, text) whose whole text is a
  // private-browsing marker.
  static bool isPrivateMark(std::string_view kind, std::string_view text);

  // The default document, parsed once on first use.
  static const ExclusionRules& defaults();
  static const PyJSON& defaultsJSON();
  // The default document as the text of a new rules file: two-space indentation, one
  // element or member per line, a final line feed.
  static const std::string& defaultsFileText();
};

}  // namespace tavrel::engine
