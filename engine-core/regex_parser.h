// The parser of Python 3.12 `re` patterns.
//
// Reads a str or bytes pattern (as code points; a bytes pattern has one code point per byte)
// with Python's grammar and flag checks, and builds the tree of regex_tree.h. Malformed
// patterns raise PyRegexError::syntax with Python's message and a code-point position;
// constructs the ICU translation does not carry (named Unicode escapes, conditional groups,
// non-ASCII group names, LOCALE, TEMPLATE) raise PyRegexError::unsupported. A few messages
// and positions deliberately differ from CPython's; the tests list them.
#pragma once

#include <string>

#include "engine-core/core_errors.h"
#include "engine-core/regex_tree.h"

namespace tavrel::engine::PyRegexParser {

// Parses `pattern` with the caller's `flags`; `isText` is false for a bytes pattern.
// Nesting deeper than about 200 groups is refused as unsupported so the stack stays
// bounded (CPython itself gives up near there with a recursion error).
PyParsed parse(const std::u32string& pattern, int64_t flags, bool isText);

}  // namespace tavrel::engine::PyRegexParser
