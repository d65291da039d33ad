// Small readers shared by the task and workspace observation envelopes: each answers none
// (or null) instead of throwing, since a malformed stored row is refused, never an error.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/enum_texts.h"
#include "platform/json.h"
#include "platform/uuid.h"

namespace tavrel::store::observation_reading {

// The lower-case canonical form of a UUID text; the text itself when it is no UUID.
inline std::string lowerUUID(std::string_view id) {
  return platform::normalizedUUID(id, platform::UUIDCase::lower).value_or(std::string(id));
}

// Whether the object's keys are exactly `keys`, each once.
template <size_t N>
bool hasExactly(const json::Object& o, const std::array<std::string_view, N>& keys) {
  if (o.size() != N) return false;
  std::set<std::string_view> seen;
  for (const auto& [k, v] : o) {
    if (std::find(keys.begin(), keys.end(), k) == keys.end() || !seen.insert(k).second) {
      return false;
    }
  }
  return true;
}

// The first member named `key`; null when there is none.
inline const json::Value& member(const json::Object& o, std::string_view key) {
  for (const auto& [k, v] : o) {
    if (k == key) return v;
  }
  static const json::Value null;
  return null;
}

inline std::optional<int64_t> integer(const json::Value& v) {
  if (v.type() != json::Type::integer) return std::nullopt;
  return v.asInteger();
}

inline std::optional<std::string> text(const json::Value& v) {
  if (!v.isString()) return std::nullopt;
  return v.asString();
}

// A string that is one of the enumeration's texts.
template <class E>
std::optional<E> word(const json::Value& v) {
  if (!v.isString()) return std::nullopt;
  return enumFromText<E>(v.asString());
}

}  // namespace tavrel::store::observation_reading
