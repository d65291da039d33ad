// Lane anchors: where a lane lives on screen, and how to find it again.
//
// A lane is recognised again and again: in the front window, in a row of the foreground-time
// ledger, in a window a sensor reads. `LaneAnchor` says where the lane lives (its app, a
// window title or URL, a document or working folder, the follow-up, task, work item or
// calendar event it belongs to, the agent process that runs it) and remembers up to four
// `LaneTarget`s, ways back to that place. It is stored with the lane as the JSON text of
// `flow_lanes.anchor_json`:
//
//   LaneAnchor anchor{.app = "com.apple.Terminal", .cwd = "~/src/app", .windowNumber = 7};
//   anchor.encoded();   // {"app":"com.apple.Terminal","cwd":"~/src/app","window_number":7}
//   LaneAnchor::decode(R"({"window_number":-1})");   // the empty anchor: out of range
//   anchor.matches("com.apple.terminal", "app — zsh", std::nullopt, std::nullopt);  // true
//
// JSON: snake-case keys (table in anchors.cc), an absent member left out, keys sorted, "/"
// unescaped. Reading is strict by type: a number for a text, a text for a number, a number
// outside its member's range or an unknown title source makes the whole text unreadable, and
// `decode` then gives the empty anchor; keys it does not know are ignored.
//
// The normalisers (`normalizedWorkURL`, `normalizedCWD`, `folder`) serve every part of the
// flow that compares pages or folders. Everything here is a pure value operation except
// `normalizedCWD`, which reads `$HOME` and resolves symbolic links on the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "flow/session/titles.h"
#include "platform/enum_texts.h"
#include "platform/record.h"

namespace tavrel::flow {

// A remembered way back to the place where a lane lives.
struct LaneTarget {
  enum class Kind { window, deepLink, tabElement };
  // How the target was learned; the first three are earned, `inferred` is not.
  enum class Provenance { pressed, typed, read, inferred };

  Kind kind = Kind::window;
  // The address in the form its kind needs.
  std::string value{};
  // The application the target belongs to.
  std::optional<std::string> app{};
  Provenance provenance = Provenance::inferred;
  // When it was learned (ms since 1970).
  int64_t at = 0;

  static bool isEarned(Provenance provenance) { return provenance != Provenance::inferred; }

  static constexpr auto members() {
    using R = LaneTarget;
    return Members{member("kind", &R::kind), member("value", &R::value), member("app", &R::app),
                   member("provenance", &R::provenance), member("at", &R::at)};
  }
  static constexpr TextEquality textEquality = TextEquality::exact;
  TAVREL_RECORD(LaneTarget)
};
TAVREL_ENUM_TEXTS(LaneTarget::Kind, "window", "deepLink", "tabElement");
TAVREL_ENUM_TEXTS(LaneTarget::Provenance, "pressed", "typed", "read", "inferred");

// Folder texts normalised during one matching pass (one window against many anchors), so
// that each is resolved on the file system once. Not thread-safe; one per pass.
class NormalizedPathMemo {
 public:
  const std::string& normalizedCWD(const std::string& path);

 private:
  std::unordered_map<std::string, std::string> paths_;
};

// One window as a matching pass compares it with many anchors: its app, title, URL and
// document path, and the case folds of its title and URL, made once on first use. The texts
// are views: they must outlive it. Not thread-safe.
class WindowTexts {
 public:
  WindowTexts(std::optional<std::string_view> app, std::optional<std::string_view> title,
              std::optional<std::string_view> url, std::optional<std::string_view> documentPath)
      : app(app), title(title), url(url), documentPath(documentPath) {}

  std::optional<std::string_view> app, title, url, documentPath;

  // Whether the title (the URL) is present and contains `part` ignoring case.
  bool titleContains(std::string_view part) const;
  bool urlContains(std::string_view part) const;

 private:
  mutable std::optional<std::string> foldedTitle_, foldedURL_;
};

struct LaneAnchor {
  std::optional<std::string> app{};
  std::optional<std::string> titlePattern{};
  std::optional<std::string> urlPattern{};
  std::optional<int64_t> followupID{};
  std::optional<int64_t> taskID{};
  std::optional<int64_t> workItemID{};
  std::optional<std::string> eventID{};
  std::optional<std::string> documentPath{};
  std::optional<std::string> workURL{};
  std::optional<std::string> workTitle{};
  std::optional<std::string> cwd{};
  std::optional<uint32_t> windowNumber{};
  std::optional<std::string> hostSessionID{};
  std::optional<std::string> entrypoint{};
  std::optional<FlowTitleSource> titleSource{};
  std::optional<int64_t> titleSnapshotID{};
  // Newest first, at most one per kind and `FlowLimits::maxTargets` in all; never an empty
  // list (`setTargets` stores an empty list as absent).
  std::optional<std::vector<LaneTarget>> storedTargets{};
  std::optional<int32_t> agentPID{};
  std::optional<int64_t> agentStartedAt{};

  bool operator==(const LaneAnchor&) const = default;

  // ---- JSON ----

  // The anchor as a JSON object (absent members left out).
  json::Value toJSON() const;
  // Throws `DecodingError` when the object does not read strictly (see above).
  static LaneAnchor fromJSON(const json::Value& value);
  // The compact JSON text, keys sorted, "/" unescaped; "{}" when it cannot be written.
  std::string encoded() const;
  // The anchor of a JSON text; the empty anchor for text that does not read. Never fails.
  static LaneAnchor decode(std::string_view json);

  // ---- Targets ----

  // The stored targets, or none.
  std::vector<LaneTarget> targets() const {
    return storedTargets.value_or(std::vector<LaneTarget>{});
  }
  void setTargets(std::vector<LaneTarget> targets);
  // Puts `target` first, dropping any target of its kind, and keeps the first four.
  void remember(const LaneTarget& target);
  // The first stored target of `kind` learned by pressing, typing or reading.
  std::optional<LaneTarget> earned(LaneTarget::Kind kind) const;

  // The last folder name of `cwd`, or none.
  std::optional<std::string> cwdFolder() const;

  // ---- Matching ----

  // Whether a window (app bundle identifier, title, URL, document path) belongs to this
  // anchor. The first rule that decides:
  //   1. an anchor with `app` takes only windows of that app (equal ignoring case);
  //   2. `documentPath`: both paths present and equal ignoring case once normalised with
  //      `normalizedCWD`;
  //   3. else `workURL`: both normalise (`normalizedWorkURL`) to the same text;
  //   4. else `workTitle`: `FlowTitle::same` with the window's title;
  //   5. else the patterns, each required when present: the title contains `titlePattern`
  //      ignoring case (is `FlowTitle::same` as it, when the anchor has a window number), the
  //      URL contains `urlPattern` ignoring case. With a pattern, or without a window number,
  //      that settles it (an anchor with neither app nor pattern matches nothing); with a
  //      window number and no pattern, the title must contain `folder(cwd)` ignoring case.
  // Window numbers themselves are never compared. `memo` (optional) keeps the normalised
  // document paths of one matching pass.
  bool matches(std::optional<std::string_view> windowApp, std::optional<std::string_view> title,
               std::optional<std::string_view> url, std::optional<std::string_view> documentPath,
               NormalizedPathMemo* memo = nullptr) const;
  // The same for a window compared with many anchors.
  bool matches(const WindowTexts& window, NormalizedPathMemo* memo = nullptr) const;

  // ---- Normalisers ----

  // A page address as the flow compares it: none for an absent or empty text, one holding
  // "[", "]", "<", "⟨", "***" or "REDACTED" (masking marks and placeholders) or any white
  // space or line break, one that does not read as a URL, a scheme other than http or
  // https, an empty host, or a user name or password; otherwise the URL with its scheme and
  // host in lower case (port, path, query and fragment unchanged).
  static std::optional<std::string> normalizedWorkURL(const std::optional<std::string>& url);
  // A folder as the flow compares it: trimmed (an empty result stays empty); a leading "~"
  // from `$HOME`; made absolute against the current directory; "." and ".." removed;
  // symbolic links resolved where the path exists (the lexical form otherwise); trailing "/"
  // removed while longer than one character.
  static std::string normalizedCWD(std::string_view path);
  // A document path: none when absent, not beginning with "/" or exactly "/"; otherwise the
  // path with "." and ".." removed and no trailing "/" (links not resolved, not trimmed).
  static std::optional<std::string> normalizedWorkDocumentPath(
      const std::optional<std::string>& path);
  // The last non-empty "/"-separated piece of `path`, or none.
  static std::optional<std::string> folder(std::string_view path);
  // Both present, non-empty and equal ignoring case once normalised with `normalizedCWD`.
  static bool sameDirectory(const std::optional<std::string>& a,
                            const std::optional<std::string>& b);
  static bool samePath(const std::optional<std::string>& a, const std::optional<std::string>& b);
  // Both normalise with `normalizedWorkURL`, to the same text.
  static bool sameWorkURL(const std::optional<std::string>& a, const std::optional<std::string>& b);
};

}  // namespace tavrel::flow
