// OracleMask's entry points: fixed chains of the lower layers, each failing closed.
#include "engine-mask/oracle_mask.h"

#include <functional>
#include <utility>

#include "engine-core/py_regex.h"
#include "engine-core/py_str.h"
#include "engine-core/regex_unicode.h"
#include "engine-mask/mask_credentials.h"
#include "engine-mask/mask_detectors.h"
#include "engine-mask/mask_pass.h"
#include "engine-mask/mask_rules.h"
#include "engine-mask/url_parameters.h"
#include "platform/log.h"

namespace tavrel::engine {

namespace {

const platform::Logger& log() {
  static const platform::Logger* logger = new platform::Logger("mask");
  return *logger;
}

// Runs one masking step; when the regular-expression engine cannot finish (or any other
// error of ours escapes a rule), the text fails closed to the fixed placeholder. The text
// itself is never logged.
std::string failingClosed(const char* step, const std::function<std::string()>& body) {
  try {
    return body();
  } catch (const Error& e) {
    log().error(std::string(step) + ": the text could not be scanned and was replaced whole (" +
                e.description() + ")");
    return std::string(OracleMask::kUnscannedPlaceholder);
  }
}

std::string fullMask(const std::string& text) {
  return MaskURLParameters::redact(Mask::mask(text));
}

// The field-label rule.
std::string fieldLabelRule(const std::string& value, const std::optional<std::string>& label) {
  if (value.empty()) return value;
  const auto& p = MaskOracle::patterns();
  bool labelUnchanged = true;
  if (label) {
    const std::string stripped = p.RE_PLAIN_CODE_LABEL.sub(" ", *label);
    labelUnchanged = stripped == *label;
    // A secret label masks the value whatever its length: a long secret typed into such a
    // field is still a secret.
    if (!stripped.empty() && p.RE_SECRET_LABEL.search(stripped)) return "[masked:field]";
  }
  if (p.RE_DIGITS_ONLY.search(value)) {
    if (!label || labelUnchanged) return "[masked:otp]";
  }
  return value;
}

// Python's re.sub(RE_EMAIL, "[email]", text): the text unchanged when nothing matches.
std::string replaceEmails(const std::string& text) {
  const std::u32string cps = PyUTF8::decode(text);
  const auto spans = Mask::emailSpans(cps);
  if (spans.empty()) return text;
  std::u32string out;
  out.reserve(cps.size());
  size_t last = 0;
  for (auto [s, e] : spans) {
    out.append(cps, last, static_cast<size_t>(s) - last);
    out += U"[email]";
    last = static_cast<size_t>(e);
  }
  out.append(cps, last, std::u32string::npos);
  return PyUTF8::encode(out);
}

// Steps 2 to 6 of the scrub: e-mail and digit placeholders, white space, strip, cut.
std::string shortSteps(const std::string& text, int64_t cap) {
  const auto& p = MaskOracle::patterns();
  std::string t = replaceEmails(text);
  t = p.EPISODES_DIGITS().sub("[num]", t);
  t = MaskInline::patterns().ws.sub(" ", t);
  return Mask::cut(PyStr(t).strip().string(), cap);
}

}  // namespace

// One pass, from the pattern's structure: "[\w.+-]+" takes the whole run of its class, and
// "@" is outside that class, so a match from a start s needs the "@" right after the run
// that s begins; "[\w-]+" then takes its whole run and "\." (outside it) must follow;
// "[\w.-]+" takes its whole run. No backtracking can yield another match from s, and every
// start in one run shares the run's end, so the leftmost start is the run's first code
// point at or after the search position. A failed domain at one "@" rules out the whole run
// before it; the domain's runs contain no "@", so each code point is read a bounded number
// of times.
std::vector<std::pair<int64_t, int64_t>> Mask::emailSpans(std::u32string_view s) {
  const PyCodePointSet& word = PyRegexUnicode::word();
  auto isWord = [&](char32_t c) {
    if (c < 128)
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return word.contains(c);
  };
  auto local = [&](char32_t c) { return c == '.' || c == '+' || c == '-' || isWord(c); };
  auto host = [&](char32_t c) { return c == '-' || isWord(c); };
  auto domain = [&](char32_t c) { return c == '.' || c == '-' || isWord(c); };
  const int64_t n = static_cast<int64_t>(s.size());
  auto runEnd = [&](int64_t i, auto in) {
    while (i < n && in(s[static_cast<size_t>(i)])) ++i;
    return i;
  };
  std::vector<std::pair<int64_t, int64_t>> out;
  int64_t i = 0;
  while (i < n) {
    if (!local(s[static_cast<size_t>(i)])) {
      ++i;
      continue;
    }
    const int64_t start = i, at = runEnd(i, local);
    i = at;
    if (at >= n || s[static_cast<size_t>(at)] != U'@') continue;
    const int64_t dot = runEnd(at + 1, host);
    if (dot == at + 1 || dot >= n || s[static_cast<size_t>(dot)] != U'.') continue;
    const int64_t end = runEnd(dot + 1, domain);
    if (end == dot + 1) continue;
    out.emplace_back(start, end);
    i = end;
  }
  return out;
}

std::string Mask::cut(const std::string& text, int64_t n) {
  PyStr s(text);
  if (n < s.len()) return s.slice(std::nullopt, n - 1).string() + "…";
  return text;
}

std::string OracleMask::mask(const std::string& text) const {
  return failingClosed("mask", [&] { return fullMask(text); });
}

MaskedText OracleMask::masked(const std::string& text) const {
  return MaskedText::alreadyMasked(mask(text));
}

std::string OracleMask::maskInput(const std::string& value,
                                  const std::optional<std::string>& label) const {
  return failingClosed("maskInput", [&] { return fieldLabelRule(value, label); });
}

std::string OracleMask::maskAll(const std::string& value,
                                const std::optional<std::string>& label) const {
  return failingClosed("maskAll", [&] { return fullMask(fieldLabelRule(value, label)); });
}

MaskedText OracleMask::maskedInput(const std::string& value,
                                   const std::optional<std::string>& label) const {
  return MaskedText::alreadyMasked(maskAll(value, label));
}

std::string OracleMask::scrub(const std::string& text, int64_t cap) const {
  return failingClosed("scrub", [&] { return shortSteps(fullMask(text), cap); });
}

MaskedText OracleMask::maskedScrubbing(const std::string& text, int64_t cap) const {
  return MaskedText::alreadyMasked(scrub(text, cap));
}

std::string OracleMask::maskShort(const std::string& text, int64_t cap) const {
  return failingClosed("maskShort", [&] { return shortSteps(text, cap); });
}

PyJSON OracleMask::sanitize(const PyJSON& value) const {
  return value.mapStrings(
      [this](const std::string*, const std::string& s) { return scrub(s, 300); });
}

PyJSON OracleMask::maskQuestions(const PyJSON& value) const {
  return value.mapStrings([this](const std::string*, const std::string& s) { return mask(s); });
}

// A string under an identifier key (an array carries its own key to its items) only has
// secret URL parameters redacted; any other is masked and cut.
PyJSON OracleMask::maskRaw(const PyJSON& value, int64_t maxStr) const {
  return value.mapStrings([&](const std::string* key, const std::string& s) {
    if (key != nullptr && MaskOracle::words().ID_KEYS.count(*key) != 0) {
      return failingClosed("maskRaw", [&] { return MaskURLParameters::redact(s); });
    }
    PyStr m(mask(s));
    if (m.len() > maxStr) return m.slice(std::nullopt, maxStr).string() + "…[cut]";
    return m.string();
  });
}

std::vector<std::optional<std::string>> OracleMask::maskBlocksOptional(
    const std::vector<std::optional<std::string>>& blocks) const {
  std::vector<std::optional<std::string>> out = blocks;
  if (out.size() < 2) return out;
  const auto& p = MaskOracle::patterns();
  for (size_t i = 1; i < out.size(); ++i) {
    if (!out[i] || out[i]->empty()) continue;
    const std::string previous = out[i - 1].value_or(std::string());
    std::optional<std::string>& block = out[i];
    *block = failingClosed("maskBlocks", [&]() -> std::string {
      // The previous block's last line: rstrip(), then the part after the last line feed.
      PyStr last = PyStr(previous).rstrip();
      std::vector<PyStr> parts = last.rsplit(PyStr("\n"), 1);
      const Scalars lastLine = parts.empty() ? Scalars() : parts.back().scalars();
      if (!Mask::searches(p.RE_CRED_LABEL, lastLine)) return *block;
      PyStr::Partition split = PyStr(*block).partition(PyStr("\n"));
      const bool strong = Mask::searches(p.RE_CRED_STRONG_END, lastLine);
      bool changed = false;
      Scalars first = Mask::credLine(split.head.view(), false, strong, changed);
      return PyUTF8::encode(first) + split.separator.string() + split.tail.string();
    });
  }
  return out;
}

std::vector<std::string> OracleMask::maskBlocks(const std::vector<std::string>& blocks) const {
  std::vector<std::optional<std::string>> in(blocks.begin(), blocks.end());
  std::vector<std::optional<std::string>> masked = maskBlocksOptional(in);
  std::vector<std::string> out;
  out.reserve(masked.size());
  for (auto& block : masked) out.push_back(std::move(block).value_or(std::string()));
  return out;
}

}  // namespace tavrel::engine
