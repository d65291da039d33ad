#include "privacy/masker.h"

#include "privacy/terminal_redaction.h"
#include "privacy/text_util.h"

namespace tavrel::privacy {

Masker::Masker(std::vector<CustomMaskPattern> customPatterns, bool maskSecrets, bool maskEmail)
    : detectors_(MaskEngine::detectors(customPatterns, maskSecrets, maskEmail)),
      memoPatterns_(std::move(customPatterns)),
      memoMaskSecrets_(maskSecrets),
      memoMaskEmail_(maskEmail) {}

Masker Masker::processDefault() { return Masker({}, true, MaskDefaults::maskEmail()); }

// One pass is the terminal redaction and then every detector in run order. A replacement can
// make a value visible to a rule that has already run: a card number's placeholder gives the
// key glued to it the word boundary its detector needs, a masked password can turn a trigger
// or prompt line into an ordinary one. So passes repeat until one replaces nothing, and the
// result is a fixed point: masking it again changes nothing and counts nothing. Each pass
// only turns text into placeholders, which the rules leave alone, so a few passes suffice;
// the bound keeps a hostile text from costing more.
int Masker::maskUTF16(icu::UnicodeString& text, std::set<MaskKind>& kinds) const {
  int total = 0;
  for (int pass = 0; pass < MaskEngine::kMaxPasses; ++pass) {
    int redacted = TerminalRedaction::redactUTF16(text);
    int count = MaskEngine::runUTF16(detectors_, text, kinds);
    if (redacted > 0) {
      kinds.insert(MaskKind::secret);
      count += redacted;
    }
    if (count == 0) break;
    total += count;
  }
  return total;
}

MaskResult Masker::mask(std::string_view text) const {
  MaskResult result;
  if (text.empty()) return result;
  icu::UnicodeString s = platform::toUTF16(text);
  result.count = maskUTF16(s, result.kinds);
  result.text = detail::utf8Text(text, s, result.count > 0);
  return result;
}

}  // namespace tavrel::privacy
