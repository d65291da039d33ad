#include "ingest/capture/thing_keys.h"

#include <algorithm>

#include "engine-core/title.h"
#include "engine-core/url_parse.h"

namespace tavrel::ingest::KeysImpl {

using engine::MaskedText;
using engine::PyStr;
using engine::PyURL::parseQSL;
using engine::PyURL::urlsplit;

namespace {

bool nonEmpty(const std::optional<MaskedText>& t) { return t && !t->isEmpty(); }
bool nonEmpty(const std::optional<PyStr>& t) { return t && !t->isEmpty(); }

MaskedText masked(const PyStr& s) { return MaskedText::alreadyMasked(s.string()); }
std::optional<MaskedText> masked(const std::optional<PyStr>& s) {
  if (!s) return std::nullopt;
  return masked(*s);
}
std::optional<PyStr> py(const std::optional<MaskedText>& t) {
  if (!t) return std::nullopt;
  return t->py();
}

// The host of split URL parts: hostname lower-cased, a leading "www." removed.
PyStr plainHost(const engine::PySplitResult& parts) {
  PyStr host = parts.hostname().value_or(PyStr()).lower();
  if (host.startswith(PyStr("www."))) host = host.slice(4, {});
  return host;
}

// Python's re.sub("/{2,}", "/", path).
PyStr collapseSlashes(const PyStr& path) {
  const engine::Scalars& in = path.scalars();
  engine::Scalars out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == U'/' && !out.empty() && out.back() == U'/' && i > 0 && in[i - 1] == U'/') continue;
    out.push_back(in[i]);
  }
  PyStr result;
  result.scalars() = std::move(out);
  return result;
}

// The text before the first of the given characters (Python's re.split(class, s, 1)[0]).
PyStr before(const PyStr& s, std::u32string_view stops) {
  std::u32string_view v = s.view();
  size_t at = v.find_first_of(stops);
  return at == std::u32string_view::npos ? s : s.slice(0, static_cast<int64_t>(at));
}

}  // namespace

const engine::PyRegex& noiseParams() {
  static const engine::PyRegex pattern(ThingKeys::noiseParamsPattern,
                                       engine::PyRegexFlags::ignoreCase);
  return pattern;
}

bool isWeb(const std::optional<PyStr>& u) {
  if (!nonEmpty(u)) return false;
  PyStr scheme = u->split(PyStr(":"), 1)[0].lower();
  if (scheme != PyStr("http") && scheme != PyStr("https")) return false;
  try {
    urlsplit(*u).port();
  } catch (const engine::PyURLError&) {
    return false;
  }
  return true;
}

PyStr canonicalURL(const PyStr& u) {
  engine::PySplitResult parts = urlsplit(u);
  PyStr host = plainHost(parts);
  std::optional<int64_t> port = parts.port();
  if (port && *port != 0 && !(*port == 80 && parts.scheme == PyStr("http")) &&
      !(*port == 443 && parts.scheme == PyStr("https"))) {
    host += PyStr(":" + std::to_string(*port));
  }
  PyStr path = parts.path.isEmpty() ? PyStr("/") : parts.path;
  path = collapseSlashes(path);
  if (path.len() > 1) path = path.rstrip(PyStr("/"));

  engine::PyQueryPairs pairs;
  for (auto& pair : parseQSL(parts.query)) {
    if (!noiseParams().match(pair.first.string())) pairs.push_back(std::move(pair));
  }
  std::stable_sort(pairs.begin(), pairs.end());
  PyStr query = engine::PyURL::urlencode(pairs);
  PyStr fragment = parts.fragment.contains(PyStr("/")) || parts.fragment.startswith(PyStr("!"))
                       ? parts.fragment
                       : PyStr();

  PyStr out = host + path;
  if (!query.isEmpty()) out += PyStr("?") + query;
  if (!fragment.isEmpty()) out += PyStr("#") + fragment;
  return out;
}

std::optional<PyStr> hostOf(const std::optional<PyStr>& u) {
  if (!isWeb(u)) return std::nullopt;
  try {
    return plainHost(urlsplit(*u));
  } catch (const engine::PyURLError&) {
    return std::nullopt;
  }
}

std::optional<PyStr> keyHost(const std::optional<PyStr>& k) {
  PyStr first = before(k.value_or(PyStr()), U"/?#");
  PyStr host = before(first, U":");
  if (host.isEmpty()) return std::nullopt;
  return host;
}

PyStr keyBase(const std::optional<PyStr>& k) {
  return before(k.value_or(PyStr()), U"?#").rstrip(PyStr("/"));
}

std::optional<PyStr> urlBase(const std::optional<PyStr>& u) {
  if (!isWeb(u)) return std::nullopt;
  try {
    engine::PySplitResult parts = urlsplit(*u);
    PyStr path = (parts.path.isEmpty() ? PyStr("/") : parts.path).rstrip(PyStr("/"));
    if (path.isEmpty()) path = PyStr("/");
    return plainHost(parts) + path;
  } catch (const engine::PyURLError&) {
    return std::nullopt;
  }
}

std::optional<PyStr> searchQuery(const std::optional<PyStr>& u) {
  if (!isWeb(u)) return std::nullopt;
  engine::PyQueryPairs pairs;
  try {
    pairs = parseQSL(urlsplit(*u).query);
  } catch (const engine::PyURLError&) {
    return std::nullopt;
  }
  const std::vector<PyStr>& names = ThingKeys::searchParams();
  for (const auto& [name, value] : pairs) {
    if (std::find(names.begin(), names.end(), name.lower()) == names.end()) continue;
    PyStr stripped = value.strip();
    if (!stripped.isEmpty() && value.len() < 300) return stripped;
  }
  return std::nullopt;
}

ThingIdentity thingOf(const ThingFields& f) {
  const MaskedText bundle = f.bundleID ? *f.bundleID : MaskedText("None");
  const PyStr ctitle = engine::TextClean::cleanTitle(py(f.title));
  ThingIdentity id;
  if (nonEmpty(f.excluded)) {
    id.key = MaskedText("excluded:") + bundle;
    id.kind = MaskedText::trusted(std::string(ThingKeys::excludedKind));
    id.title = nonEmpty(f.appName) ? *f.appName : nonEmpty(f.bundleID) ? *f.bundleID : MaskedText();
    id.place = MaskedText("excluded");
    return id;
  }
  if (nonEmpty(f.urlKey)) {
    id.key = MaskedText("url:") + *f.urlKey;
    if (nonEmpty(f.subKey)) {
      id.key = id.key + MaskedText::trusted(std::string(ThingKeys::subSeparator)) + *f.subKey;
    }
    id.kind = MaskedText("page");
    id.title = masked(ctitle);
    id.url = f.url;
    id.host = masked(keyHost(f.urlKey->py()));
    id.place = nonEmpty(id.host) ? id.host : f.bundleID;
    id.urlKey = f.urlKey;
    return id;
  }
  const std::optional<PyStr> url = py(f.url);
  if (isWeb(url)) {
    id.key = MaskedText("url:") + masked(canonicalURL(*url));
    id.kind = MaskedText("page");
    id.title = masked(ctitle);
    id.url = f.url;
    id.host = masked(hostOf(url));
    id.place = nonEmpty(id.host) ? id.host : f.bundleID;
    return id;
  }
  if (nonEmpty(f.docPath) && f.docPath->string().back() != '/') {
    id.key = MaskedText("doc:") + *f.docPath;
    id.kind = MaskedText("doc");
    id.title = masked(ctitle);
    id.docPath = f.docPath;
    id.place = f.bundleID;
    return id;
  }
  id.key = MaskedText("win:") + bundle + MaskedText(":") +
           masked(engine::TextClean::normTitle(py(f.title)));
  id.kind = MaskedText("window");
  id.title = !ctitle.isEmpty()     ? std::optional(masked(ctitle))
             : nonEmpty(f.appName) ? f.appName
                                   : f.bundleID;
  id.docPath = f.docPath;
  id.place = f.bundleID;
  return id;
}

}  // namespace tavrel::ingest::KeysImpl
