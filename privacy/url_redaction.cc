#include "privacy/url_redaction.h"

#include <algorithm>

#include "platform/icu_regex.h"
#include "platform/text.h"
#include "platform/url_components.h"
#include "privacy/text_util.h"

namespace tavrel::privacy {

using detail::units;
using detail::ustr;
using platform::Regex;
using platform::URLComponents;
using platform::URLQueryItem;
using platform::URLReading;

namespace {

std::string trim(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespacesAndNewlines);
}

struct ExpressionsUrlRedaction {
  std::shared_ptr<const Regex> clockLine, userInfo, parameter, encodedParameter, embeddedURL,
      schemelessURL;
};

const ExpressionsUrlRedaction& expressionsUrlRedaction() {
  static const ExpressionsUrlRedaction* e = [] {
    auto* e = new ExpressionsUrlRedaction();
    using platform::RegexFlags::caseInsensitive;
    e->clockLine = Regex::tryCompile(
        std::string(R"re(^(?:)re") + R"re(\d{1,2}:\d{2}(?::\d{2})?(?:\s*[ap]\.?m\.?)?)re" +
            R"re(|just now)re" +
            R"re(|(?:a|an|\d+)\s*(?:second|sec|minute|min|hour|hr|day|week|month|year)s?\s+ago)re" +
            R"re(|(?:yesterday|today)(?:\s+at\s+\d{1,2}:\d{2}(?::\d{2})?(?:\s*[ap]\.?m\.?)?)?)re" +
            R"re()$)re",
        caseInsensitive);
    e->userInfo =
        Regex::tryCompile(R"re(^\s*[a-z][a-z0-9+.\-]{1,24}://([^/?#\s]+)@)re", caseInsensitive);
    e->parameter =
        Regex::tryCompile(R"re(([?&#])((?:[A-Za-z0-9_.\-]|%[0-9A-Fa-f]{2}){1,64})=([^&#\s]*))re");
    e->encodedParameter = Regex::tryCompile(
        R"re((?:%3F|%26|%23)((?:[A-Za-z0-9_.\-]|%[0-9A-Fa-f]{2}){1,64}?)%3D((?:(?!%26|%23)[^&#\s])*))re",
        caseInsensitive);
    e->embeddedURL = Regex::tryCompile(
        R"re(\b[a-z][a-z0-9+.\-]{1,24}://[^\s<>"'`\\]*[^\s<>"'`\\.,;:!?)\]}])re", caseInsensitive);
    e->schemelessURL = Regex::tryCompile(
        std::string(R"re((?<![A-Za-z0-9._%+\-/@:]))re") +
        R"re((?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,24})re" +
        R"re([/?#][^\s<>"'`\\]*[^\s<>"'`\\.,;:!?)\]}])re");
    return e;
  }();
  return *e;
}

// Built-in expressions run without a time limit; a failure inside ICU is then an error
// of the library itself, and the match list it would give is treated as empty only for
// the finding of URL candidates, never for deciding a value is safe.
std::vector<RegexMatch> findAll(const std::shared_ptr<const Regex>& re,
                                const icu::UnicodeString& s) {
  if (!re) return {};
  return re->findAll(s);
}

// Replaces the sensitive values of `re`'s matches by "REDACTED"; whether it changed any.
bool redactParameters(const std::shared_ptr<const Regex>& re, size_t nameGroup, size_t valueGroup,
                      icu::UnicodeString& text) {
  std::vector<UTF16Range> ranges;
  for (const RegexMatch& m : findAll(re, text)) {
    UTF16Range name = m.group(nameGroup), value = m.group(valueGroup);
    if (!name.found() || !value.found() || value.length == 0) continue;
    std::optional<std::string> decoded =
        platform::percentDecodedUTF8(platform::toUTF8(m.text(text, nameGroup)));
    if (!decoded) continue;
    if (!URLRedaction::sensitiveKeys().count(
            detail::u16(detail::lower(platform::toUTF16(*decoded)))))
      continue;
    if (m.text(text, valueGroup) == icu::UnicodeString(u"REDACTED")) continue;
    ranges.push_back(value);
  }
  if (ranges.empty()) return false;
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    text.replace(it->location, it->length, icu::UnicodeString(u"REDACTED"));
  }
  return true;
}

}  // namespace

// ---- URL normalisation -------------------------------------------------------------------

const std::set<std::string>& URLNormalization::trackingParameters() {
  static const auto* s =
      new std::set<std::string>{"fbclid", "gclid", "mc_cid", "mc_eid", "ref", "igshid"};
  return *s;
}

std::optional<std::string> URLNormalization::host(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string trimmed = trim(*url);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = URLComponents::parse(trimmed, URLReading::strict);
  if (!parsed || !parsed->scheme()) return std::nullopt;
  std::string scheme = platform::lowercased(*parsed->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::optional<std::string> host = parsed->host();
  if (!host) return std::nullopt;
  std::string h = platform::lowercased(*host);
  while (!h.empty() && h.back() == '.') h.pop_back();
  if (h.empty()) return std::nullopt;
  return h;
}

std::optional<std::string> URLNormalization::path(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string trimmed = trim(*url);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = URLComponents::parse(trimmed, URLReading::strict);
  if (!parsed) return std::nullopt;
  return parsed->path();
}

std::string URLNormalization::stripTracking(std::string_view url) {
  auto parsed = URLComponents::parse(url, URLReading::strict);
  if (!parsed) return std::string(url);
  bool hadFragment = parsed->fragment().has_value();
  parsed->removeFragment();
  if (auto items = parsed->percentEncodedQueryItems(); items && !items->empty()) {
    std::vector<URLQueryItem> kept;
    for (const URLQueryItem& item : *items) {
      std::string name =
          platform::lowercased(platform::percentDecodedUTF8(item.name).value_or(item.name));
      if (name.rfind("utm_", 0) == 0 || trackingParameters().count(name)) continue;
      kept.push_back(item);
    }
    if (kept.size() != items->size()) {
      parsed->setPercentEncodedQueryItems(kept);
      return parsed->string().value_or(std::string(url));
    }
  }
  if (hadFragment) return parsed->string().value_or(std::string(url));
  return std::string(url);
}

// ---- Text normalisation ------------------------------------------------------------------

bool TextNormalization::isClockLine(const icu::UnicodeString& line) {
  const auto& re = expressionsUrlRedaction().clockLine;
  if (!re || line.length() < 1 || line.length() > 40) return false;
  return re->matchesWhole(line);
}

std::string TextNormalization::normalize(std::string_view text) {
  if (text.empty()) return "";
  icu::UnicodeString composed = platform::toUTF16(platform::nfc(text));

  std::vector<icu::UnicodeString> lines;
  icu::UnicodeString current;
  bool pendingSpace = false;
  bool afterCR = false;
  auto finish = [&] {
    lines.push_back(current);
    current.remove();
    pendingSpace = false;
  };
  for (int32_t i = 0; i < composed.length();) {
    UChar32 c = composed.char32At(i);
    i = composed.moveIndex32(i, 1);
    if (c == 0x0A) {
      if (!afterCR) finish();
      afterCR = false;
      continue;
    }
    if (c == 0x0D) {
      finish();
      afterCR = true;
      continue;
    }
    afterCR = false;
    if (c == 0x00AD || c == 0x180E || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
        (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF)
      continue;
    bool space = c == 0x09 || c == 0x0B || c == 0x0C || c == 0x20 || c == 0xA0 || c == 0x1680 ||
                 (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
    if (space) {
      if (current.length() > 0) pendingSpace = true;
      continue;
    }
    if (pendingSpace) current.append(u' ');
    pendingSpace = false;
    current.append(c);
  }
  finish();

  std::vector<const icu::UnicodeString*> out;
  bool inBlankRun = false;
  for (const icu::UnicodeString& line : lines) {
    if (isClockLine(line)) continue;
    if (line.length() > 0) {
      out.push_back(&line);
      inBlankRun = false;
    } else {
      if (!inBlankRun && !out.empty()) out.push_back(&line);
      inBlankRun = true;
    }
  }
  while (!out.empty() && out.back()->length() == 0) out.pop_back();
  icu::UnicodeString joined;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined.append(u'\n');
    joined.append(*out[i]);
  }
  return platform::toUTF8(joined);
}

// ---- URL redaction -----------------------------------------------------------------------

const std::set<std::u16string>& URLRedaction::sensitiveKeys() {
  static const auto* s =
      new std::set<std::u16string>{u"token",  u"access_token",  u"refresh_token", u"id_token",
                                   u"auth",   u"authorization", u"key",           u"api_key",
                                   u"apikey", u"secret",        u"password",      u"pass",
                                   u"pwd",    u"code",          u"session",       u"sessionid",
                                   u"sid",    u"sig",           u"signature",     u"otp",
                                   u"jwt"};
  return *s;
}

void URLRedaction::redactUTF16(icu::UnicodeString& url, std::set<MaskKind>& kinds) {
  const ExpressionsUrlRedaction& e = expressionsUrlRedaction();
  if (e.userInfo) {
    if (auto m = e.userInfo->findFirst(url)) {
      UTF16Range user = m->group(1);
      if (user.found() && m->text(url, 1) != icu::UnicodeString(u"REDACTED")) {
        url.replace(user.location, user.length, icu::UnicodeString(u"REDACTED"));
        kinds.insert(MaskKind::secret);
      }
    }
  }
  if (redactParameters(e.parameter, 2, 3, url)) kinds.insert(MaskKind::secret);
  if (redactParameters(e.encodedParameter, 1, 2, url)) kinds.insert(MaskKind::secret);
  MaskEngine::runUTF16UntilStable(MaskEngine::secretDetectors(), url, kinds);
}

URLRedactionResult URLRedaction::redact(std::string_view url) {
  URLRedactionResult r;
  icu::UnicodeString u = platform::toUTF16(url);
  icu::UnicodeString before = u;
  redactUTF16(u, r.kinds);
  r.url = detail::utf8Text(url, u, u != before);
  return r;
}

void URLRedaction::redactURLsUTF16(icu::UnicodeString& text, std::set<MaskKind>& kinds) {
  if (text.length() == 0) return;
  const ExpressionsUrlRedaction& e = expressionsUrlRedaction();
  std::vector<UTF16Range> ranges;
  if (text.indexOf(u"://") >= 0) {
    for (const RegexMatch& m : findAll(e.embeddedURL, text)) ranges.push_back(m.range());
  }
  if (text.indexOf(u'.') >= 0) {
    for (const RegexMatch& m : findAll(e.schemelessURL, text)) {
      UTF16Range r = m.range();
      bool overlaps = std::any_of(ranges.begin(), ranges.end(), [&](const UTF16Range& o) {
        return r.location < o.end() && o.location < r.end();
      });
      if (!overlaps) ranges.push_back(r);
    }
  }
  if (ranges.empty()) return;
  std::stable_sort(ranges.begin(), ranges.end(), [](const UTF16Range& a, const UTF16Range& b) {
    return a.location < b.location;
  });
  std::vector<std::pair<UTF16Range, icu::UnicodeString>> replacements;
  std::set<MaskKind> found;
  for (const UTF16Range& r : ranges) {
    if (r.length <= 0) continue;
    icu::UnicodeString url(text, r.location, r.length);
    icu::UnicodeString redacted = url;
    std::set<MaskKind> k;
    redactUTF16(redacted, k);
    if (redacted != url) {
      replacements.emplace_back(r, std::move(redacted));
      found.insert(k.begin(), k.end());
    }
  }
  if (replacements.empty()) return;
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    text.replace(it->first.location, it->first.length, it->second);
  }
  kinds.insert(found.begin(), found.end());
}

TextRedactionResult URLRedaction::redactURLs(std::string_view text) {
  TextRedactionResult r;
  icu::UnicodeString u = platform::toUTF16(text);
  icu::UnicodeString before = u;
  redactURLsUTF16(u, r.kinds);
  r.text = detail::utf8Text(text, u, u != before);
  return r;
}

// ---- Doors -------------------------------------------------------------------------------

std::optional<std::string> URLNormalizer::domain(const std::optional<std::string>& url) {
  std::optional<std::string> host = URLNormalization::host(url);
  if (!host) return std::nullopt;
  if (host->rfind("www.", 0) == 0) host->erase(0, 4);
  if (host->empty()) return std::nullopt;
  return host;
}

}  // namespace tavrel::privacy
