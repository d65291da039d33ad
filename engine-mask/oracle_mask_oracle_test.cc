// Differential test of OracleMask against its Python transcription under CPython 3.12.
//
// tests/fixtures/engine-mask/python-mask.golden.gz holds the answers of scripts/oracle_mask.py
// (run by scripts/refresh-python-oracle-mask, whose generator documents the format) for
// 10,000 generated texts: every pattern's text and its finditer spans, the full mask, scrub,
// the short form, the field-label rule, the cross-block rule, the three JSON walks and the
// default exclusion rules, then long generated runs. Every answer must be byte-equal. A tenth of
// the texts is masked again with the literal prefilter switched off, which also drops the
// credential rule's label occurrences, so neither shortcut may change a result.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine-core/digest.h"
#include "engine-core/py_json.h"
#include "engine-core/py_regex.h"
#include "engine-core/py_str.h"
#include "engine-mask/exclusion_rules.h"
#include "engine-mask/mask_golden_test_support.h"
#include "engine-mask/mask_rules.h"
#include "engine-mask/oracle_mask.h"

namespace tavrel::engine {
namespace {

const std::string kNone = "\x1d";

using maskgolden::split;
using maskgolden::unescape;

std::optional<std::string> optional(const std::string& escaped) {
  if (escaped == kNone) return std::nullopt;
  return unescape(escaped);
}

// The text an answer written against `input` stands for (see delta() of the generator).
std::string applyDelta(const std::string& input, const std::string& delta) {
  if (delta == "=") return input;
  PyStr a(input);
  std::u32string out;
  int64_t pos = 0;
  for (const std::string& edit : split(delta.substr(1), '\x1f')) {
    size_t c1 = edit.find(':'), c2 = edit.find(':', c1 + 1);
    int64_t i = std::stoll(edit.substr(0, c1)), j = std::stoll(edit.substr(c1 + 1, c2 - c1 - 1));
    out += a.slice(pos, i).scalars();
    out += PyStr(unescape(edit.substr(c2 + 1))).scalars();
    pos = j;
  }
  out += a.slice(pos, std::nullopt).scalars();
  return PyStr(out).string();
}

std::map<std::string, const PyRegex*> namedPatterns() {
  const auto& p = MaskOracle::patterns();
  const auto& in = MaskInline::patterns();
  static const PyRegex parameter(
      R"re((?i)([?&#;]|%3f|%26|%23|%3b)((?:[A-Za-z0-9_.\-]|%[0-9a-f]{2}){1,64}?)(=|%3d))re");
  static const PyRegex maskedValue(R"re(\[masked:[a-z]+\])re", PyRegexFlags::ignoreCase);
  std::map<std::string, const PyRegex*> out = {{"RE_PEM", &p.RE_PEM},
                                               {"RE_DATA_URI", &p.RE_DATA_URI},
                                               {"RE_WORDRUN", &p.RE_WORDRUN},
                                               {"RE_URL_CRED", &p.RE_URL_CRED},
                                               {"RE_URL_PARAM", &p.RE_URL_PARAM},
                                               {"RE_AUTH_HEADER", &p.RE_AUTH_HEADER},
                                               {"RE_BEARER", &p.RE_BEARER},
                                               {"RE_KV", &p.RE_KV},
                                               {"RE_KV_HINT", &p.RE_KV_HINT},
                                               {"RE_CRED_LABEL", &p.RE_CRED_LABEL},
                                               {"RE_CRED_STRONG_END", &p.RE_CRED_STRONG_END},
                                               {"RE_B64_LINE", &p.RE_B64_LINE},
                                               {"RE_SECRET_40", &p.RE_SECRET_40},
                                               {"RE_HEX_RUN", &p.RE_HEX_RUN},
                                               {"RE_B64", &p.RE_B64},
                                               {"RE_RANDOM", &p.RE_RANDOM},
                                               {"RE_IBAN", &p.RE_IBAN},
                                               {"RE_CARD", &p.RE_CARD},
                                               {"RE_OTP1", &p.RE_OTP1},
                                               {"RE_OTP2", &p.RE_OTP2},
                                               {"RE_PHONE", &p.RE_PHONE},
                                               {"RE_LONG_RUN", &p.RE_LONG_RUN},
                                               {"RE_ANY_DIGIT", &p.RE_ANY_DIGIT},
                                               {"RE_PLACEHOLDER", &p.RE_PLACEHOLDER},
                                               {"RE_DOTTED", &p.RE_DOTTED},
                                               {"RE_SLUG", &p.RE_SLUG},
                                               {"RE_NAME_WORDS", &p.RE_NAME_WORDS},
                                               {"RE_VERSION", &p.RE_VERSION},
                                               {"RE_TIMEISH", &p.RE_TIMEISH},
                                               {"RE_DATEISH", &p.RE_DATEISH},
                                               {"RE_UUID_SHAPE", &p.RE_UUID_SHAPE},
                                               {"RE_WORDY", &p.RE_WORDY},
                                               {"RE_SECRET_LABEL", &p.RE_SECRET_LABEL},
                                               {"RE_PLAIN_CODE_LABEL", &p.RE_PLAIN_CODE_LABEL},
                                               {"RE_DIGITS_ONLY", &p.RE_DIGITS_ONLY},
                                               {"RE_EMAIL", &p.RE_EMAIL},
                                               {"RE_LONG_DIGITS", &p.RE_LONG_DIGITS},
                                               {"RE_WS", &p.RE_WS},
                                               {"PRIVATE_TITLE", &p.PRIVATE_TITLE},
                                               {"PRIVATE_MARK", &p.PRIVATE_MARK},
                                               {"PARAMETER", &parameter},
                                               {"MASKED_VALUE", &maskedValue},
                                               {"digit", &in.digit},
                                               {"lower", &in.lower},
                                               {"upper", &in.upper},
                                               {"alpha", &in.alpha},
                                               {"letter", &in.letter},
                                               {"nonDigit", &in.nonDigit},
                                               {"token", &in.token},
                                               {"identifier", &in.identifier},
                                               {"special", &in.special},
                                               {"lowerRun", &in.lowerRun},
                                               {"slugSep", &in.slugSep},
                                               {"slugPart", &in.slugPart},
                                               {"plusDigits", &in.plusDigits},
                                               {"digitRun", &in.digitRun},
                                               {"phoneSep", &in.phoneSep}};
  for (size_t i = 0; i < p.RE_KEYS.size(); ++i) {
    out["RE_KEYS." + std::to_string(i + 1)] = &p.RE_KEYS[i].pattern;
  }
  return out;
}

std::string spans(const PyRegex& re, const std::string& text) {
  std::string out;
  for (const PyRegexMatch& m : re.finditer(PyRegexInput(text))) {
    if (!out.empty()) out += ",";
    out += std::to_string(m.start()) + "-" + std::to_string(m.end());
  }
  return out;
}

std::string dumps(const PyJSON& v) { return v.dumps(false); }

std::string reasonText(std::optional<ExclusionReason> r) {
  return r ? std::string(exclusionReasonText(*r)) : kNone;
}

TEST(OracleMaskOracle, AgreesWithPythonOnTheGeneratedCorpus) {
  const std::vector<std::string> lines = maskgolden::lines();
  ASSERT_GT(lines.size(), 30000u) << "golden file missing or truncated";
  const OracleMask mask;
  const auto named = namedPatterns();
  const ExclusionRules& rules = ExclusionRules::defaults();

  int failures = 0, texts = 0, checks = 0;
  std::string text, value;
  auto expect = [&](bool ok, const std::string& what) {
    ++checks;
    if (ok) return;
    if (++failures <= 20) ADD_FAILURE() << what << "\n  text: " << PyStr(text).debugDescription();
  };

  for (const std::string& line : lines) {
    std::vector<std::string> f = split(line, '\t');
    const std::string& kind = f[0];
    if (kind == "P") {
      auto it = named.find(f[1]);
      expect(it != named.end(), "no pattern named " + f[1]);
      if (it == named.end()) continue;
      expect(it->second->pattern() == unescape(f[2]), "pattern text of " + f[1]);
      if (f[1].rfind("RE_KEYS.", 0) == 0) {
        size_t i = std::stoul(f[1].substr(8)) - 1;
        expect(MaskOracle::patterns().RE_KEYS[i].kind == f[4], "kind of " + f[1]);
      }
    } else if (kind == "T") {
      text = unescape(f[1]);
      ++texts;
    } else if (kind == "mask") {
      std::string got = mask.mask(text);
      expect(got == applyDelta(text, f[1]), "mask: " + got);
      if (texts % 10 == 0) {
        PyRegex::ScopedPrefiltering off(false);
        expect(mask.mask(text) == got, "mask without the prefilter differs");
      }
    } else if (kind == "scrub") {
      std::string got = mask.scrub(text, std::stoll(f[1]));
      expect(got == applyDelta(text, f[2]), "scrub " + f[1] + ": " + got);
    } else if (kind == "short") {
      std::string got = mask.maskShort(text, std::stoll(f[1]));
      expect(got == applyDelta(text, f[2]), "maskShort " + f[1] + ": " + got);
    } else if (kind == "input") {
      value = unescape(f[2]);
      std::string got = mask.maskInput(value, optional(f[1]));
      expect(got == applyDelta(value, f[3]), "maskInput " + f[1] + " " + value + ": " + got);
    } else if (kind == "all") {
      std::string got = mask.maskAll(value, optional(f[1]));
      expect(got == applyDelta(value, f[2]), "maskAll " + f[1] + " " + value + ": " + got);
    } else if (kind == "S") {
      expect(spans(*named.at(f[1]), text) == f[2], "spans of " + f[1]);
    } else if (kind == "B") {
      std::vector<std::optional<std::string>> blocks;
      for (const std::string& b : split(f[1], '\x1e')) blocks.push_back(optional(b));
      std::vector<std::string> expected = split(f[2], '\x1e');
      std::vector<std::optional<std::string>> got = mask.maskBlocksOptional(blocks);
      bool ok = got.size() == blocks.size();
      for (size_t i = 0; ok && i < got.size(); ++i) {
        ok = blocks[i] ? got[i] && *got[i] == applyDelta(*blocks[i], expected[i]) : !got[i];
      }
      expect(ok, "maskBlocks of " + f[1]);
    } else if (kind == "J") {
      PyJSON doc = PyJSON::parse(unescape(f[1]));
      expect(dumps(mask.sanitize(doc)) == unescape(f[2]), "sanitize of " + f[1]);
      expect(dumps(mask.maskQuestions(doc)) == unescape(f[3]), "maskQuestions of " + f[1]);
      expect(dumps(mask.maskRaw(doc, std::stoll(f[4]))) == unescape(f[5]), "maskRaw of " + f[1]);
    } else if (kind == "X") {
      if (f[1] == "bundle") {
        expect(reasonText(rules.byBundle(optional(f[2]))) == f[3], "byBundle " + f[2]);
      } else if (f[1] == "host") {
        expect(reasonText(rules.byHost(optional(f[2]))) == f[3], "byHost " + f[2]);
      } else if (f[1] == "title") {
        expect(reasonText(rules.byTitle(optional(f[2]), optional(f[3]), f[4] == "1")) == f[5],
               "byTitle " + f[2] + " / " + f[3] + " / " + f[4]);
      } else {
        expect(ExclusionRules::isPrivateMark(f[2], unescape(f[3])) == (f[4] == "1"),
               "isPrivateMark " + f[2] + " " + f[3]);
      }
    } else if (kind == "F") {
      expect(ExclusionRules::defaultsFileText() == unescape(f[1]), "the default rules file text");
    }
  }
  EXPECT_EQ(texts, 10000);
  EXPECT_EQ(failures, 0) << failures << " of " << checks << " answers differ";
}

// Long generated runs (records L): the full mask and the scrub without a cap, by digest,
// and the scrub with the decision client's cap, written out.
TEST(OracleMaskOracle, LongRunsAgreeWithPython) {
  const OracleMask mask;
  int runs = 0;
  for (const std::string& line : maskgolden::lines()) {
    if (line.rfind("L\t", 0) != 0) continue;
    const std::vector<std::string> f = split(line, '\t');
    const std::string text = maskgolden::recipeText(f[1]);
    const std::string shape = text.substr(0, 24) + "… (" + std::to_string(text.size()) + " bytes)";
    ++runs;
    EXPECT_EQ(Hashlib::sha256Hex(mask.mask(text)), f[2]) << "mask of " << shape;
    EXPECT_EQ(mask.scrub(text, 300), unescape(f[3])) << "scrub 300 of " << shape;
    EXPECT_EQ(Hashlib::sha256Hex(mask.scrub(text, int64_t{1'000'000'000'000})), f[4])
        << "scrub of " << shape;
  }
  EXPECT_GE(runs, 60);
}

}  // namespace
}  // namespace tavrel::engine
