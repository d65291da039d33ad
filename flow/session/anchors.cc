#include "flow/session/anchors.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "flow/session/limits.h"
#include "platform/files.h"
#include "platform/record_coding.h"
#include "platform/text.h"
#include "platform/url_components.h"

namespace tavrel::flow {

TAVREL_DEFINE_RECORD(LaneTarget)

namespace {

// The JSON keys of the anchor, by member.
constexpr std::string_view kApp = "app";
constexpr std::string_view kTitlePattern = "title_pattern";
constexpr std::string_view kURLPattern = "url_pattern";
constexpr std::string_view kFollowupID = "followup_id";
constexpr std::string_view kTaskID = "task_id";
constexpr std::string_view kWorkItemID = "work_item_id";
constexpr std::string_view kEventID = "event_id";
constexpr std::string_view kDocumentPath = "document_path";
constexpr std::string_view kWorkURL = "work_url";
constexpr std::string_view kWorkTitle = "work_title";
constexpr std::string_view kCWD = "cwd";
constexpr std::string_view kWindowNumber = "window_number";
constexpr std::string_view kHostSessionID = "host_session_id";
constexpr std::string_view kEntrypoint = "entrypoint";
constexpr std::string_view kTitleSource = "title_source";
constexpr std::string_view kTitleSnapshotID = "title_snapshot_id";
constexpr std::string_view kTargets = "targets";
constexpr std::string_view kAgentPID = "agent_pid";
constexpr std::string_view kAgentStartedAt = "agent_started_at";

template <class T>
void put(json::Value& object, std::string_view key, const std::optional<T>& value) {
  if (value) object.set(std::string(key), coding::encodeValue(*value));
}

// An integer member that must fit `T` (a 32-bit type).
template <class T>
std::optional<T> readNarrow(const coding::ObjectReader& reader, std::string_view key) {
  const std::optional<int64_t> wide = reader.read<std::optional<int64_t>>(key);
  if (!wide) return std::nullopt;
  if (*wide < std::numeric_limits<T>::min() || *wide > std::numeric_limits<T>::max()) {
    coding::Path at = reader.path();
    at.emplace_back(key);
    coding::throwCorrupted(
        at, "Parsed JSON number <" + std::to_string(*wide) + "> does not fit in its member.");
  }
  return static_cast<T>(*wide);
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

bool hasWhiteSpaceOrLineBreak(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const char32_t c = platform::nextCodePoint(text, i);
    if (platform::isWhiteSpace(c) ||
        platform::inTrimSet(c, platform::TrimSet::whitespacesAndNewlines)) {
      return true;
    }
  }
  return false;
}

std::string asciiLowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "." and ".." removed from an absolute path, and trailing "/" dropped.
std::string standardized(const std::string& path) {
  std::string s = std::filesystem::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

// ---- JSON ------------------------------------------------------------------------------------

json::Value LaneAnchor::toJSON() const {
  json::Value object{json::Object{}};
  put(object, kApp, app);
  put(object, kTitlePattern, titlePattern);
  put(object, kURLPattern, urlPattern);
  put(object, kFollowupID, followupID);
  put(object, kTaskID, taskID);
  put(object, kWorkItemID, workItemID);
  put(object, kEventID, eventID);
  put(object, kDocumentPath, documentPath);
  put(object, kWorkURL, workURL);
  put(object, kWorkTitle, workTitle);
  put(object, kCWD, cwd);
  if (windowNumber) object.set(std::string(kWindowNumber), static_cast<int64_t>(*windowNumber));
  put(object, kHostSessionID, hostSessionID);
  put(object, kEntrypoint, entrypoint);
  put(object, kTitleSource, titleSource);
  put(object, kTitleSnapshotID, titleSnapshotID);
  put(object, kTargets, storedTargets);
  if (agentPID) object.set(std::string(kAgentPID), static_cast<int64_t>(*agentPID));
  put(object, kAgentStartedAt, agentStartedAt);
  return object;
}

LaneAnchor LaneAnchor::fromJSON(const json::Value& value) {
  coding::Path path;
  coding::ObjectReader r(value, path);
  LaneAnchor a;
  a.app = r.read<std::optional<std::string>>(kApp);
  a.titlePattern = r.read<std::optional<std::string>>(kTitlePattern);
  a.urlPattern = r.read<std::optional<std::string>>(kURLPattern);
  a.followupID = r.read<std::optional<int64_t>>(kFollowupID);
  a.taskID = r.read<std::optional<int64_t>>(kTaskID);
  a.workItemID = r.read<std::optional<int64_t>>(kWorkItemID);
  a.eventID = r.read<std::optional<std::string>>(kEventID);
  a.documentPath = r.read<std::optional<std::string>>(kDocumentPath);
  a.workURL = r.read<std::optional<std::string>>(kWorkURL);
  a.workTitle = r.read<std::optional<std::string>>(kWorkTitle);
  a.cwd = r.read<std::optional<std::string>>(kCWD);
  a.windowNumber = readNarrow<uint32_t>(r, kWindowNumber);
  a.hostSessionID = r.read<std::optional<std::string>>(kHostSessionID);
  a.entrypoint = r.read<std::optional<std::string>>(kEntrypoint);
  a.titleSource = r.read<std::optional<FlowTitleSource>>(kTitleSource);
  a.titleSnapshotID = r.read<std::optional<int64_t>>(kTitleSnapshotID);
  a.setTargets(
      r.read<std::optional<std::vector<LaneTarget>>>(kTargets).value_or(std::vector<LaneTarget>{}));
  a.agentPID = readNarrow<int32_t>(r, kAgentPID);
  a.agentStartedAt = r.read<std::optional<int64_t>>(kAgentStartedAt);
  return a;
}

std::string LaneAnchor::encoded() const {
  try {
    return json::write(toJSON());
  } catch (const Error&) {
    return "{}";
  }
}

LaneAnchor LaneAnchor::decode(std::string_view text) {
  if (!platform::isWellFormedUTF8(text)) return {};
  try {
    return fromJSON(json::parse(text));
  } catch (const Error&) {
    return {};
  }
}

// ---- Targets ---------------------------------------------------------------------------------

void LaneAnchor::setTargets(std::vector<LaneTarget> targets) {
  if (targets.empty()) {
    storedTargets.reset();
  } else {
    storedTargets = std::move(targets);
  }
}

void LaneAnchor::remember(const LaneTarget& target) {
  std::vector<LaneTarget> kept{target};
  for (const LaneTarget& t : targets()) {
    if (t.kind != target.kind) kept.push_back(t);
  }
  if (kept.size() > static_cast<size_t>(FlowLimits::maxTargets)) {
    kept.resize(static_cast<size_t>(FlowLimits::maxTargets));
  }
  setTargets(std::move(kept));
}

std::optional<LaneTarget> LaneAnchor::earned(LaneTarget::Kind kind) const {
  if (!storedTargets) return std::nullopt;
  for (const LaneTarget& t : *storedTargets) {
    if (t.kind == kind && LaneTarget::isEarned(t.provenance)) return t;
  }
  return std::nullopt;
}

std::optional<std::string> LaneAnchor::cwdFolder() const {
  if (!cwd) return std::nullopt;
  return folder(*cwd);
}

// ---- Matching --------------------------------------------------------------------------------

const std::string& NormalizedPathMemo::normalizedCWD(const std::string& path) {
  auto it = paths_.find(path);
  if (it == paths_.end()) it = paths_.emplace(path, LaneAnchor::normalizedCWD(path)).first;
  return it->second;
}

bool WindowTexts::titleContains(std::string_view part) const {
  if (!title) return false;
  if (!foldedTitle_) foldedTitle_ = platform::simpleCaseFolded(*title);
  return foldedTitle_->find(platform::simpleCaseFolded(part)) != std::string::npos;
}

bool WindowTexts::urlContains(std::string_view part) const {
  if (!url) return false;
  if (!foldedURL_) foldedURL_ = platform::simpleCaseFolded(*url);
  return foldedURL_->find(platform::simpleCaseFolded(part)) != std::string::npos;
}

bool LaneAnchor::matches(std::optional<std::string_view> windowApp,
                         std::optional<std::string_view> title, std::optional<std::string_view> url,
                         std::optional<std::string_view> windowDocumentPath,
                         NormalizedPathMemo* memo) const {
  return matches(WindowTexts(windowApp, title, url, windowDocumentPath), memo);
}

bool LaneAnchor::matches(const WindowTexts& window, NormalizedPathMemo* memo) const {
  // 1. The app.
  if (app && (!window.app || !platform::equalIgnoringCase(*window.app, *app))) return false;
  // 2. The document.
  if (documentPath) {
    const std::optional<std::string_view>& theirs = window.documentPath;
    if (!theirs || theirs->empty() || documentPath->empty()) return false;
    if (memo) {
      return platform::equalIgnoringCase(memo->normalizedCWD(std::string(*theirs)),
                                         memo->normalizedCWD(*documentPath));
    }
    return platform::equalIgnoringCase(normalizedCWD(*theirs), normalizedCWD(*documentPath));
  }
  // 3. The page.
  if (workURL) {
    const std::optional<std::string> mine = normalizedWorkURL(workURL);
    const std::optional<std::string> theirs =
        window.url ? normalizedWorkURL(std::string(*window.url)) : std::nullopt;
    return mine && theirs && *mine == *theirs;
  }
  // 4. The exact window title.
  if (workTitle) return window.title && FlowTitle::same(*window.title, *workTitle);
  // 5. The patterns.
  bool answer = app.has_value();
  if (titlePattern) {
    if (!window.title) return false;
    const bool fits = windowNumber ? FlowTitle::same(*window.title, *titlePattern)
                                   : window.titleContains(*titlePattern);
    if (!fits) return false;
    answer = true;
  }
  if (urlPattern) {
    if (!window.urlContains(*urlPattern)) return false;
    answer = true;
  }
  if (titlePattern || urlPattern || !windowNumber) return answer;
  // A window number and no pattern: the working folder's name in the title.
  if (!cwd) return false;
  const std::optional<std::string> name = folder(*cwd);
  return name && window.titleContains(*name);
}

// ---- Normalisers -----------------------------------------------------------------------------

std::optional<std::string> LaneAnchor::normalizedWorkURL(const std::optional<std::string>& url) {
  if (!url || url->empty()) return std::nullopt;
  const std::string& text = *url;
  if (containsAny(text, {"[", "]", "<", "\u27E8", "***", "REDACTED"})) return std::nullopt;
  if (hasWhiteSpaceOrLineBreak(text)) return std::nullopt;
  const std::optional<platform::URLComponents> parts =
      platform::URLComponents::parse(text, platform::URLReading::strict);
  if (!parts || !parts->scheme()) return std::nullopt;
  const std::string scheme = asciiLowercase(*parts->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::optional<std::string> host = parts->host();
  if (!host || host->empty()) return std::nullopt;
  if (parts->percentEncodedUser()) return std::nullopt;
  // Components are kept as written: the authority follows "<scheme>://" and runs to the
  // first "/", "?" or "#". With no user information, it is the host and an optional port.
  const size_t authorityStart = parts->scheme()->size() + 3;
  if (text.compare(parts->scheme()->size(), 3, "://") != 0) return std::nullopt;
  size_t authorityEnd = text.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = text.size();
  const std::optional<std::string> port = parts->port();
  const size_t hostEnd = port ? authorityEnd - port->size() - 1 : authorityEnd;
  return scheme + "://" + asciiLowercase(text.substr(authorityStart, hostEnd - authorityStart)) +
         text.substr(hostEnd);
}

std::string LaneAnchor::normalizedCWD(std::string_view raw) {
  std::string path = platform::trimmed(raw, platform::TrimSet::whitespacesAndNewlines);
  if (path.empty()) return path;
  if (path == "~" || path.starts_with("~/")) path = platform::homeDirectory() + path.substr(1);
  if (path.front() != '/') {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    path = (ec ? std::string("/") : here.string()) + "/" + path;
  }
  path = standardized(path);
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    path = resolved;
    std::free(resolved);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> LaneAnchor::normalizedWorkDocumentPath(
    const std::optional<std::string>& path) {
  if (!path || path->empty() || path->front() != '/' || *path == "/") return std::nullopt;
  return standardized(*path);
}

std::optional<std::string> LaneAnchor::folder(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return std::nullopt;
  const size_t slash = path.rfind('/', end - 1);
  const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(begin, end - begin));
}

bool LaneAnchor::sameDirectory(const std::optional<std::string>& a,
                               const std::optional<std::string>& b) {
  if (!nonEmpty(a) || !nonEmpty(b)) return false;
  return platform::equalIgnoringCase(normalizedCWD(*a), normalizedCWD(*b));
}

bool LaneAnchor::samePath(const std::optional<std::string>& a,
                          const std::optional<std::string>& b) {
  return sameDirectory(a, b);
}

bool LaneAnchor::sameWorkURL(const std::optional<std::string>& a,
                             const std::optional<std::string>& b) {
  const std::optional<std::string> na = normalizedWorkURL(a);
  const std::optional<std::string> nb = normalizedWorkURL(b);
  return na && nb && *na == *nb;
}

}  // namespace tavrel::flow
