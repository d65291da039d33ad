// The identity of what a window shows, and the constants of thing keys.
//
// A thing is a web page ("page", key "url:..."), a document ("doc", "doc:..."), a window
// ("window", "win:...") or an excluded window ("excluded", "excluded:" + bundle identifier).
// ThingIdentity is the record the key rules produce for one window state; the rules
// themselves live with the capture derivation.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_str.h"

namespace tavrel::ingest {

struct ThingIdentity {
  engine::MaskedText key;
  engine::MaskedText kind;
  std::optional<engine::MaskedText> title;
  std::optional<engine::MaskedText> url;
  std::optional<engine::MaskedText> docPath;
  std::optional<engine::MaskedText> host;
  std::optional<engine::MaskedText> place;
  std::optional<engine::MaskedText> urlKey;
  friend bool operator==(const ThingIdentity&, const ThingIdentity&) = default;
};

namespace ThingKeys {
// Separates a key from its sub-key.
inline constexpr std::string_view subSeparator = "~";
// The kind of the thing of an excluded window.
inline constexpr std::string_view excludedKind = "excluded";
// Query parameter names a canonical URL drops, matched against the whole name (Python
// syntax).
inline constexpr std::string_view noiseParamsPattern =
    R"(^(utm_\w*|fbclid|gclid|dclid|gbraid|wbraid|msclkid|mc_cid|mc_eid|igshid|igsh|si|ref|ref_src|ref_url|referrer|_hsenc|_hsmi|spm|trk|trkInfo|lipi|originalSubdomain|feature|pp|t|s|ved|ei|sa|usg|sca_esv|sxsrf|oq|gs_lp|gs_lcrp|sclient|uact|source|src|via|_ga|_gl|cid|rlz|biw|bih|dpr|ictx|zx|no_sw_cr|usp|pvs)$)";
// The lock screen and the screen saver.
const std::unordered_set<engine::MaskedText>& lockBundles();
// Query parameters that carry a search, in the order they are tried.
const std::vector<engine::PyStr>& searchParams();
}  // namespace ThingKeys

}  // namespace tavrel::ingest
