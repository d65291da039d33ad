// The normalised text key of a line: the one key by which duplicate facts, duplicate and
// refused follow-ups, memory gaps and promoted work items are found.
//
//   FactKey::make("Send the Q3 report — by Friday!")  // "send the q3 report by friday"
//
// Keys are stored and later compared with keys computed anew, so the rules below are part of
// the file format: lowercase (Unicode default, locale-free), keep letters and numbers, turn
// every run of anything else into one blank, stop at 120 user-perceived characters, trim.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::store {

struct FactKey {
  // Longest key, in extended grapheme clusters.
  static constexpr int kMaxCharacters = 120;

  // The key of `text` (UTF-8; invalid sequences count as separators). Pure; never fails. A
  // text without letters or numbers gives the empty key.
  static std::string make(std::string_view text);
};

}  // namespace tavrel::store
