// Work identity: how the work list recognises that a promise it is handed is a task it
// already holds, and the title key that screen lists and duplicate checks share.
//
// A title's normalised form folds case, diacritics and width, keeps letters, marks and
// digits, and joins the words with single blanks:
//
//   normalizedTitle("  Ｒｅｖｉｅｗ  café—notes!! ")   // "review cafe notes"
//   screenKey("linear", "Fix the Login page!")         // "screen:linear:fix the login page"
//
// Two promises are the same task when they carry the same words (a same-words key: the whole
// normalised title, once it holds three words of three or more characters) and were read
// from the same party, or when their titles score at least 0.75 (shared tokens over all
// tokens, at least two shared) for the same counterpart within three days (work_promotions.h
// applies these rules to stored items). Everything here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tavrel::store {

// The title with case, diacritics and width folded (no locale), letters, marks and digits
// kept, and every run of anything else between two kept characters turned into one blank;
// empty for a title without letters or digits.
std::string normalizedTitle(std::string_view title);

// "screen:" + provider (unchanged) + ":" + the normalised title.
std::string screenKey(std::string_view provider, std::string_view title);

namespace WorkIdentity {

inline constexpr const char* keyPrefixes[] = {"followup:", "mail:"};
// The same-party window and the created-at window of the same-task search: 72 hours.
inline constexpr int64_t windowMs = 259'200'000;
inline constexpr size_t shortestToken = 3;
inline constexpr size_t sharedTokenFloor = 2;
inline constexpr double titleFloor = 0.75;
inline constexpr size_t sameWordsFloor = 3;
inline constexpr const char* sameWordsRule = "same_words";
inline constexpr const char* sameTitleRule = "same_task";

// Where and from whom a promise was read: the counterpart entity, the app the promise was
// read in, and when the item was created.
struct Reading {
  std::optional<int64_t> counterpart{};
  std::optional<std::string> app{};
  int64_t createdAt = 0;
  bool operator==(const Reading&) const = default;
};

// Whether identity reads items of this key: keys beginning "followup:" or "mail:".
bool reads(std::string_view key);
// The distinct words of three or more characters of the normalised title.
std::set<std::string> tokens(std::string_view title);
// Shared tokens over all tokens (Jaccard), with at least two shared; none below 0.75.
std::optional<double> titleScore(const std::set<std::string>& a, const std::set<std::string>& b);
// The whole normalised title when it has three words of three or more characters.
std::optional<std::string> sameWordsKey(std::string_view title);
// The same counterpart when both readings have one; otherwise the same app, the first
// reading's not empty, with creation times at most 72 hours apart (inclusive).
bool sameParty(const Reading& first, const Reading& second);

}  // namespace WorkIdentity
}  // namespace tavrel::store
