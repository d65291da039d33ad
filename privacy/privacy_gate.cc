#include "privacy/privacy_gate.h"

#include <map>

#include "platform/text.h"
#include "privacy/mask_engine.h"
#include "privacy/text_util.h"
#include "privacy/url_redaction.h"

namespace tavrel::privacy {

namespace {

const std::map<std::string, PrivateBrowsing::Family>& families() {
  using F = PrivateBrowsing::Family;
  static const auto* m = new std::map<std::string, F>{
      {"com.apple.safari", F::safari},
      {"com.apple.safaritechnologypreview", F::safari},
      {"com.google.chrome", F::chromium},
      {"com.google.chrome.beta", F::chromium},
      {"com.google.chrome.dev", F::chromium},
      {"com.google.chrome.canary", F::chromium},
      {"com.brave.browser", F::chromium},
      {"com.brave.browser.beta", F::chromium},
      {"com.brave.browser.nightly", F::chromium},
      {"com.microsoft.edgemac", F::chromium},
      {"com.microsoft.edgemac.beta", F::chromium},
      {"com.microsoft.edgemac.dev", F::chromium},
      {"com.vivaldi.vivaldi", F::chromium},
      {"com.operasoftware.opera", F::chromium},
      {"org.mozilla.firefox", F::firefox},
      {"org.mozilla.firefoxdeveloperedition", F::firefox},
      {"org.mozilla.nightly", F::firefox},
      {"company.thebrowser.browser", F::arc},
      {"company.thebrowser.arc", F::arc},
  };
  return *m;
}

const std::vector<std::string>& markers(PrivateBrowsing::Family family) {
  using F = PrivateBrowsing::Family;
  static const auto* safari = new std::vector<std::string>{"private browsing"};
  static const auto* chromium =
      new std::vector<std::string>{"(incognito)", "[inprivate]", "(private)", "private browsing"};
  static const auto* firefox = new std::vector<std::string>{"private browsing"};
  static const auto* arc =
      new std::vector<std::string>{"incognito", "private browsing", "(private)"};
  static const auto* unknown =
      new std::vector<std::string>{"private browsing", "(incognito)", "[inprivate]"};
  switch (family) {
    case F::safari:
      return *safari;
    case F::chromium:
      return *chromium;
    case F::firefox:
      return *firefox;
    case F::arc:
      return *arc;
    case F::unknown:
      return *unknown;
  }
  return *unknown;
}

// URL-redacts and masks one field in place. Each step can leave work for the other: a masked
// number glued to a scheme uncovers the URL behind it ("CVV 737ps://user:pw@host" keeps its
// password in a single round), and a redacted query value can cut into a placeholder. So the
// two repeat until a round changes nothing, and redacting the result again is a no-op; the
// bound keeps a hostile text from costing more.
void redactAndMask(const Masker& masker, icu::UnicodeString& field, std::set<MaskKind>& kinds,
                   bool asOneURL) {
  for (int round = 0; round < MaskEngine::kMaxPasses; ++round) {
    const icu::UnicodeString before = field;
    if (asOneURL) {
      URLRedaction::redactUTF16(field, kinds);
    } else {
      URLRedaction::redactURLsUTF16(field, kinds);
    }
    masker.maskUTF16(field, kinds);
    if (field == before) break;
  }
}

std::optional<std::string> maskedOptional(const Masker& masker, const std::optional<std::string>& v,
                                          std::set<MaskKind>& kinds, bool asOneURL) {
  if (!v) return std::nullopt;
  icu::UnicodeString u = platform::toUTF16(*v);
  icu::UnicodeString before = u;
  redactAndMask(masker, u, kinds, asOneURL);
  return detail::utf8Text(*v, u, u != before);
}

MaskResult remask(const Masker& masker, std::string_view input, bool asOneURL) {
  icu::UnicodeString u = platform::toUTF16(input);
  icu::UnicodeString before = u;
  MaskResult r;
  redactAndMask(masker, u, r.kinds, asOneURL);
  bool changed = u != before;
  r.text = detail::utf8Text(input, u, changed);
  r.count = changed ? 1 : 0;
  return r;
}

}  // namespace

PrivateBrowsing::Family PrivateBrowsing::family(std::string_view appBundleID) {
  auto it = families().find(platform::lowercased(appBundleID));
  return it == families().end() ? Family::unknown : it->second;
}

bool PrivateBrowsing::isPrivate(std::string_view appBundleID,
                                const std::optional<std::string>& windowTitle) {
  if (!windowTitle || windowTitle->empty()) return false;
  std::string title = platform::lowercased(*windowTitle);
  for (const std::string& m : markers(family(appBundleID))) {
    if (title.find(m) != std::string::npos) return true;
  }
  return false;
}

PrivacyGate PrivacyGate::forRemask() {
  return PrivacyGate(Masker::processDefault(), ExclusionPolicy(std::vector<ExclusionRule>{}));
}

GateVerdict PrivacyGate::process(const CaptureCandidate& c) const {
  if (c.focusedIsSecure) return GateVerdict::drop("secure field focused");
  if (PrivateBrowsing::isPrivate(c.appBundleID, c.windowTitle))
    return GateVerdict::drop("private browsing window");
  std::optional<std::string> domain = ExclusionEngine::normalizedDomain(c.domain, c.url);
  if (auto match = policy_.evaluate(c.appBundleID, c.appName, c.url, domain, c.windowTitle)) {
    return GateVerdict::drop(match->reason);
  }

  AllowedState state;
  try {
    icu::UnicodeString text = platform::toUTF16(TextNormalization::normalize(c.text));
    redactAndMask(masker_, text, state.maskedKinds, false);
    state.text = platform::toUTF8(text);
    state.domain = domain;
    state.windowTitle = maskedOptional(masker_, c.windowTitle, state.maskedKinds, false);
    state.documentPath = maskedOptional(masker_, c.documentPath, state.maskedKinds, false);
    state.focusedValue = maskedOptional(masker_, c.focusedValue, state.maskedKinds, false);
    state.selectedText = maskedOptional(masker_, c.selectedText, state.maskedKinds, false);
    state.url = maskedOptional(masker_, c.url, state.maskedKinds, true);
  } catch (const MaskError& e) {
    // An expression could not finish: the window cannot be checked, so it is not kept.
    if (e.label().empty()) return GateVerdict::drop("mask expression failed: " + e.pattern());
    return GateVerdict::drop((e.kind() == MaskError::Kind::timedOut
                                  ? "user mask pattern timed out: "
                                  : "user mask pattern failed: ") +
                             e.label());
  } catch (const platform::RegexError& e) {
    // ICU stopped a built-in URL expression (it has no time limit, so this is a failure of
    // the library itself): nothing unchecked is stored.
    return GateVerdict::drop("url redaction failed: " + e.pattern());
  }
  return GateVerdict::allow(std::move(state));
}

PrivacyGate::CacheIdentity PrivacyGate::cacheIdentity() const {
  CacheIdentity id;
  for (const CustomMaskPattern& p : masker_.memoPatterns()) {
    id.patterns.push_back({p.name, p.regex, p.replacement});
  }
  id.maskSecrets = masker_.memoMaskSecrets();
  id.maskEmail = masker_.memoMaskEmail();
  for (const ExclusionRule& r : policy_.userRules()) {
    id.exclusions.push_back({r.id, r.kind, r.pattern, r.builtin});
  }
  id.rulesVersion = MaskRules::version;
  return id;
}

MaskResult PrivacyGate::remaskText(std::string_view text) const {
  return remask(masker_, text, false);
}

MaskResult PrivacyGate::remaskURL(std::string_view url) const { return remask(masker_, url, true); }

}  // namespace tavrel::privacy
