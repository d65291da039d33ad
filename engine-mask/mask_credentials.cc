// The key-value and credential-line rules, step by step as mask_credentials.h describes.
#include "engine-mask/mask_credentials.h"

#include <algorithm>

#include "engine-core/case.h"
#include "engine-core/py_str.h"
#include "engine-mask/mask_detectors.h"
#include "engine-mask/mask_rules.h"

namespace tavrel::engine::Mask {

namespace {

bool startsWith(std::u32string_view s, std::u32string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

template <size_t N>
bool startsWithAny(std::u32string_view s, const std::u32string_view (&prefixes)[N]) {
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [&](std::u32string_view p) { return startsWith(s, p); });
}

Scalars lowered(std::u32string_view s) { return PyStrCase::lower(Scalars(s)); }

Scalars stripped(std::u32string_view s) { return PyStrOps::strip(s, std::nullopt, true, true); }

}  // namespace

std::optional<std::string_view> secretName(std::u32string_view name,
                                           const std::vector<Scalars>& words) {
  if (words.empty()) return std::nullopt;
  const auto& w = MaskOracle::words();
  const Scalars& last = words.back();
  if (last == U"pass" && words.size() == 1 && !PyStr(name).isupper()) return std::nullopt;
  const std::string lastText = PyUTF8::encode(last);
  if (w.PW_WORDS.count(lastText) != 0 || startsWith(last, U"парол")) return "password";
  if (w.SECRET_WORDS.count(lastText) != 0) return "secret";
  if (last == U"key" || last == U"keys") {
    if (words.size() < 2) return std::nullopt;
    if (w.KEY_NOT.count(PyUTF8::encode(words[words.size() - 2])) != 0) return std::nullopt;
    return "secret";
  }
  return std::nullopt;
}

std::string kvSub(const PyRegexMatch& m) {
  const auto& p = MaskOracle::patterns();
  const auto& in = MaskInline::patterns();
  const std::u32string_view name = groupView(m, 2), sep = groupView(m, 3), value = groupView(m, 4);
  auto keep = [&] { return PyUTF8::encode(groupView(m, 0)); };

  // 1. The kind of secret the name announces.
  std::vector<Scalars> words;
  for (Scalars& word : findall(p.RE_NAME_WORDS, name)) words.push_back(lowered(word));
  std::optional<std::string_view> kind = secretName(name, words);
  if (!kind) {
    if (lowered(name) == U"pass" && contains(sep, U"=")) {
      kind = "password";
    } else {
      return keep();
    }
  }
  // 2. Quoting.
  std::u32string_view inner = value, quote;
  if (value.size() >= 2 && (value.front() == U'"' || value.front() == U'\'') &&
      value.back() == value.front()) {
    inner = value.substr(1, value.size() - 2);
    quote = value.substr(0, 1);
  }
  // 3. Placeholders and values masked before.
  const Scalars innerStripped = stripped(inner);
  const Scalars innerLower = lowered(inner);
  if (innerStripped.empty() || contains(inner, Lit::masked) ||
      MaskOracle::words().PLACEHOLDER.count(PyUTF8::encode(innerLower)) != 0 ||
      fullmatches(p.RE_PLACEHOLDER, inner)) {
    return keep();
  }
  // 4. An unquoted call, attribute or index.
  if (quote.empty()) {
    const Scalars& subject = m.source().scalars();
    const auto end = static_cast<size_t>(m.end());
    if (end < subject.size() &&
        (subject[end] == U'(' || subject[end] == U'.' || subject[end] == U'[')) {
      return keep();
    }
    if (fullmatches(p.RE_DOTTED, inner)) return keep();
  }
  // 5. A variable passed under its own name.
  if (fullmatches(in.identifier, inner) && !words.empty() && contains(innerLower, words.back())) {
    return keep();
  }
  // 6. A URL without credentials.
  if (contains(inner, Lit::scheme) && !searches(p.RE_URL_CRED, inner)) return keep();
  // 7, 8. The value's shape.
  if (*kind == "secret") {
    if (inner.size() <= 11 || startsWithAny(inner, Lit::pathHeads) ||
        fullmatches(p.RE_SLUG, inner) || contains(innerStripped, Lit::space)) {
      return keep();
    }
    if (!(searches(in.digit, inner) || (searches(in.lower, inner) && searches(in.upper, inner)))) {
      return keep();
    }
  } else if (inner.size() <= 2) {
    return keep();
  }
  // 9. The name, its quotes and the separator stay.
  const std::u32string_view whole = groupView(m, 0);
  std::string out = PyUTF8::encode(whole.substr(0, static_cast<size_t>(m.start(4) - m.start())));
  out += PyUTF8::encode(quote);
  out += "[masked:";
  out += *kind;
  out += "]";
  out += PyUTF8::encode(quote);
  return out;
}

bool credToken(std::u32string_view t, bool strict) {
  const auto& p = MaskOracle::patterns();
  const auto& in = MaskInline::patterns();
  if (t.size() < 4 || t.size() > 64) return false;
  if (startsWithAny(t, Lit::credTokenHeads) || contains(t, Lit::scheme) ||
      (contains(t, Lit::at) && contains(t, Lit::dot))) {
    return false;
  }
  if (fullmatches(p.RE_VERSION, t) || fullmatches(p.RE_TIMEISH, t) || fullmatches(p.RE_SLUG, t)) {
    return false;
  }
  if (PyStr(t).isdigit()) return t.size() >= 6 && t.size() <= 12 && !strict;
  if (lowered(t) == Lit::onePassword || !searches(in.letter, t) || t.size() <= 5) return false;
  return searches(in.digit, t) || searches(in.special, t);
}

std::u32string_view stripCredPunct(std::u32string_view s) {
  auto isPunct = [](CodePoint c) {
    return MaskOracle::CRED_PUNCT.find(c) != std::u32string_view::npos;
  };
  while (!s.empty() && isPunct(s.front())) s.remove_prefix(1);
  while (!s.empty() && isPunct(s.back())) s.remove_suffix(1);
  return s;
}

Scalars credLine(std::u32string_view line, bool sameLine, bool strongPrev, bool& changed) {
  const Scalars lineText(line);
  const std::vector<PyRegexMatch> tokens =
      MaskInline::patterns().token.finditer(PyRegexInput::fromCodePoints(lineText));
  if (tokens.empty()) return lineText;

  // 2. Candidates.
  std::vector<bool> candidate(tokens.size(), !sameLine);
  if (sameLine) {
    auto label =
        MaskOracle::patterns().RE_CRED_LABEL.search(PyRegexInput::fromCodePoints(lineText));
    if (!label) return lineText;
    int taken = 0;
    for (size_t i = 0; i < tokens.size() && taken < 5; ++i) {
      if (tokens[i].start() >= label->end()) {
        candidate[i] = true;
        ++taken;
      }
    }
  } else if (tokens.size() > 6) {
    return lineText;
  }

  // 3, 4. Stripped forms and marks.
  std::vector<std::u32string_view> strippedTokens;
  std::optional<size_t> firstUseful;
  for (size_t i = 0; i < tokens.size(); ++i) {
    strippedTokens.push_back(stripCredPunct(groupView(tokens[i])));
    if (!firstUseful && !strippedTokens.back().empty()) firstUseful = i;
  }
  std::vector<bool> marked(tokens.size(), false);
  bool any = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::u32string_view s = strippedTokens[i];
    if (s.empty() || contains(groupView(tokens[i]), Lit::masked) || !candidate[i]) continue;
    if (credToken(s, !sameLine) || (strongPrev && firstUseful == i && tokens.size() <= 3 &&
                                    !startsWith(s, Lit::masked) && s.size() > 2)) {
      marked[i] = true;
      any = true;
    }
  }
  if (!any) return lineText;

  // 6. The text between tokens stays; a marked token keeps its punctuation.
  changed = true;
  Scalars out;
  size_t last = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const auto start = static_cast<size_t>(tokens[i].start());
    out.append(line.substr(last, start - last));
    std::u32string_view token = groupView(tokens[i]);
    if (marked[i]) {
      out += PyStrOps::replace(token, strippedTokens[i], Lit::maskedPassword, 1);
    } else {
      out.append(token);
    }
    last = static_cast<size_t>(tokens[i].end());
  }
  out.append(line.substr(last));
  return out;
}

std::optional<Scalars> credLines(const PyRegexInput& input,
                                 const std::optional<PyRegexOccurrences>& labels) {
  const PyRegex& label = MaskOracle::patterns().RE_CRED_LABEL;
  const PyRegex& strongEnd = MaskOracle::patterns().RE_CRED_STRONG_END;
  const std::u32string_view text = input.scalars();

  bool anyChanged = false;
  bool previousLabel = false;
  std::u32string_view previousLine;
  Scalars out;
  out.reserve(text.size());
  bool first = true;
  for (auto [lo, hi] : input.lineRanges()) {
    const std::u32string_view line =
        text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    if (!first) out.push_back(U'\n');
    first = false;

    const bool hasLabel = (!labels || labels->any(lo, hi)) && searches(label, line);
    bool strong = false;
    if ((hasLabel || previousLabel) && previousLabel) strong = searches(strongEnd, previousLine);
    bool changed = false;
    if (hasLabel) {
      out += credLine(line, true, strong, changed);
    } else if (previousLabel) {
      out += credLine(line, false, strong, changed);
    } else {
      out.append(line);
    }
    anyChanged = anyChanged || changed;
    if (!input.isBlank(lo, hi)) {
      previousLine = line;
      previousLabel = hasLabel;
    }
  }
  if (!anyChanged) return std::nullopt;
  return out;
}

}  // namespace tavrel::engine::Mask
