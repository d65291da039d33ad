// A TextMask that masks nothing, for the decision client's tests, oracle and benchmarks:
// mask() returns the text unchanged and scrub() only cuts it to the cap, as the engine's
// mask cuts (the first cap - 1 code points and "…" for a longer text). Never use it where
// real text is stored or sent: production runs use the engine's masking oracle.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine-core/masked_text.h"

namespace tavrel::engine::testing {

class IdentityMask : public TextMask {
 public:
  std::string mask(const std::string& text) const override { return text; }
  std::string maskInput(const std::string& text, const std::optional<std::string>&) const override {
    return text;
  }
  std::vector<std::string> maskBlocks(const std::vector<std::string>& texts) const override {
    return texts;
  }
  std::string scrub(const std::string& text, int64_t cap) const override {
    // A text of at most `cap` bytes has at most `cap` code points.
    if (static_cast<int64_t>(text.size()) <= cap) return text;
    int64_t points = 0;
    size_t cut = 0;  // byte offset after cap - 1 code points
    for (size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (points == cap - 1) cut = i;
      if (++points > cap) return text.substr(0, cut) + "\u2026";
    }
    return text;
  }
};

}  // namespace tavrel::engine::testing
