// OracleMask: the engine's production mask. Every free text the engine stores or shows to a
// model passes one of its entry points first.
//
// It adds no rules of its own: each entry point chains the mask pass (mask_pass.h) and the
// URL-parameter redaction (url_parameters.h) in a fixed order and, for the short forms, a
// few cleanups (e-mail and digit-run placeholders, white space collapsed, a length cap).
//
//   OracleMask mask;
//   mask.mask("token=ghp_...");                 // the full mask
//   mask.scrub(title, 80);                      // a capped one-line summary
//   mask.maskInput(value, "Password");          // "[masked:field]"
//   MaskedText t = mask.masked(text);
//
// Lengths are code points, and text operations follow Python 3.12.
//
// No entry point throws. Where the regular-expression engine cannot finish a scan (its
// stack limit), the text fails closed: it comes back as the single placeholder
// `kUnscannedPlaceholder`, never unmasked, and the failure is logged (category "mask",
// without the text). OracleMask holds no state; any thread may call any entry point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"

namespace tavrel::engine {

class OracleMask final : public TextMask {
 public:
  // The rule set's names.
  static constexpr std::string_view ruleSet = "oracle-1";
  static constexpr std::string_view oracleTag = "zuzud-v1.2";
  static constexpr std::string_view oracleMaskSHA256 =
      "2af52c3457d426b168d1018ae26e54e0e503894e17a570882ad9599298215d72";
  // The longest string the decision client keeps in its state, and the longest state text.
  static constexpr int64_t pellStringCap = 300;
  static constexpr int64_t pellStateCap = 4000;
  // What a text becomes when it could not be scanned.
  static constexpr std::string_view kUnscannedPlaceholder = "[masked:error]";

  // The full mask: the mask pass, then the URL-parameter redaction.
  std::string mask(const std::string& text) const override;
  MaskedText masked(const std::string& text) const;
  // The field-label rule alone, for a value typed into a field: "[masked:field]" under a
  // label that asks for a secret, "[masked:otp]" for four to eight digits (unless the label
  // names a harmless code), else the value.
  std::string maskInput(const std::string& value,
                        const std::optional<std::string>& label) const override;
  // The field-label rule, then the full mask.
  std::string maskAll(const std::string& value, const std::optional<std::string>& label) const;
  MaskedText maskedInput(const std::string& value, const std::optional<std::string>& label) const;
  // The full mask, then e-mail addresses as "[email]", digit runs of six or more as "[num]",
  // white space collapsed to one space, stripped, and cut to `cap`.
  std::string scrub(const std::string& text, int64_t cap) const override;
  MaskedText maskedScrubbing(const std::string& text, int64_t cap) const;
  // The scrub's cleanups without the full mask.
  std::string maskShort(const std::string& text, int64_t cap) const;

  // JSON walks: keys and structure stay; strings are replaced.
  // Strings through scrub with cap 300.
  PyJSON sanitize(const PyJSON& value) const;
  // Strings through mask.
  PyJSON maskQuestions(const PyJSON& value) const;
  // Strings under an identifier key (ID_KEYS) get only the URL-parameter redaction; the
  // others the full mask, cut to `maxStr` code points followed by "…[cut]".
  PyJSON maskRaw(const PyJSON& value, int64_t maxStr) const;

  // The blocks of one window in reading order: where a block's last line carries a
  // credential label, the next block's first line is treated as the line after it. One
  // block out per block in; blocks are not otherwise masked.
  std::vector<std::string> maskBlocks(const std::vector<std::string>& blocks) const override;
  std::vector<std::optional<std::string>> maskBlocksOptional(
      const std::vector<std::optional<std::string>>& blocks) const;
};

namespace Mask {
// Python's text[:n-1] + "…" when n is smaller than the text's length, else the text.
std::string cut(const std::string& text, int64_t n);
// The matches of MaskOracle::RE_EMAIL ("[\w.+-]+@[\w-]+\.[\w.-]+", Unicode \w) in `s`,
// as (start, end) code-point offsets in re.finditer's order, found in one pass over the
// text (the pattern itself backtracks quadratically over a long run of word characters or
// dots). The two must change together; a test holds them equal.
std::vector<std::pair<int64_t, int64_t>> emailSpans(std::u32string_view s);
}  // namespace Mask

}  // namespace tavrel::engine
