// How the command line's result records become JSON.
//
// A result record is a plain value record that lists its members once, with the key each
// is printed under:
//
//   struct WorkVerbOut {
//     int64_t id = 0;
//     std::string verb;
//     static constexpr auto members() {
//       using R = WorkVerbOut;
//       return std::tuple{member("id", &R::id), member("verb", &R::verb)};
//     }
//     TAVREL_RESULT_RECORD(WorkVerbOut)
//   };
//
// and gets `toJSON()` and field-by-field `==` from that list. The keys are written as the
// printed (snake-case) keys; the command line's JSON printer sorts them. Member types are
// 64-bit integers, doubles, booleans, texts, optionals of any of these (left out when
// absent, never null), lists, nested records, and maps of counts keyed by data (`Counts`,
// printed with their keys as held).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json.h"

namespace tavrel::cli {

// A map of counts keyed by data: application names, job kinds, state names, reasons.
using Counts = std::map<std::string, int64_t>;

template <class R, class T>
struct ResultMember {
  std::string_view key;
  T R::*pointer;
};

template <class R, class T>
constexpr ResultMember<R, T> member(std::string_view key, T R::*pointer) {
  return ResultMember<R, T>{key, pointer};
}

namespace result_coding {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
json::Value encode(const T& value);

template <class R>
json::Value encodeRecord(const R& record) {
  json::Object members;
  std::apply(
      [&](const auto&... m) {
        auto add = [&](const auto& one) {
          const auto& v = record.*(one.pointer);
          using V = std::decay_t<decltype(v)>;
          if constexpr (IsOptional<V>::value) {
            if (v) members.emplace_back(std::string(one.key), encode(*v));
          } else {
            members.emplace_back(std::string(one.key), encode(v));
          }
        };
        (add(m), ...);
      },
      R::members());
  return json::Value(std::move(members));
}

template <class T>
json::Value encode(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int64_t> ||
                std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
    return json::Value(value);
  } else if constexpr (std::is_same_v<T, Counts>) {
    json::Object members;
    for (const auto& [key, count] : value) members.emplace_back(key, json::Value(count));
    return json::Value(std::move(members));
  } else if constexpr (requires { T::members(); }) {
    return encodeRecord(value);
  } else {
    json::Array elements;
    for (const auto& element : value) elements.push_back(encode(element));
    return json::Value(std::move(elements));
  }
}

}  // namespace result_coding

// A list of records as one JSON array.
template <class R>
json::Value toJSONArray(const std::vector<R>& rows) {
  return result_coding::encode(rows);
}

}  // namespace tavrel::cli

#define TAVREL_RESULT_RECORD(X)                               \
  ::tavrel::json::Value toJSON() const {                      \
    return ::tavrel::cli::result_coding::encodeRecord(*this); \
  }                                                           \
  bool operator==(const X&) const = default;
