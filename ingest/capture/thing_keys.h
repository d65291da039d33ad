// Thing keys: what a captured window is about, computed from the fields of one snapshot.
//
// A thing is a web page, a document, an application window or a window the capture
// excluded; its key is the text under which the engine store keeps exactly one `things` row
// for it. The rules, first match wins:
//   1. an exclusion:           "excluded:" + bundle
//   2. a URL key from capture: "url:" + urlKey [+ "~" + subKey]
//   3. a web URL:              "url:" + canonicalURL(url)
//   4. a document path:        "doc:" + docPath (not ending in "/")
//   5. anything else:          "win:" + bundle + ":" + normTitle(title)
// where bundle is the bundle identifier, or "None" when there is none.
//
// The URL rules beneath the keys (the web test, the canonical URL, hosts, bases and search
// queries) split and decode URLs exactly as Python 3.12's urllib.parse does (PyURL), and
// match query parameter names as Python's re does (PyRegex). Every operation is pure and
// may run on any thread; the compiled pattern is built once per process.
//
//   KeysImpl::canonicalURL(PyStr("https://WWW.Example.com:443//a//b/?utm_source=x&b=2&a=1#top"));
//   // "example.com/a/b?a=1&b=2"
#pragma once

#include <optional>

#include "engine-core/masked_text.h"
#include "engine-core/py_regex.h"
#include "engine-core/py_str.h"
#include "ingest/thing_identity.h"

namespace tavrel::ingest {

// The fields of one snapshot that decide its thing; all already masked, each optional.
struct ThingFields {
  std::optional<engine::MaskedText> bundleID;
  std::optional<engine::MaskedText> appName;
  std::optional<engine::MaskedText> title;
  std::optional<engine::MaskedText> url;
  std::optional<engine::MaskedText> docPath;
  std::optional<engine::MaskedText> urlKey;
  std::optional<engine::MaskedText> subKey;
  std::optional<engine::MaskedText> excluded;
};

namespace KeysImpl {

// Tracking parameter names (ThingKeys::noiseParamsPattern, IGNORECASE), matched at the start
// of a name.
const engine::PyRegex& noiseParams();

// The thing of one snapshot (rules above). Calls canonicalURL only on URLs that isWeb
// accepted, so it does not throw in practice; a URL error would propagate.
ThingIdentity thingOf(const ThingFields& fields);

// An http or https URL (scheme in any letter case) that urlsplit accepts with a valid port.
bool isWeb(const std::optional<engine::PyStr>& u);

// The URL without scheme, user information, "www.", default port, doubled or trailing
// slashes, tracking and blank parameters and plain fragments, its parameters sorted. Throws
// PyURLError where urlsplit or the port does.
engine::PyStr canonicalURL(const engine::PyStr& u);

// The lower-cased host of a web URL without a leading "www."; absent for other texts.
std::optional<engine::PyStr> hostOf(const std::optional<engine::PyStr>& u);

// The host part of a URL key: up to the first "/", "?" or "#", then up to the first ":";
// absent when empty. No lower-casing.
std::optional<engine::PyStr> keyHost(const std::optional<engine::PyStr>& k);

// A key up to its first "?" or "#", trailing slashes stripped.
engine::PyStr keyBase(const std::optional<engine::PyStr>& k);

// Host (as hostOf) and path (trailing slashes stripped, "/" when none is left) of a web URL;
// absent for other texts.
std::optional<engine::PyStr> urlBase(const std::optional<engine::PyStr>& u);

// The first search parameter (ThingKeys::searchParams, any letter case) of a web URL whose
// value is not blank and shorter than 300 code points, stripped; absent when none.
std::optional<engine::PyStr> searchQuery(const std::optional<engine::PyStr>& u);

}  // namespace KeysImpl
}  // namespace tavrel::ingest
