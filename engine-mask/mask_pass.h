// The mask pass: one text in, the same text with every secret and piece of personal data
// that the rules recognise replaced by a "[masked:<kind>]" placeholder.
//
// One pass runs every rule once, in a fixed order: PEM blocks, base64 data URIs, seed
// phrases, vendor keys, URL credentials, secret query parameters, authorization and cookie
// headers, bearer credentials, key-value assignments, credential lines, token shapes
// (base64 lines, 40-character secrets, hex runs, base64 and random tokens), then numbers
// (IBANs, cards, one-time codes, phones). Each rule sees the text as the rules before it
// left it, so an earlier rule's placeholder is never re-masked by a later one. The full mask
// repeats the pass until the text stops changing, at most four times.
//
// The pass stays cheap on ordinary text: each rule is gated by a literal pre-scan ("://",
// "=", a fifteen-character run, a digit, ...) and by the literal prefilter of its pattern,
// so a text that holds none of the trigger literals runs few or no regular expressions.
//
// Matching errors of the engine (PyRegexError::engine) are not caught here: the caller
// decides what a text that could not be scanned becomes (OracleMask fails closed).
#pragma once

#include <functional>
#include <string>

#include "engine-core/py_regex.h"
#include "engine-mask/mask_rules.h"

namespace tavrel::engine {

namespace Mask {
// The full mask: the pass, repeated until stable, at most four passes.
std::string mask(const std::string& text);
// One pass of every rule over `x`; returns `x` itself when nothing changed.
PyRegexInput maskPass(const PyRegexInput& x);
}  // namespace Mask

namespace MaskWork {
// Python's re.sub of `pattern` with a replacement function over `x`, skipped when the
// pattern's prefilter rules a match out. Returns `x` itself unless some match was replaced
// by a different text (the old input keeps its caches).
PyRegexInput sub(const PyRegex& pattern, const PyRegexInput& x,
                 const std::function<std::string(const PyRegexMatch&)>& replacement);
// The same for a rule whose matches a one-pass scan finds (MaskOracle::KeyRule::scan), each
// replaced by `replacement`.
PyRegexInput subSpans(const MaskOracle::Spans& spans, const PyRegexInput& x,
                      std::u32string_view replacement);
}  // namespace MaskWork

}  // namespace tavrel::engine
