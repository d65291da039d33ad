// Window chrome: the interface lines (menu items, tab titles, toolbar labels, footers) that
// an app's window text repeats in every capture.
//
// `ChromeDetector` holds the line rules. A line is compared in a normalised form (NFKC,
// white space collapsed, folded for case, diacritics and width), kept only when it has
// between `minChars` and `maxChars` characters and at least one letter or number; a line
// is chrome when the SHA-256 of that form is in the app's learned set. A line is learned as
// chrome when it recurs in the samples of at least `minSessionKeys` distinct capture
// sessions (a sample without a session counts as a session of its own). The detector also
// holds two tests the line index applies: base64-like blobs, and a last word cut by capture
// truncation.
//
// `ChromeCache` keeps each app's learned set in memory, rebuilt from the store's recent
// captures when it is missing or older than `chromeMaxAgeMinutes`. Sets are never stored.
//
//   ChromeCache cache;
//   ChromeHashes chrome = cache.hashes("com.apple.mail", now, store, ChromeSettings{});
//   std::string text = ChromeDetector::strip(snapshot.text, chrome, 3, 200);
//
// Character counts are user-perceived characters (extended grapheme clusters). The detector
// is pure; the cache is safe to share between threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/calls/chat.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

// A set of chrome line hashes (lowercase hexadecimal SHA-256 of normalised lines).
using ChromeHashes = std::unordered_set<std::string>;

// The memory settings that learning and caching chrome read; the names and defaults are the
// memory settings'. `from` copies them out of any settings value that has those members.
struct ChromeSettings {
  int64_t chromeWindowDays = 14;
  int64_t chromeSampleLimit = 400;
  int64_t chromeMinSessionKeys = 3;
  int64_t chromeMaxAgeMinutes = 60;
  int64_t chromeMinLineChars = 3;
  int64_t chromeMaxLineChars = 200;

  template <typename Config>
  static ChromeSettings from(const Config& config) {
    return {static_cast<int64_t>(config.chromeWindowDays),
            static_cast<int64_t>(config.chromeSampleLimit),
            static_cast<int64_t>(config.chromeMinSessionKeys),
            static_cast<int64_t>(config.chromeMaxAgeMinutes),
            static_cast<int64_t>(config.chromeMinLineChars),
            static_cast<int64_t>(config.chromeMaxLineChars)};
  }

  bool operator==(const ChromeSettings&) const = default;
};

// One learned chrome line.
struct ChromeLine {
  std::string hash;
  // Distinct session keys whose samples held the line.
  int64_t sessionKeys = 0;
  // Samples that held the line at least once.
  int64_t snapshots = 0;
  bool operator==(const ChromeLine&) const = default;
};

struct ChromeDetector {
  // Letters, digits and "+/-_." : the characters of a base64-like blob.
  static constexpr std::string_view base64Alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_.";

  // The comparable form of a line, or none when it is shorter than `minChars`, longer than
  // `maxChars` or has no letter and no number.
  static std::optional<std::string> normalizeLine(std::string_view line, int64_t minChars,
                                                  int64_t maxChars);
  // TextHash::sha256 of the normalised line, or none.
  static std::optional<std::string> lineHash(std::string_view line, int64_t minChars,
                                             int64_t maxChars);
  // The lines that recur in the samples of at least `minSessionKeys` distinct session keys,
  // most keys first, then by hash.
  static std::vector<ChromeLine> recurring(const std::vector<store::ChromeSample>& samples,
                                           int64_t minSessionKeys, int64_t minChars,
                                           int64_t maxChars);
  // Whether every comparable line of `text` is chrome (at least one such line); a text
  // without comparable lines is chrome when, trimmed, it is shorter than `minChars`.
  static bool isChrome(std::string_view text, const ChromeHashes& chrome, int64_t minChars,
                       int64_t maxChars);
  // `text` without its chrome lines (split at line feeds), without leading and trailing blank
  // lines and with runs of blank lines cut to one. An empty set returns the text unchanged.
  static std::string strip(std::string_view text, const ChromeHashes& chrome, int64_t minChars,
                           int64_t maxChars);
  // Whether a line is a blob of at least 24 base64 characters (trailing "=" not counted) with
  // at least one digit or one of "+/-_.".
  static bool isBase64Blob(std::string_view line);
  // Whether the line's last word is a lower-case fragment cut off where the capture was
  // truncated (short complete words such as "ok" or "done" excepted).
  static bool isCutMidWord(std::string_view line, bool endsAtCaptureTruncation);
};

class ChromeCache {
 public:
  struct Entry {
    ChromeHashes hashes;
    int64_t computedAt = 0;
  };

  // The app's chrome set: the cached one while it is younger than `chromeMaxAgeMinutes`
  // (an entry dated after `now` is stale), else learned anew from the store's samples of
  // the last `chromeWindowDays` and cached. Throws the store's error; the cache then keeps
  // what it had. The store is read outside the lock; two callers may both rebuild and the
  // later write wins.
  ChromeHashes hashes(std::string_view appBundleID, int64_t now, store::TavrelStore& store,
                      const ChromeSettings& settings);
  // Forgets every learned set.
  void clear();

 private:
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by lock_
};

}  // namespace tavrel::memory
