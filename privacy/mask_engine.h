// Masking: the vocabulary, the built-in detectors and the replacement loop.
//
// Masking replaces sensitive values in captured and stored text with fixed placeholders
// ("[SECRET]", "[PHONE]", "[CARD ••••1234]", ...) and reports which kinds of value it
// replaced and how many replacements it made.
//
// A `MaskDetector` is one compiled ICU expression with a transform that looks at each
// match (and the whole text) and either declines or names the range to replace and its
// replacement. `MaskEngine::run` applies a list of detectors in order, each to the output
// of the ones before it, so an earlier detector's placeholder hides a value from the later
// ones. All positions are UTF-16 code units, as ICU counts them; the loop converts the
// text to UTF-16 once and back once.
//
// The built-in detectors are process-wide constants compiled once on first use
// (thread-safe); an accessor gives nullptr when its expression did not compile. The
// number, contact and code detectors live in number_detectors.cc, the secret and password
// detectors in secret_detectors.cc, the loop and the run order in mask_engine.cc.
//
// Masking with built-in detectors never fails. A detector built from a user's expression
// carries a per-match time limit; when that limit runs out (or ICU stops the match for
// any other reason) `run` throws `MaskError`, so that a text is never passed on as if the
// expression had found nothing in it.
#pragma once

#include <unicode/unistr.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icu_regex.h"
#include "platform/record.h"
#include "privacy/privacy_errors.h"

namespace tavrel::privacy {

using platform::RegexMatch;
using platform::UTF16Range;

// The kinds of masked value, in declaration order. The raw texts are the stored and JSON
// forms (the "masked_kinds" column of snapshots lists them).
enum class MaskKind { card, cvv, ssn, iban, secret, custom, phone, email, otp };
TAVREL_ENUM_TEXTS(MaskKind, "card", "cvv", "ssn", "iban", "secret", "custom", "phone", "email",
                  "otp");

inline constexpr std::array<MaskKind, 9> kAllMaskKinds = {
    MaskKind::card,   MaskKind::cvv,   MaskKind::ssn,   MaskKind::iban, MaskKind::secret,
    MaskKind::custom, MaskKind::phone, MaskKind::email, MaskKind::otp};

// "card", "cvv", ...
std::string_view rawValue(MaskKind kind);
// The kind of an exact raw text (case-sensitive); none for any other text.
std::optional<MaskKind> maskKindFromRaw(std::string_view raw);

// The outcome of masking one text.
struct MaskResult {
  std::string text;
  // Every kind that replaced at least one value.
  std::set<MaskKind> kinds;
  // Replacements made; each replaced value and each redacted terminal line counts one.
  int count = 0;

  bool operator==(const MaskResult&) const = default;
};

// A pattern defined by the user: every match of `regex` (ICU syntax, no options) is
// replaced by `replacement`, literally. `name` is the user's label.
struct CustomMaskPattern {
  std::string name;
  std::string regex;
  std::string replacement;

  bool operator==(const CustomMaskPattern&) const = default;
  static constexpr auto members() {
    using R = CustomMaskPattern;
    return Members{member("name", &R::name), member("regex", &R::regex),
                   member("replacement", &R::replacement)};
  }
};

// The version of the built-in rule set; part of the privacy gate's cache identity.
struct MaskRules {
  static constexpr int version = 4;
};

// The process-wide e-mail default: whether maskers built by callers that follow the
// process default mask e-mail addresses. Initially the user-defaults setting "maskEmail"
// (false when unset). Reads and writes take one process-wide lock.
struct MaskDefaults {
  static bool maskEmail();
  static void setMaskEmail(bool value);
};

// What a transform asks for: replace `range` of the text by `replacement`.
struct MaskReplacement {
  UTF16Range range;
  icu::UnicodeString replacement;
};

// Looks at one match in the whole text being masked; none leaves the match alone.
// Transforms hold no mutable state and may run on any thread.
using MaskTransform =
    std::function<std::optional<MaskReplacement>(const RegexMatch&, const icu::UnicodeString&)>;

// The text a detector's prefilter looks at, with an ASCII-folded copy made on first use
// and shared by every prefilter until the text changes.
class MaskSubject {
 public:
  explicit MaskSubject(const icu::UnicodeString& text) : text_(text) {}
  const icu::UnicodeString& text() const { return text_; }
  std::u16string_view units() const;
  // Whether the text holds one of `words` (case-sensitive).
  bool containsAny(std::initializer_list<std::u16string_view> words) const;
  // Whether a case-insensitive expression may find `word` (lower-case ASCII) in the text:
  // the word in any ASCII case, or any character whose case folding yields ASCII letters
  // (sharp s, long s, Kelvin sign, dotted capital I, Latin ligatures). False is exact.
  bool mayContainFolded(std::string_view word) const;

 private:
  const icu::UnicodeString& text_;
  mutable std::optional<std::string> folded_;
  mutable bool foldsToASCII_ = false;
};

// One detector.
struct MaskDetector {
  MaskKind kind;
  std::shared_ptr<const platform::Regex> regex;
  MaskTransform transform;
  // What names the detector in an error (a custom pattern's name); empty for built-ins.
  std::string label;
  // Limits of each match (set for expressions written by users).
  platform::MatchLimits limits;
  // A cheap test of the whole text that is false only when the detector cannot replace
  // anything in it (a required character or word is missing); the loop then skips the
  // scan. Empty: always scan.
  std::function<bool(const MaskSubject&)> mayMatch;
};

// The time limit of each match of a user's expression (custom patterns, title rules), in
// ICU match steps (about a millisecond each).
inline constexpr int32_t kUserExpressionTimeLimit = 200;

class MaskEngine {
 public:
  MaskEngine() = delete;

  // ---- The replacement loop (mask_engine.cc) ----

  // Applies `detectors` in order to `text`. For each detector: every match (leftmost,
  // non-overlapping) goes through the transform; replacements of length 0 are dropped;
  // the kept ones are applied back to front to one copy, so earlier ranges stay valid.
  // Throws MaskError only when a detector's match fails (see above).
  static MaskResult run(const std::vector<MaskDetector>& detectors, std::string_view text);
  // The same over UTF-16 text, in place; adds to `kinds` and returns the count.
  static int runUTF16(const std::vector<MaskDetector>& detectors, icu::UnicodeString& text,
                      std::set<MaskKind>& kinds);
  // `runUTF16` again on its own output until a pass replaces nothing, so that a value that a
  // placeholder uncovers (a key glued to a masked card, a one-word line after a placeholder
  // that reads like a request for a secret) is masked too, and the result is a fixed point.
  // At most `kMaxPasses` passes, which keeps a hostile text from costing more.
  static constexpr int kMaxPasses = 16;
  static int runUTF16UntilStable(const std::vector<MaskDetector>& detectors,
                                 icu::UnicodeString& text, std::set<MaskKind>& kinds);

  // The detector list in run order: the one-time code detector; the secret detectors
  // (with maskSecrets); the seven phone detectors; IBAN; card; CVV; SSN; e-mail (with
  // maskEmail); the custom detectors.
  static std::vector<MaskDetector> detectors(const std::vector<CustomMaskPattern>& customPatterns,
                                             bool maskSecrets, bool maskEmail);
  // One detector per pattern whose expression compiles (no options), in order; kind
  // custom, the replacement inserted literally over the whole match.
  static std::vector<MaskDetector> customDetectors(const std::vector<CustomMaskPattern>& patterns);

  // ---- Codes, phone numbers, bank and card numbers, e-mail (number_detectors.cc) ----

  static const MaskDetector* otpDetector();
  static const MaskDetector* phoneFormLabelDetector();
  static const MaskDetector* phoneDigitByDigitE164Detector();
  static const MaskDetector* phoneDigitByDigitNationalDetector();
  static const MaskDetector* phoneE164Detector();
  static const MaskDetector* phoneParenthesisedDetector();
  static const MaskDetector* phoneTrunkDetector();
  static const MaskDetector* phoneNANPDetector();
  // The seven phone detectors above, in that order (those that compiled).
  static const std::vector<MaskDetector>& phoneDetectors();
  static const MaskDetector* ibanDetector();
  static const MaskDetector* cardDetector();
  static const MaskDetector* cvvDetector();
  static const MaskDetector* ssnDetector();
  static const MaskDetector* emailDetector();
  // `(?:\bcase|#|\bid)[\s:#-]*$`, case-insensitive: a case or ticket marker ending a text.
  static const platform::Regex* caseIdMarkerPattern();

  // Validators. Digit rules count only the ASCII digits 0 to 9.
  static std::vector<int> asciiDigits(std::u16string_view text);
  static std::vector<int> asciiDigits(std::string_view utf8);
  // 13 to 19 digits passing the Luhn check.
  static bool isLuhnValid(const std::vector<int>& digits);
  // 15 to 34 characters, two letters, two digits, ISO 13616 mod-97 remainder 1.
  static bool isIBANValid(std::u16string_view text);
  // At least two digits stepping by +1 or -1 throughout.
  static bool isStepRun(const std::vector<int>& digits);
  // Some maximal run of exactly four ASCII digits beginning with 19 or 20.
  static bool containsYearGroup(std::u16string_view text);
  // Three pieces split at "-" of 3, 2 and 4 characters, all digits or "-".
  static bool isSSNShaped(std::u16string_view text);
  // Whether the number matched at `range` must stay (case ids, URL paths and queries,
  // status ids).
  static bool isCardContextExcluded(UTF16Range range, const icu::UnicodeString& text);
  // Whether `position` follows an http(s) URL path run.
  static bool isInsideURLPath(int32_t position, const icu::UnicodeString& text);
  // Whether `position` lies in the query of an http(s) URL.
  static bool isInsideURLQuery(int32_t position, const icu::UnicodeString& text);

  // ---- Secrets and passwords (secret_detectors.cc) ----

  // The 17 token expressions, in order.
  static const std::vector<std::string>& secretPatterns();
  // Every secret detector in run order: the token patterns that compiled, then the
  // named detectors below, then the two password markers.
  static const std::vector<MaskDetector>& secretDetectors();
  static const MaskDetector* bearerDetector();
  static const MaskDetector* envPairDetector();
  static const MaskDetector* passwordCommandDetector();
  static const MaskDetector* passwordPositionalCommandDetector();
  static const MaskDetector* passwordBareValueDetector();
  static const MaskDetector* passwordLabelDetector();
  static const MaskDetector* passwordWhitespaceDetector();
  static const MaskDetector* passwordNextLineValueDetector();
  static const MaskDetector* secretAskPromptDetector();
  static const MaskDetector* bracketedPasswordDetector();
  static const MaskDetector* oneTimeTokenQueryDetector();
  static const MaskDetector* oneTimeTokenLabelDetector();
  static const std::vector<MaskDetector>& passwordMarkerDetectors();

  // The word sets (lower case) and the code-value prefixes.
  static const std::set<std::u16string>& accountContextWords();
  static const std::set<std::u16string>& passwordStatusWords();
  static const std::set<std::u16string>& envSecretTokens();
  static const std::set<std::u16string>& passwordFillerWords();
  static const std::vector<std::u16string>& codeValuePrefixes();

  // True when the value holds an ASCII digit or is at least 12 bytes long in UTF-8.
  static bool oneTimeTokenLooksOpaque(std::u16string_view value);
};

}  // namespace tavrel::privacy
