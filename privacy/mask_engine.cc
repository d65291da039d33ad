// The replacement loop, the run order of the built-in detectors, custom detectors, and
// the process-wide e-mail default.
#include "privacy/mask_engine.h"

#include <algorithm>
#include <mutex>

#include "platform/text.h"
#include "privacy/mask_defaults_source.h"
#include "privacy/text_util.h"

namespace tavrel::privacy {

std::string_view rawValue(MaskKind kind) { return enumText(kind); }

std::optional<MaskKind> maskKindFromRaw(std::string_view raw) {
  return enumFromText<MaskKind>(raw);
}

// ---- The e-mail default ------------------------------------------------------------------

namespace {
struct EmailDefault {
  std::mutex mutex;
  bool loaded = false;
  bool value = false;
};
EmailDefault& emailDefault() {
  static EmailDefault* d = new EmailDefault();
  return *d;
}
}  // namespace

bool MaskDefaults::maskEmail() {
  EmailDefault& d = emailDefault();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.loaded) {
    d.value = detail::maskEmailSetting();
    d.loaded = true;
  }
  return d.value;
}

void MaskDefaults::setMaskEmail(bool value) {
  EmailDefault& d = emailDefault();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.value = value;
  d.loaded = true;
}

// ---- The loop ----------------------------------------------------------------------------

std::u16string_view MaskSubject::units() const { return detail::units(text_); }

bool MaskSubject::containsAny(std::initializer_list<std::u16string_view> words) const {
  std::u16string_view v = units();
  for (std::u16string_view w : words) {
    if (v.find(w) != std::u16string_view::npos) return true;
  }
  return false;
}

bool MaskSubject::mayContainFolded(std::string_view word) const {
  if (!folded_) folded_ = detail::foldASCII(units(), foldsToASCII_);
  return foldsToASCII_ || folded_->find(word) != std::string::npos;
}

int MaskEngine::runUTF16(const std::vector<MaskDetector>& detectors, icu::UnicodeString& text,
                         std::set<MaskKind>& kinds) {
  int count = 0;
  std::optional<MaskSubject> subject;  // rebuilt after each change of the text
  for (const MaskDetector& d : detectors) {
    if (text.length() == 0) continue;
    if (!d.regex) continue;
    if (d.mayMatch) {
      if (!subject) subject.emplace(text);
      if (!d.mayMatch(*subject)) continue;
    }
    std::vector<RegexMatch> matches;
    try {
      matches = d.regex->findAll(text, d.limits);
    } catch (const platform::RegexError& e) {
      throw MaskError(e.kind() == platform::RegexError::Kind::timedOut
                          ? MaskError::Kind::timedOut
                          : MaskError::Kind::matchFailed,
                      d.kind, d.label, d.regex->pattern());
    }
    std::vector<MaskReplacement> kept;
    for (const RegexMatch& m : matches) {
      std::optional<MaskReplacement> r = d.transform(m, text);
      if (!r || !r->range.found() || r->range.length < 1) continue;
      kept.push_back(std::move(*r));
    }
    if (kept.empty()) continue;
    // Back to front, so that the ranges of earlier matches stay valid.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      text.replace(it->range.location, it->range.length, it->replacement);
    }
    subject.reset();
    kinds.insert(d.kind);
    count += static_cast<int>(kept.size());
  }
  return count;
}

int MaskEngine::runUTF16UntilStable(const std::vector<MaskDetector>& detectors,
                                    icu::UnicodeString& text, std::set<MaskKind>& kinds) {
  int total = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const int count = runUTF16(detectors, text, kinds);
    if (count == 0) break;
    total += count;
  }
  return total;
}

MaskResult MaskEngine::run(const std::vector<MaskDetector>& detectors, std::string_view text) {
  MaskResult result;
  if (text.empty() || detectors.empty()) {
    result.text = platform::isWellFormedUTF8(text)
                      ? std::string(text)
                      : detail::utf8Text(text, platform::toUTF16(text), false);
    return result;
  }
  icu::UnicodeString current = platform::toUTF16(text);
  result.count = runUTF16(detectors, current, result.kinds);
  result.text = detail::utf8Text(text, current, result.count > 0);
  return result;
}

// ---- Run order ---------------------------------------------------------------------------

std::vector<MaskDetector> MaskEngine::customDetectors(
    const std::vector<CustomMaskPattern>& patterns) {
  std::vector<MaskDetector> out;
  for (const CustomMaskPattern& p : patterns) {
    auto regex = platform::Regex::tryCompile(p.regex);
    if (!regex) continue;
    icu::UnicodeString replacement = platform::toUTF16(p.replacement);
    MaskDetector d;
    d.kind = MaskKind::custom;
    d.regex = std::move(regex);
    d.label = p.name;
    d.limits.timeLimit = kUserExpressionTimeLimit;
    d.transform = [replacement](const RegexMatch& m,
                                const icu::UnicodeString&) -> std::optional<MaskReplacement> {
      return MaskReplacement{m.range(), replacement};
    };
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<MaskDetector> MaskEngine::detectors(
    const std::vector<CustomMaskPattern>& customPatterns, bool maskSecrets, bool maskEmail) {
  std::vector<MaskDetector> out;
  auto add = [&out](const MaskDetector* d) {
    if (d) out.push_back(*d);
  };
  add(otpDetector());
  if (maskSecrets) {
    const auto& secrets = secretDetectors();
    out.insert(out.end(), secrets.begin(), secrets.end());
  }
  const auto& phones = phoneDetectors();
  out.insert(out.end(), phones.begin(), phones.end());
  add(ibanDetector());
  add(cardDetector());
  add(cvvDetector());
  add(ssnDetector());
  if (maskEmail) add(emailDetector());
  std::vector<MaskDetector> custom = customDetectors(customPatterns);
  out.insert(out.end(), std::make_move_iterator(custom.begin()),
             std::make_move_iterator(custom.end()));
  return out;
}

}  // namespace tavrel::privacy
