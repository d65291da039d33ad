// The coding of the entity store's JSON list columns: alias lists (`entities.aliases_json`
// and `entities.normalized_aliases_json`) are compact JSON arrays of strings, and a link's
// evidence (`entity_links.evidence`) is a compact JSON array of snapshot ids.
//
// Both functions are pure, never fail and are safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::store {

struct EntityJSON {
  EntityJSON() = delete;

  // The strings of a JSON array of strings. None, a text that is not JSON, a document that
  // is not an array, or an array holding anything but strings gives an empty list.
  static std::vector<std::string> strings(const std::optional<std::string>& text);

  // The integers of a JSON array of 64-bit integers (snapshot ids, as in
  // `entity_links.evidence`); anything else gives an empty list.
  static std::vector<int64_t> ids(const std::optional<std::string>& text);

  // A compact JSON array ("/" not escaped, non-ASCII written as UTF-8); "[]" when the list
  // cannot be encoded.
  static std::string encode(const std::vector<std::string>& list);
  // "[" + the decimal ids joined by "," + "]"; an empty list gives "[]".
  static std::string encode(const std::vector<int64_t>& list);
};

}  // namespace tavrel::store
