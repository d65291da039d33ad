// The plain values that cross the privacy gate, and the exclusion rule records.
//
// - `CaptureCandidate`: one captured window as the capture side hands it to the gate.
// - `AllowedState`: a window that passed, its fields normalised, URL-redacted and masked.
// - `GateVerdict`: allow (with the state) or drop (with a reason sentence).
// - `ExclusionKind`, `ExclusionRule`, `ExclusionMatch`: what a rule looks at, one rule
//   (built-in or the user's), and a rule that fired with the reason the gate reports.
//
// All are values: fields are public, equality compares every field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/record.h"
#include "privacy/mask_engine.h"

namespace tavrel::privacy {

// What part of a window a rule looks at. Raw texts "app", "domain", "title_pattern".
enum class ExclusionKind { app, domain, titlePattern };
TAVREL_ENUM_TEXTS(ExclusionKind, "app", "domain", "title_pattern");

inline constexpr std::array<ExclusionKind, 3> kAllExclusionKinds = {
    ExclusionKind::app, ExclusionKind::domain, ExclusionKind::titlePattern};

std::string_view rawValue(ExclusionKind kind);
// The kind of an exact raw text (case-sensitive); none for any other text.
std::optional<ExclusionKind> exclusionKindFromRaw(std::string_view raw);

struct ExclusionRule {
  // The row id of a stored user rule; none for built-in and never-stored rules.
  std::optional<int64_t> id;
  ExclusionKind kind = ExclusionKind::app;
  // As written; matching folds case.
  std::string pattern;
  // True for built-in rules and the sign-in URL check's synthetic rule.
  bool builtin = false;

  bool operator==(const ExclusionRule&) const = default;
  static constexpr auto members() {
    using R = ExclusionRule;
    return Members{member("id", &R::id), member("kind", &R::kind), member("pattern", &R::pattern),
                   member("builtin", &R::builtin)};
  }
};

struct ExclusionMatch {
  ExclusionRule rule;
  std::string reason;

  bool operator==(const ExclusionMatch&) const = default;
};

struct CaptureCandidate {
  std::string appBundleID;
  std::optional<std::string> appName;
  std::optional<std::string> url;
  std::optional<std::string> domain;
  std::optional<std::string> windowTitle;
  std::optional<std::string> documentPath;
  std::string text;
  bool focusedIsSecure = false;
  std::optional<std::string> focusedValue;
  std::optional<std::string> selectedText;

  bool operator==(const CaptureCandidate&) const = default;
};

struct AllowedState {
  std::string text;
  std::optional<std::string> domain;
  std::optional<std::string> windowTitle;
  std::optional<std::string> documentPath;
  std::optional<std::string> url;
  std::optional<std::string> focusedValue;
  std::optional<std::string> selectedText;
  std::set<MaskKind> maskedKinds;

  bool operator==(const AllowedState&) const = default;
};

class GateVerdict {
 public:
  static GateVerdict allow(AllowedState state) { return GateVerdict(std::move(state)); }
  static GateVerdict drop(std::string reason) { return GateVerdict(std::move(reason)); }

  bool isAllow() const { return allowed_.has_value(); }
  // The state of an allow verdict; none for a drop.
  const std::optional<AllowedState>& allowed() const { return allowed_; }
  // The reason of a drop verdict; none for an allow.
  const std::optional<std::string>& dropReason() const { return reason_; }

  bool operator==(const GateVerdict&) const = default;

 private:
  explicit GateVerdict(AllowedState s) : allowed_(std::move(s)) {}
  explicit GateVerdict(std::string r) : reason_(std::move(r)) {}
  std::optional<AllowedState> allowed_;
  std::optional<std::string> reason_;
};

}  // namespace tavrel::privacy
