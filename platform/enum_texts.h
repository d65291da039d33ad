// Enumerations written as text: each case has one fixed text (a stored text in a database
// column, a wire name in JSON), and the text reads back to exactly that case.
//
// An enumeration declares its texts once, in declaration order, next to itself:
//
//   enum class JobState { queued, running, done, failed };
//   TAVREL_ENUM_TEXTS(JobState, "queued", "running", "done", "failed");
//
//   enumText(JobState::done)                // "done"
//   enumFromText<JobState>("done")          // JobState::done
//   enumFromText<JobState>("Done")          // none: exact match, no trimming, no aliases
//   enumCases<JobState>()                   // every case in declaration order
//
// The macro defines a constexpr function in the enumeration's own namespace that
// argument-dependent lookup finds, so an enumeration of any library can declare its texts
// where it is declared. The record coding (platform/record.h) writes such an enumeration as
// its text in rows and JSON and reads it back, failing on a text that names no case.
// Everything here is constant; safe to share between threads.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tavrel {

// An enumeration's type name (for messages) and its texts in declaration order.
template <size_t N>
struct EnumTextTable {
  std::string_view name;
  std::array<std::string_view, N> texts;
};

template <size_t N>
constexpr EnumTextTable<N> makeEnumTextTable(std::string_view name,
                                             const std::array<std::string_view, N>& texts) {
  return EnumTextTable<N>{name, texts};
}

// Declares the texts of enumeration `E` (a scoped enumeration whose cases count from 0).
#define TAVREL_ENUM_TEXTS(E, ...)                                                               \
  constexpr auto enumTextTable(E) {                                                             \
    return ::tavrel::makeEnumTextTable(#E, ::std::to_array<::std::string_view>({__VA_ARGS__})); \
  }

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E e) {
  enumTextTable(e);
};

// The texts of `E`, as one constant.
template <TextEnum E>
inline constexpr auto enumTexts = enumTextTable(E{});

// The text of a case.
template <TextEnum E>
constexpr std::string_view enumText(E e) {
  return enumTexts<E>.texts[static_cast<size_t>(e)];
}

// The case whose text is exactly `text`, or none.
template <TextEnum E>
constexpr std::optional<E> enumFromText(std::string_view text) {
  const auto& texts = enumTexts<E>.texts;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Every case, in declaration order.
template <TextEnum E>
constexpr auto enumCases() {
  std::array<E, enumTexts<E>.texts.size()> cases{};
  for (size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<E>(i);
  return cases;
}

}  // namespace tavrel
