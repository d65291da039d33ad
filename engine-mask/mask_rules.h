// The catalogue of what the engine's mask recognises as a secret or as personal data.
//
// Every pattern is a Python 3.12 `re` pattern run by PyRegex: `\d`, `\w`, `\s` and `\b` are
// Unicode-aware and ignore-case is Python's Unicode case-insensitive matching. Each table is
// built once per process, on first use, and only read afterwards, so any thread may use it.
//
//   const MaskOracle::Patterns& p = MaskOracle::patterns();
//   p.RE_CARD.finditer(input);
//   MaskOracle::words().PW_WORDS.count("pwd");
//
// The vendor prefixes of RE_KEYS are the ones each vendor publishes for the token kind:
//   sk- (OpenAI-style AI keys), sk_/pk_/rk_/ek_ with live|test (Stripe), whsec_ (Stripe
//   webhooks), ghp_/gho_/ghu_/ghs_/ghr_ (GitHub), github_pat_ (GitHub fine-grained), glpat-
//   (GitLab), xoxa-/xoxb-/xoxe-/xoxo-/xoxp-/xoxr-/xoxs- (Slack), xapp-N- (Slack app-level),
//   hooks.slack.com (Slack webhooks), discord.com / discordapp.com with ptb. or canary.
//   (Discord webhooks), <digits>:AA (Telegram bots), secret_/ntn_ (Notion), lin_api_ /
//   lin_oauth_ (Linear), sb_secret_/sb_publishable_ (Supabase), AC/SK (Twilio), SG. (SendGrid),
//   re_ (Resend), hf_ (Hugging Face), npm_ (npm), pypi- (PyPI), shpat_/shpca_/shppa_/shpss_
//   (Shopify), GOCSPX- (Google OAuth client secrets), ya29. (Google OAuth access tokens), AIza
//   (Google API keys), AKIA/ASIA (AWS), AGE-SECRET-KEY-1 (age).
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine-core/py_regex.h"

namespace tavrel::engine {

namespace MaskOracle {

// Match spans, (start, end) in code points, in re.finditer's order.
using Spans = std::vector<std::pair<int64_t, int64_t>>;

// One vendor key rule: its placeholder kind ("key", "webhook" or "jwt"), its pattern and,
// for a pattern that backtracks over a long run of its own characters (each start inside
// the run scanning to the run's end), the same matches found in one pass over the text.
// The two must change together; a test holds them equal.
struct KeyRule {
  std::string kind;
  PyRegex pattern;
  Spans (*scan)(std::u32string_view text) = nullptr;
};

// The named patterns, in the order the mask pass applies them, then those used by the tests
// of the rules and by other parts of the mask.
struct Patterns {
  PyRegex RE_PEM, RE_DATA_URI, RE_WORDRUN;
  std::vector<KeyRule> RE_KEYS;  // 30 rules, in order
  PyRegex RE_URL_CRED, RE_URL_PARAM, RE_AUTH_HEADER, RE_BEARER, RE_KV, RE_KV_HINT, RE_CRED_LABEL,
      RE_CRED_STRONG_END, RE_B64_LINE, RE_SECRET_40, RE_HEX_RUN, RE_B64, RE_RANDOM, RE_IBAN,
      RE_CARD, RE_OTP1, RE_OTP2, RE_PHONE;
  PyRegex RE_LONG_RUN, RE_ANY_DIGIT, RE_PLACEHOLDER, RE_DOTTED, RE_SLUG, RE_NAME_WORDS, RE_VERSION,
      RE_TIMEISH, RE_DATEISH, RE_UUID_SHAPE, RE_WORDY, RE_SECRET_LABEL, RE_PLAIN_CODE_LABEL,
      RE_DIGITS_ONLY, RE_EMAIL, RE_LONG_DIGITS, RE_WS, PRIVATE_TITLE, PRIVATE_MARK;
  // The short forms use the same patterns as scrub under their own names.
  const PyRegex& EPISODES_EMAIL() const { return RE_EMAIL; }
  const PyRegex& EPISODES_DIGITS() const { return RE_LONG_DIGITS; }
};

using WordSet = std::unordered_set<std::string>;

// Word sets, compared exactly. PW_WORDS, SECRET_WORDS, KEY_NOT and PLACEHOLDER are asked about
// a lower-cased word; ID_KEYS and PRIVATE_MARK_KINDS about the text unchanged.
struct Words {
  WordSet PW_WORDS, SECRET_WORDS, KEY_NOT, PLACEHOLDER, ID_KEYS, PRIVATE_MARK_KINDS;
};

// The 24 characters of credential punctuation, as one text.
inline constexpr std::u32string_view CRED_PUNCT =
    U".,;:!?()[]{}\"'\u00ab\u00bb\u201c\u201d\u2018\u2019*`_~";

const Patterns& patterns();
const Words& words();

}  // namespace MaskOracle

// The small auxiliary patterns of the rules (default flags).
namespace MaskInline {
struct Patterns {
  PyRegex digit, lower, upper, alpha, letter, nonDigit, ws, token, identifier, special, lowerRun,
      slugSep, slugPart, plusDigits, digitRun, phoneSep;
};
const Patterns& patterns();
}  // namespace MaskInline

// Literal texts of the rules.
namespace Lit {
inline constexpr std::u32string_view masked = U"[masked:";
inline constexpr std::u32string_view maskedPassword = U"[masked:password]";
inline constexpr std::u32string_view scheme = U"://";
inline constexpr std::u32string_view at = U"@";
inline constexpr std::u32string_view dot = U".";
inline constexpr std::u32string_view space = U" ";
inline constexpr std::u32string_view plus = U"+";
inline constexpr std::u32string_view onePassword = U"1password";
// In order: a credential token starting with one of these is never a password.
inline constexpr std::u32string_view credTokenHeads[] = {U"[masked:", U"http", U"/", U"~",
                                                         U"#",        U"@",    U"./"};
inline constexpr std::u32string_view pathHeads[] = {U"/", U"~", U"./"};
}  // namespace Lit

// The literal needles of the mask pass's pre-scans.
namespace Needle {
inline constexpr std::u32string_view pem = U"-----BEGIN ";
inline constexpr std::u32string_view base64 = U"base64,";
inline constexpr std::u32string_view scheme = U"://";
inline constexpr std::u32string_view equals = U"=";
inline constexpr std::u32string_view colon = U":";
// Matched against Python's lower() of the text.
inline constexpr std::string_view authorization = "authorization";
inline constexpr std::string_view cookie = "cookie";
inline constexpr std::string_view bearer = "bearer";
}  // namespace Needle

// The BIP-39 English word list (2048 words), as one text of words separated by line feeds,
// and as a set.
namespace MaskSeed {
std::string_view text();
const MaskOracle::WordSet& words();
}  // namespace MaskSeed

}  // namespace tavrel::engine
