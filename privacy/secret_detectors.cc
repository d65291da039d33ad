// The secret and password detectors: vendor keys and tokens, private-key blocks, bearer
// credentials, secret-looking configuration values, passwords typed into commands and
// forms, and one-time links and tokens. Every detector has kind secret and puts
// "[SECRET]" over the value, never over the label in front of it.
//
// The vendor keys and tokens are one table (`tokenExpressions`): each row an expression whose
// whole match is the secret, with the literal texts it needs; every other detector is built
// with its own transform and its prefilter in one place.
//
// Two shared rules keep the detectors from masking twice or masking code:
// - the placeholder rule: a value that begins with "REDACTED", or begins with "[" and holds
//   a "]", is already masked and stays;
// - the password value rules: a password holds a letter or a number, holds no "(" or "[",
//   begins with no code-value prefix, and is not a status word ("updated", ...).
#include <algorithm>

#include "privacy/mask_engine.h"
#include "privacy/text_util.h"

namespace tavrel::privacy {

using detail::startsWith;
using detail::units;

namespace {

using platform::Regex;
using platform::RegexFlags::caseInsensitive;
using platform::RegexFlags::multiline;

const char16_t* const kSecret = u"[SECRET]";

std::u16string_view sliceSecretDetectors(const icu::UnicodeString& text, UTF16Range r) {
  return units(text).substr(static_cast<size_t>(r.location), static_cast<size_t>(r.length));
}

bool isPlaceholder(std::u16string_view v) {
  if (startsWith(v, u"REDACTED")) return true;
  return startsWith(v, u"[") && detail::contains(v, u"]");
}

// Whether `v` holds one of the built-in placeholders or the URL redaction's mark.
bool holdsBuiltinPlaceholder(std::u16string_view v) {
  for (std::u16string_view p : {u"[SECRET]", u"[OTP]", u"[PHONE]", u"[CVV]", u"[SSN]", u"[EMAIL]",
                                u"[CARD ", u"[IBAN ", u"REDACTED"}) {
    if (detail::contains(v, p)) return true;
  }
  return false;
}

bool beginsWithCodePrefix(std::u16string_view v) {
  for (const std::u16string& p : MaskEngine::codeValuePrefixes()) {
    if (startsWith(v, p)) return true;
  }
  return false;
}

bool passesPasswordValueRules(std::u16string_view v) {
  if (!detail::anyCodePoint(v, detail::isLetterOrNumber)) return false;
  if (detail::contains(v, u"(") || detail::contains(v, u"[")) return false;
  if (beginsWithCodePrefix(v)) return false;
  return MaskEngine::passwordStatusWords().count(detail::lower(v)) == 0;
}

MaskReplacement secretOver(UTF16Range r) { return MaskReplacement{r, icu::UnicodeString(kSecret)}; }

// A secret detector, with the prefilter `mayMatch` (a word or character its expression needs;
// empty: always scan); none when the expression does not compile.
std::optional<MaskDetector> makeSecretDetectors(const std::string& pattern, uint32_t flags,
                                                MaskTransform transform,
                                                std::function<bool(const MaskSubject&)> mayMatch) {
  auto regex = Regex::tryCompile(pattern, flags);
  if (!regex) return std::nullopt;
  MaskDetector detector{MaskKind::secret, std::move(regex), std::move(transform), "", {}, {}};
  detector.mayMatch = std::move(mayMatch);
  return detector;
}

// "[SECRET]" over group 1 unless the placeholder rule applies or `accept` declines.
template <typename Accept>
MaskTransform groupOne(Accept accept) {
  return
      [accept](const RegexMatch& m, const icu::UnicodeString& s) -> std::optional<MaskReplacement> {
        UTF16Range r = m.group(1);
        if (!r.found()) return std::nullopt;
        std::u16string_view v = sliceSecretDetectors(s, r);
        if (isPlaceholder(v) || !accept(v, s)) return std::nullopt;
        return secretOver(r);
      };
}

const auto kAlways = [](std::u16string_view, const icu::UnicodeString&) { return true; };
const auto kOpaque = [](std::u16string_view v, const icu::UnicodeString&) {
  return MaskEngine::oneTimeTokenLooksOpaque(v);
};

// Whether `s` holds `word` (lower-case ASCII letters) in any ASCII case.
bool containsIgnoringASCIICase(std::u16string_view s, std::u16string_view word) {
  if (word.empty()) return true;
  for (size_t i = 0; i + word.size() <= s.size(); ++i) {
    size_t j = 0;
    while (j < word.size()) {
      char16_t c = s[i + j];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      if (c != word[j]) break;
      ++j;
    }
    if (j == word.size()) return true;
  }
  return false;
}

// A prefilter: the text holds one of `words` (case-sensitive).
std::function<bool(const MaskSubject&)> containsAnyOf(std::vector<std::u16string> words) {
  return [words = std::move(words)](const MaskSubject& s) {
    std::u16string_view v = s.units();
    for (const std::u16string& w : words) {
      if (v.find(w) != std::u16string_view::npos) return true;
    }
    return false;
  };
}

// A prefilter for case-insensitive expressions: the text holds one of the ASCII `words`
// in any case, or (when `cyrillic`) any Cyrillic letter at all, since a Cyrillic
// alternative may match in any case.
std::function<bool(const MaskSubject&)> foldedAnyOf(std::vector<std::string> words,
                                                    bool cyrillic = false) {
  return [words = std::move(words), cyrillic](const MaskSubject& s) {
    for (const std::string& w : words) {
      if (s.mayContainFolded(w)) return true;
    }
    if (cyrillic) {
      for (char16_t c : s.units()) {
        if (c >= 0x0400 && c <= 0x04FF) return true;
      }
    }
    return false;
  };
}

std::string escapeRegex(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view(R"re(\^$.|?*+()[]{}-/)re").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// One token expression of the catalogue: the expression, whose whole match is the secret,
// and the literal texts of which a text must hold one (case-sensitive) for it to match, so
// that texts that cannot hold the token are skipped.
struct TokenExpression {
  std::string pattern;
  std::vector<std::u16string> literals;
};

// A vendor's token: its prefix, then at least `minimum` token characters.
TokenExpression vendorToken(std::string_view prefix, int minimum) {
  return {"\\b" + escapeRegex(prefix) + "[A-Za-z0-9_-]{" + std::to_string(minimum) + ",}",
          {std::u16string(prefix.begin(), prefix.end())}};
}

// The token expressions, in the order they run.
const std::vector<TokenExpression>& tokenExpressions() {
  static const auto* rows = new std::vector<TokenExpression>{
      {R"re(-----BEGIN(?: [A-Z0-9]+)* PRIVATE KEY-----[\s\S]*?-----END(?: [A-Z0-9]+)* PRIVATE KEY-----)re",
       {u"PRIVATE KEY-----"}},
      {R"re(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{4,})re", {u"eyJ"}},
      {R"re(\bsk-(?:proj-|ant-)?[A-Za-z0-9_-]{20,})re", {u"sk-"}},
      {R"re(\bAKIA[A-Z0-9]{16}(?![A-Za-z0-9]))re", {u"AKIA"}},
      {R"re(\bgh[pousr]_[A-Za-z0-9]{20,})re", {u"gh"}},
      {R"re(\bgithub_pat_[A-Za-z0-9_]{20,})re", {u"github_pat_"}},
      {R"re(\bxox[bpa]-[A-Za-z0-9-]{10,})re", {u"xox"}},
      {R"re(\bAIza[0-9A-Za-z_-]{35}(?![0-9A-Za-z_-]))re", {u"AIza"}},
      {R"re(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{10,})re", {u"_live_", u"_test_"}},
      {R"re(\bwhsec_[A-Za-z0-9]{10,})re", {u"whsec_"}},
      {R"re(\b[0-9]{8,10}:[A-Za-z0-9_-]{35}(?![A-Za-z0-9_-]))re", {u":"}},
      vendorToken("npm_", 20),     // npm access tokens
      vendorToken("gsk_", 20),     // Groq API keys
      vendorToken("ops_", 20),     // 1Password service-account tokens
      vendorToken("sbp_", 40),     // Supabase personal access tokens
      vendorToken("secret_", 43),  // Notion integration secrets
      vendorToken("GOCSPX-", 1),   // Google OAuth client secrets
  };
  return *rows;
}

struct Secrets {
  std::vector<std::string> patterns;
  std::optional<MaskDetector> bearer, envPair, passwordCommand, passwordPositionalCommand,
      passwordBareValue, passwordLabel, passwordWhitespace, passwordNextLineValue, secretAskPrompt,
      bracketedPassword, oneTimeTokenQuery, oneTimeTokenLabel;
  std::vector<MaskDetector> markers;
  std::vector<MaskDetector> all;
};

const Secrets& secrets() {
  static const Secrets* built = [] {
    auto* b = new Secrets();
    for (const TokenExpression& row : tokenExpressions()) {
      b->patterns.push_back(row.pattern);
      auto d = makeSecretDetectors(
          row.pattern, 0,
          [](const RegexMatch& m, const icu::UnicodeString&) -> std::optional<MaskReplacement> {
            return secretOver(m.range());
          },
          containsAnyOf(row.literals));
      if (d) b->all.push_back(std::move(*d));
    }

    b->bearer = makeSecretDetectors(
        R"re(\bBearer\s+([A-Za-z0-9._~+/=-]{16,}))re", caseInsensitive,
        [](const RegexMatch& m, const icu::UnicodeString&) -> std::optional<MaskReplacement> {
          if (!m.group(1).found()) return std::nullopt;
          return secretOver(m.group(1));
        },
        foldedAnyOf({"bearer"}));

    b->envPair = makeSecretDetectors(
        // The blanks around the separator stay on the name's line: a YAML parent key
        // ("environment:") must not take the next line's key as its value.
        R"re((?<![A-Za-z0-9_.\-/])(?:export\s+)?([A-Za-z_][A-Za-z0-9_]{1,63})"?[^\S\r\n]*[=:][^\S\r\n]*["'`]?([^\s"'`#,;&?]{4,}))re",
        0,
        [](const RegexMatch& m, const icu::UnicodeString& s) -> std::optional<MaskReplacement> {
          UTF16Range nameR = m.group(1), valueR = m.group(2);
          if (!nameR.found() || !valueR.found()) return std::nullopt;
          // The name must hold a secret word between its underscores.
          std::u16string name = detail::lower(sliceSecretDetectors(s, nameR));
          bool secretName = false;
          size_t start = 0;
          for (size_t i = 0; i <= name.size(); ++i) {
            if (i == name.size() || name[i] == u'_') {
              if (i > start && MaskEngine::envSecretTokens().count(name.substr(start, i - start)))
                secretName = true;
              start = i + 1;
            }
          }
          if (!secretName) return std::nullopt;
          std::u16string_view value = sliceSecretDetectors(s, valueR);
          if (beginsWithCodePrefix(value) || startsWith(value, u"[") ||
              startsWith(value, u"REDACTED"))
            return std::nullopt;
          char16_t first = value.front();
          if ((first == u'_' || (first >= u'a' && first <= u'z')) &&
              value.find_first_of(u".([") != std::u16string_view::npos)
            return std::nullopt;
          std::u16string_view separator = units(s).substr(
              static_cast<size_t>(nameR.end()), static_cast<size_t>(valueR.location - nameR.end()));
          bool quoted = !separator.empty() && std::u16string_view(u"\"'`").find(separator.back()) !=
                                                  std::u16string_view::npos;
          bool marked = value.find_first_of(u"0123456789+-/=") != std::u16string_view::npos;
          size_t bytes = detail::utf8Length(value);
          bool replace = separator.find(u'=') != std::u16string_view::npos
                             ? (marked || quoted || bytes >= 12)
                             : (marked || bytes >= 16);
          if (!replace) return std::nullopt;
          return secretOver(valueR);
        },
        // The name must hold a secret word, so the text must hold one of these pieces.
        foldedAnyOf(
            {"key", "token", "secret", "pass", "pwd", "credential", "auth", "dsn", "privkey"}));

    b->passwordCommand = makeSecretDetectors(R"re(\bdscl\s+\S+\s+-passwd\s+\S+\s+(\S+))re", 0,
                                             groupOne(kAlways), containsAnyOf({u"dscl"}));
    b->passwordPositionalCommand =
        makeSecretDetectors(R"re(\bpasswd\s+(?!-)\S+\s+(\S+)$)re", multiline, groupOne(kAlways),
                            containsAnyOf({u"passwd"}));
    b->passwordBareValue = makeSecretDetectors(R"re(\bpasswd\s+(?!-)(\S+)$)re", multiline,
                                               groupOne(kAlways), containsAnyOf({u"passwd"}));
    b->passwordLabel =
        makeSecretDetectors(R"re(\b(?:password|passwd|пароль)\b\s*[:=]\s*(\S+))re", caseInsensitive,
                            groupOne([](std::u16string_view v, const icu::UnicodeString&) {
                              return passesPasswordValueRules(v);
                            }),
                            foldedAnyOf({"passw"}, true));

    b->passwordWhitespace = makeSecretDetectors(
        R"re((?<!-)\b(?:password|passwd|пароль)\b[\p{Zs}\t]+(\S+)(?:[\p{Zs}\t]+(\S+))?(?:[\p{Zs}\t]+(\S+))?)re",
        caseInsensitive,
        [](const RegexMatch& m, const icu::UnicodeString& s) -> std::optional<MaskReplacement> {
          std::vector<UTF16Range> candidates;
          for (size_t g = 1; g <= 3; ++g) {
            if (m.group(g).found()) candidates.push_back(m.group(g));
          }
          if (candidates.empty()) return std::nullopt;
          if (startsWith(sliceSecretDetectors(s, candidates[0]), u"-")) return std::nullopt;
          for (const UTF16Range& c : candidates) {
            if (isPlaceholder(sliceSecretDetectors(s, c))) return std::nullopt;
          }
          UTF16Range chosen = candidates[0];
          for (const UTF16Range& c : candidates) {
            std::u16string_view v = sliceSecretDetectors(s, c);
            // Trim punctuation and symbols (by code point) from both ends.
            size_t b = 0, e = v.size();
            while (b < e) {
              UChar32 ch;
              size_t i = b;
              U16_NEXT(v.data(), i, e, ch);
              if (!detail::isPunctOrSymbol(ch)) break;
              b = i;
            }
            while (e > b) {
              UChar32 ch;
              size_t i = e;
              U16_PREV(v.data(), b, i, ch);
              if (!detail::isPunctOrSymbol(ch)) break;
              e = i;
            }
            if (b == e ||
                MaskEngine::passwordFillerWords().count(detail::lower(v.substr(b, e - b))) == 0) {
              chosen = c;
              break;
            }
          }
          if (!passesPasswordValueRules(sliceSecretDetectors(s, chosen))) return std::nullopt;
          return secretOver(chosen);
        },
        foldedAnyOf({"passw"}, true));

    b->passwordNextLineValue = makeSecretDetectors(
        R"re(\b(?:password|passwd|пароль)\b[^\n0-9]*\n[^\S\n]*(\S+)(?:[^\S\n]+(\S+))?(?:[^\S\n]+(\S+))?)re",
        caseInsensitive,
        [](const RegexMatch& m, const icu::UnicodeString& s) -> std::optional<MaskReplacement> {
          // When the label's line or the value line already holds a placeholder, the
          // password was masked there: taking the next word with a number would mask one
          // more value on every pass (a time, a count, the next line's URL).
          UTF16Range gap{m.range().location, m.group(1).location - m.range().location};
          if (holdsBuiltinPlaceholder(sliceSecretDetectors(s, gap))) return std::nullopt;
          for (size_t g = 1; g <= 3; ++g) {
            if (m.group(g).found() && isPlaceholder(sliceSecretDetectors(s, m.group(g))))
              return std::nullopt;
          }
          for (size_t g = 1; g <= 3; ++g) {
            UTF16Range r = m.group(g);
            if (!r.found()) continue;
            if (!detail::anyCodePoint(sliceSecretDetectors(s, r), detail::isNumber)) continue;
            return secretOver(r);
          }
          return std::nullopt;
        },
        foldedAnyOf({"passw"}, true));

    b->secretAskPrompt = makeSecretDetectors(
        R"re(\b(?:enter|type|paste|provide|send|share|give|what(?:'s| is)|введите|введи|укажите|пришлите|пришли|скажите)\b[^\n]{0,60}?\b(?:password|passphrase|passcode|secret|token|credential|credentials|пароль|секрет|токен)\b[^\n]{0,40}\n[^\S\n]*(?:[>$❯#][^\S\n]*)?(\S+)[^\S\n]*$)re",
        caseInsensitive | multiline, groupOne(kOpaque),
        [](const MaskSubject& s) { return s.containsAny({u"\n"}); });

    b->bracketedPassword = makeSecretDetectors(
        R"re(\b[A-Za-z][A-Za-z]*(?:\s[A-Za-z][A-Za-z]*){0,3}\s\(([^()\s][^()]*?)\)(?=\s|$|[.,;:—-]))re",
        0, groupOne([](std::u16string_view, const icu::UnicodeString& s) {
          // "The lower-cased text holds an account word" without lower-casing the text per
          // match: only ASCII letters can form these words, and the lower case of every
          // other character is either not ASCII or (dotted capital I) an "i" followed by a
          // combining dot, which cannot end any of them.
          for (const std::u16string& w : MaskEngine::accountContextWords()) {
            if (containsIgnoringASCIICase(units(s), w)) return true;
          }
          return false;
        }),
        // A value in parentheses counts only in a text that mentions an account.
        [](const MaskSubject& s) {
          if (!s.containsAny({u"("})) return false;
          for (std::string_view w : {"account", "profile", "seat", "login", "credential"}) {
            if (s.mayContainFolded(w)) return true;
          }
          return false;
        });

    b->oneTimeTokenQuery = makeSecretDetectors(
        R"re((?<![A-Za-z0-9])(?:token|code|otp|reset|verify|invite)=([A-Za-z0-9_%=-]{4,})(?=[&#\s]|$))re",
        caseInsensitive, groupOne(kOpaque),
        foldedAnyOf({"token=", "code=", "otp=", "reset=", "verify=", "invite="}));
    b->oneTimeTokenLabel = makeSecretDetectors(
        R"re((?<![A-Za-z0-9])(?:one-time\s+)?(?:token|code|otp|reset|verify|invite)\s*:\s*([A-Za-z0-9_-]{4,})(?=[\s·—\-|]|$))re",
        caseInsensitive, groupOne(kOpaque),
        foldedAnyOf({"token", "code", "otp", "reset", "verify", "invite"}));

    MaskTransform firstQuoted = [](const RegexMatch& m,
                                   const icu::UnicodeString& s) -> std::optional<MaskReplacement> {
      for (size_t g = 1; g <= 3; ++g) {
        UTF16Range r = m.group(g);
        if (!r.found()) continue;
        if (isPlaceholder(sliceSecretDetectors(s, r))) return std::nullopt;
        return secretOver(r);
      }
      return std::nullopt;
    };
    for (const char* p : {R"re(\bsshpass\s+-p\s+(?:'([^']*)'|"([^"]*)"|(\S+)))re",
                          R"re(\bsend\s+(?:'([^']*)'|"([^"]*)"))re"}) {
      if (auto d = makeSecretDetectors(p, caseInsensitive, firstQuoted,
                                       foldedAnyOf({"sshpass", "send"})))
        b->markers.push_back(std::move(*d));
    }

    for (auto* d : {&b->bearer, &b->envPair, &b->passwordCommand, &b->passwordPositionalCommand,
                    &b->passwordBareValue, &b->passwordLabel, &b->passwordWhitespace,
                    &b->passwordNextLineValue, &b->secretAskPrompt, &b->bracketedPassword,
                    &b->oneTimeTokenQuery, &b->oneTimeTokenLabel}) {
      if (*d) b->all.push_back(**d);
    }
    b->all.insert(b->all.end(), b->markers.begin(), b->markers.end());
    return b;
  }();
  return *built;
}

const MaskDetector* ptrSecretDetectors(const std::optional<MaskDetector>& d) {
  return d ? &*d : nullptr;
}

std::set<std::u16string> wordSet(std::initializer_list<const char16_t*> words) {
  std::set<std::u16string> out;
  for (const char16_t* w : words) out.insert(w);
  return out;
}

}  // namespace

const std::vector<std::string>& MaskEngine::secretPatterns() { return secrets().patterns; }
const std::vector<MaskDetector>& MaskEngine::secretDetectors() { return secrets().all; }
const MaskDetector* MaskEngine::bearerDetector() { return ptrSecretDetectors(secrets().bearer); }
const MaskDetector* MaskEngine::envPairDetector() { return ptrSecretDetectors(secrets().envPair); }
const MaskDetector* MaskEngine::passwordCommandDetector() {
  return ptrSecretDetectors(secrets().passwordCommand);
}
const MaskDetector* MaskEngine::passwordPositionalCommandDetector() {
  return ptrSecretDetectors(secrets().passwordPositionalCommand);
}
const MaskDetector* MaskEngine::passwordBareValueDetector() {
  return ptrSecretDetectors(secrets().passwordBareValue);
}
const MaskDetector* MaskEngine::passwordLabelDetector() {
  return ptrSecretDetectors(secrets().passwordLabel);
}
const MaskDetector* MaskEngine::passwordWhitespaceDetector() {
  return ptrSecretDetectors(secrets().passwordWhitespace);
}
const MaskDetector* MaskEngine::passwordNextLineValueDetector() {
  return ptrSecretDetectors(secrets().passwordNextLineValue);
}
const MaskDetector* MaskEngine::secretAskPromptDetector() {
  return ptrSecretDetectors(secrets().secretAskPrompt);
}
const MaskDetector* MaskEngine::bracketedPasswordDetector() {
  return ptrSecretDetectors(secrets().bracketedPassword);
}
const MaskDetector* MaskEngine::oneTimeTokenQueryDetector() {
  return ptrSecretDetectors(secrets().oneTimeTokenQuery);
}
const MaskDetector* MaskEngine::oneTimeTokenLabelDetector() {
  return ptrSecretDetectors(secrets().oneTimeTokenLabel);
}
const std::vector<MaskDetector>& MaskEngine::passwordMarkerDetectors() { return secrets().markers; }

const std::set<std::u16string>& MaskEngine::accountContextWords() {
  static const auto* s = new std::set<std::u16string>(
      wordSet({u"account", u"profile", u"seat", u"login", u"credential"}));
  return *s;
}

const std::set<std::u16string>& MaskEngine::passwordStatusWords() {
  static const auto* s = new std::set<std::u16string>(
      wordSet({u"password", u"passwd", u"authentication", u"updated", u"changed", u"failure"}));
  return *s;
}

const std::set<std::u16string>& MaskEngine::envSecretTokens() {
  static const auto* s = new std::set<std::u16string>(
      wordSet({u"key", u"apikey", u"token", u"secret", u"password", u"passwd", u"pass", u"pwd",
               u"credential", u"credentials", u"auth", u"dsn", u"passphrase", u"privkey"}));
  return *s;
}

const std::set<std::u16string>& MaskEngine::passwordFillerWords() {
  static const auto* s = new std::set<std::u16string>(wordSet({
      u"a",           u"an",       u"the",    u"is",      u"are",       u"was",     u"be",
      u"will",        u"would",    u"should", u"must",    u"can",       u"could",   u"to",
      u"for",         u"of",       u"on",     u"in",      u"at",        u"as",      u"and",
      u"or",          u"now",      u"then",   u"here",    u"this",      u"that",    u"it",
      u"my",          u"your",     u"our",    u"its",     u"their",     u"new",     u"use",
      u"using",       u"set",      u"put",    u"make",    u"please",    u"just",    u"still",
      u"also",        u"with",     u"into",   u"и",       u"а",         u"же",      u"уже",
      u"на",          u"для",      u"от",     u"это",     u"вот",       u"теперь",  u"сейчас",
      u"будет",       u"новый",    u"новая",  u"новое",   u"поставить", u"ставить", u"поменять",
      u"сменить",     u"изменить", u"задать", u"сделать", u"введи",     u"введите", u"используй",
      u"используйте", u"пусть",    u"мой",    u"твой",    u"ваш",
  }));
  return *s;
}

const std::vector<std::u16string>& MaskEngine::codeValuePrefixes() {
  static const auto* v = new std::vector<std::u16string>{
      u"$",      u"{",    u"<",    u"os.", u"process.", u"env.",  u"ENV[",
      u"getenv", u"None", u"null", u"nil", u"true",     u"false", u"["};
  return *v;
}

bool MaskEngine::oneTimeTokenLooksOpaque(std::u16string_view value) {
  if (value.find_first_of(u"0123456789") != std::u16string_view::npos) return true;
  return detail::utf8Length(value) >= 12;
}

}  // namespace tavrel::privacy
