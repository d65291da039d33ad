// The two rules that recognise a secret by what stands next to it.
//
// Key-value: the value of an assignment whose name says it holds a secret (a configuration
// line, a JSON member, an option, an environment variable) becomes "[masked:password]" or
// "[masked:secret]", unless it is evidently not a secret: a placeholder, a variable
// reference, a path, a URL without credentials, a short word.
//
// Credential lines: on a line that carries a credential label (English or Russian:
// password, passcode, passphrase, пароль, credentials, креды, учётка, a login word followed
// by a colon or by "and pass") the password-like tokens after the label are masked, and so
// are those of the next non-blank line. Surrounding quotes and brackets stay.
//
// Both run inside the mask pass (mask_pass.h); the credential line also serves the
// cross-block rule of OracleMask::maskBlocks. Texts are code points; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/py_regex.h"

namespace tavrel::engine::Mask {

// "password", "secret" or nothing for an assignment's name, given its words (the matches of
// RE_NAME_WORDS in the name, lower-cased).
std::optional<std::string_view> secretName(std::u32string_view name,
                                           const std::vector<Scalars>& words);

// The replacement of one RE_KV match; the match's source is the text being masked.
std::string kvSub(const PyRegexMatch& m);

// Whether a token (already stripped of credential punctuation) looks like a password.
// `strict` refuses plain digit runs.
bool credToken(std::u32string_view token, bool strict);

// The token without credential punctuation at either end (Python's strip(CRED_PUNCT)).
std::u32string_view stripCredPunct(std::u32string_view token);

// One line with its password-like tokens masked. `sameLine`: the line carries the label
// (only the first five tokens after it are candidates); otherwise it follows a label line
// (a line of more than six tokens is left alone). `strongPrev`: the label line ends in a
// password label and ":" or "=", so a short following line's first token is masked
// whatever it looks like. Sets `changed` when the line changed.
Scalars credLine(std::u32string_view line, bool sameLine, bool strongPrev, bool& changed);

// The text with the credential-line rule applied to every line, or nothing when no line
// changed. With `labels` (the label pattern's literal occurrences, for long texts) a line
// holding none of them is known to carry no label and is not searched.
std::optional<Scalars> credLines(const PyRegexInput& input,
                                 const std::optional<PyRegexOccurrences>& labels);

}  // namespace tavrel::engine::Mask
