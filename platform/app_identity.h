// The desktop app's identity as the command-line tools see it: its bundle identifier, which
// names the app's user-defaults suite and the app's own process, and the defaults keys the
// app names after it. Everything that needs one of these reads it from here.
#pragma once

#include <array>
#include <cstddef>

namespace tavrel::platform {
namespace detail {

// `prefix` followed by `suffix`, as one NUL-terminated array, at compile time.
template <std::size_t N, std::size_t M>
constexpr std::array<char, N + M - 1> joinLiterals(const char (&prefix)[N],
                                                   const char (&suffix)[M]) {
  std::array<char, N + M - 1> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) out[i] = prefix[i];
  for (std::size_t i = 0; i < M; ++i) out[N - 1 + i] = suffix[i];
  return out;
}

}  // namespace detail

// The app's bundle identifier. It is also the name of the app's user-defaults suite.
inline constexpr char kAppBundleIdentifier[] = "app.tavrel.Tavrel";
// The bundle identifier of the product's task app.
inline constexpr char kTaskAppBundleIdentifier[] = "app.tavrel.Tasks";

namespace detail {
inline constexpr auto kListModeKeyText = joinLiterals(kAppBundleIdentifier, ".listMode");
inline constexpr auto kDeveloperToolsKeyText = joinLiterals(kAppBundleIdentifier, ".devTools");
}  // namespace detail

// The defaults key of the app's memory list mode.
inline constexpr const char* kListModeKey = detail::kListModeKeyText.data();
// The defaults key that switches the app's developer tools on.
inline constexpr const char* kDeveloperToolsDefaultsKey = detail::kDeveloperToolsKeyText.data();

}  // namespace tavrel::platform
