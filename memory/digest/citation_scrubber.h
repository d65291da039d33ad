// Inline citations in model prose, and the removal of those that name ids the model was not
// given.
//
// Prose the memory asks a model for (a digest summary, a chronicle roll-up, a wiki page)
// cites its sources as "[" kind ":" id "]", for example [snap:42], [session:7] or
// [chronicle:3]. An id is a decimal integer that fits in 64 signed bits, with an optional
// "+" or "-". `scrub` removes every citation of a checked kind whose id is not allowed and
// leaves every other byte as it was; `ids` lists the ids one kind cites.
//
// Scrubbing tolerates blanks around the kind and the id ("[ snap : 7 ]" is snapshot 7);
// `ids` tolerates them around the id only, since it looks for the exact prefix "[snap:".
// Blanks are spaces and tabs (Unicode Zs); line breaks are never trimmed. Kinds are
// case-sensitive. Pure functions; safe on any thread.
//
//   auto r = CitationScrubber::scrub("Met Bob [snap:7] and Ann [snap:8].",
//                                    {{CitationScrubber::Marker::snapshot, {7}}});
//   // r.text == "Met Bob [snap:7] and Ann.", r.stripped == 1
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_texts.h"

namespace tavrel::memory {

namespace CitationScrubber {

// The kind of a citation, with the name written in it.
enum class Marker { snapshot, session, chronicle };
TAVREL_ENUM_TEXTS(Marker, "snap", "session", "chronicle");

struct Result {
  std::string text;
  int64_t stripped = 0;  // citations removed
  bool operator==(const Result&) const = default;
};

// The allowed ids per kind; a kind without an entry is not checked at all.
using Allowed = std::map<Marker, std::set<int64_t>>;

// The ids cited with `marker`, each once, in order of first citation.
std::vector<int64_t> ids(Marker marker, std::string_view text);

// `text` without the citations of checked kinds whose id is missing, malformed or not
// allowed. A removed citation also takes one blank (U+0020) right before it, so
// "A [snap:9] B" becomes "A B". The first "[" always pairs with the first "]" after it:
// bracketed text that is no citation is copied whole, citations inside it included. An
// empty map or an empty text is returned unchanged.
Result scrub(std::string_view text, const Allowed& allowed);

// A 64-bit signed decimal integer with an optional sign, the whole of `text`; none
// otherwise.
std::optional<int64_t> citedID(std::string_view text);

}  // namespace CitationScrubber

}  // namespace tavrel::memory
