// Text as the command line lays it out: squeezed onto one line and cut to a number of
// user-perceived characters (grapheme clusters).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::cli {

// Every line break (LF, VT, FF, CR, CRLF, NEL, LS, PS) and tab becomes one blank, runs of
// blanks collapse, horizontal white space is trimmed from both ends; with `max` > 0 and a
// longer text, the first `max` - 1 characters and "…".
std::string oneLine(std::string_view text, std::optional<size_t> max = std::nullopt);

// `text` cut or padded with blanks on the right to exactly `width` user-perceived characters.
std::string fitted(std::string_view text, size_t width);

}  // namespace tavrel::cli
