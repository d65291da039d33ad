// The mask pass: the rules of mask_rules.h in their fixed order, each behind its pre-scan.
#include "engine-mask/mask_pass.h"

#include "engine-core/py_str.h"
#include "engine-mask/mask_credentials.h"
#include "engine-mask/mask_detectors.h"
#include "engine-mask/mask_rules.h"

namespace tavrel::engine {

namespace {

// The needles of the pre-scans, prepared once.
struct Needles {
  PyStr pem{Needle::pem}, base64{Needle::base64}, scheme{Needle::scheme}, equals{Needle::equals},
      colon{Needle::colon};
  PyLowercaseNeedle authorization{PyStr(Needle::authorization)}, cookie{PyStr(Needle::cookie)},
      bearer{PyStr(Needle::bearer)};
};

const Needles& needles() {
  static const Needles* n = new Needles();
  return *n;
}

// A replacement function that writes one fixed placeholder.
std::function<std::string(const PyRegexMatch&)> placeholder(std::string text) {
  return [text = std::move(text)](const PyRegexMatch&) { return text; };
}

std::string group(const PyRegexMatch& m, int64_t g) { return m.group(g).value_or(std::string()); }

// Texts of 256 code points or more search the credential label only on the lines where its
// literal factors occur.
constexpr int64_t kLabelOccurrencesFrom = 256;
// Twelve three-letter words and eleven separators: the shortest text a seed phrase fits.
constexpr int64_t kSeedPhraseMinimum = 47;
constexpr int kMaxPasses = 4;

}  // namespace

PyRegexInput MaskWork::sub(const PyRegex& pattern, const PyRegexInput& x,
                           const std::function<std::string(const PyRegexMatch&)>& replacement) {
  if (!pattern.mayMatch(x)) return x;
  bool differs = false;
  auto [out, n] = pattern.subnPrepared(x, 0, [&](const PyRegexMatch& m) {
    std::string r = replacement(m);
    if (!differs) differs = r != PyUTF8::encode(Mask::groupView(m));
    return r;
  });
  if (n == 0 || !differs) return x;
  return out;
}

PyRegexInput MaskWork::subSpans(const MaskOracle::Spans& spans, const PyRegexInput& x,
                                std::u32string_view replacement) {
  const std::u32string& s = x.scalars();
  bool differs = false;
  for (auto [a, e] : spans) {
    differs = differs || std::u32string_view(s).substr(static_cast<size_t>(a),
                                                       static_cast<size_t>(e - a)) != replacement;
  }
  if (!differs) return x;
  std::u32string out;
  out.reserve(s.size());
  size_t last = 0;
  for (auto [a, e] : spans) {
    out.append(s, last, static_cast<size_t>(a) - last);
    out += replacement;
    last = static_cast<size_t>(e);
  }
  out.append(s, last, std::u32string::npos);
  return PyRegexInput::fromCodePoints(std::move(out));
}

PyRegexInput Mask::maskPass(const PyRegexInput& input) {
  // 0. Nothing to mask in the empty text.
  if (input.count() == 0) return input;
  const auto& p = MaskOracle::patterns();
  const Needles& n = needles();
  PyRegexInput x = input;

  // 1. PEM blocks.
  if (x.contains(n.pem)) x = MaskWork::sub(p.RE_PEM, x, placeholder("[masked:pem]"));
  // 2. Data URIs keep their scheme, media type and marker.
  if (x.contains(n.base64)) {
    x = MaskWork::sub(p.RE_DATA_URI, x,
                      [](const PyRegexMatch& m) { return group(m, 1) + "[masked:data]"; });
  }
  // 3. Seed phrases.
  if (!MaskSeed::words().empty() && x.count() >= kSeedPhraseMinimum) {
    x = MaskWork::sub(p.RE_WORDRUN, x, seedSub);
  }
  // 4. The long-run gate, read once for steps 5 and 13.
  const bool longRun = p.RE_LONG_RUN.search(x).has_value();
  // 5. Vendor keys.
  if (longRun) {
    for (const MaskOracle::KeyRule& rule : p.RE_KEYS) {
      if (rule.scan && rule.pattern.mayMatch(x)) {
        x = MaskWork::subSpans(rule.scan(x.scalars()), x,
                               PyUTF8::decode("[masked:" + rule.kind + "]"));
      } else if (!rule.scan) {
        x = MaskWork::sub(rule.pattern, x, placeholder("[masked:" + rule.kind + "]"));
      }
    }
  }
  // 6. Passwords inside URLs: scheme and user name stay.
  if (x.contains(n.scheme)) {
    x = MaskWork::sub(p.RE_URL_CRED, x, [](const PyRegexMatch& m) {
      return group(m, 1) + group(m, 2) + ":[masked:password]@";
    });
  }
  // 7. Secret query and fragment parameters.
  if (x.contains(n.equals)) {
    x = MaskWork::sub(p.RE_URL_PARAM, x,
                      [](const PyRegexMatch& m) { return group(m, 1) + "[masked:param]"; });
  }
  // 8-10. Headers, both gates taken before either rule runs.
  const bool auth = x.lowerContains(n.authorization) || x.lowerContains(n.cookie);
  const bool bearer = x.lowerContains(n.bearer);
  if (auth) {
    x = MaskWork::sub(p.RE_AUTH_HEADER, x, [](const PyRegexMatch& m) {
      std::string name = group(m, 1);
      return (name.empty() ? group(m, 3) : name) + "[masked:auth]";
    });
  }
  if (bearer) {
    x = MaskWork::sub(p.RE_BEARER, x,
                      [](const PyRegexMatch& m) { return group(m, 1) + "[masked:auth]"; });
  }
  // 11. Key-value assignments.
  if ((x.contains(n.colon) || x.contains(n.equals)) && p.RE_KV_HINT.search(x)) {
    x = MaskWork::sub(p.RE_KV, x, kvSub);
  }
  // 12. Credential lines.
  if (p.RE_CRED_LABEL.search(x)) {
    std::optional<PyRegexOccurrences> labels;
    if (x.count() >= kLabelOccurrencesFrom) labels = p.RE_CRED_LABEL.factorOccurrences(x);
    if (std::optional<Scalars> lines = credLines(x, labels)) {
      x = PyRegexInput::fromCodePoints(std::move(*lines));
    }
  }
  // 13. Token shapes.
  if (longRun) {
    x = MaskWork::sub(p.RE_B64_LINE, x, b64LineSub);
    x = MaskWork::sub(p.RE_SECRET_40, x, secret40Sub);
    x = MaskWork::sub(p.RE_HEX_RUN, x, placeholder("[masked:hex]"));
    x = MaskWork::sub(p.RE_B64, x, b64Sub);
    x = MaskWork::sub(p.RE_RANDOM, x, randomSub);
  }
  // 14. Numbers.
  if (p.RE_ANY_DIGIT.search(x)) {
    x = MaskWork::sub(p.RE_IBAN, x, ibanSub);
    x = MaskWork::sub(p.RE_CARD, x, cardSub);
    x = MaskWork::sub(p.RE_OTP1, x,
                      [](const PyRegexMatch& m) { return group(m, 1) + "[masked:otp]"; });
    x = MaskWork::sub(p.RE_OTP2, x,
                      [](const PyRegexMatch& m) { return "[masked:otp]" + group(m, 2); });
    x = MaskWork::sub(p.RE_PHONE, x, phoneSub);
  }
  return x;
}

std::string Mask::mask(const std::string& text) {
  PyRegexInput x(text);
  for (int pass = 1; pass < kMaxPasses; ++pass) {
    PyRegexInput next = maskPass(x);
    if (next.hasSameCodePoints(x)) return next.string();
    x = std::move(next);
  }
  return maskPass(x).string();
}

}  // namespace tavrel::engine
