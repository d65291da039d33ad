// Whether a stored value holds a forgotten term, and how such a value is blanked.
//
// Two matchers behind one interface:
//   TermMatcher knows the term itself (its casefolded form and, when different, its
//     JSON-escaped form); forgetting uses it while it cleans the files, through the SQL
//     functions tavrel_forget_hit and tavrel_forget_scrub.
//   TombstoneMatcher knows only the keyed hashes of forgotten terms (main.tombstones),
//     never the terms: for every tombstoned length n it hashes each window of n code points
//     of the casefolded text. The connection registers it as tavrel_tomb_hit and
//     tavrel_tomb_scrub, which the temporary tombstone triggers call; the raw append and
//     EngineStore::isForgotten test text with it.
// The tombstone hash of a text x is the lowercase hex of the 16-byte BLAKE2b digest, keyed
// with the store's hash key (empty: unkeyed), of "tavrel.forget/1", the byte 0x1F and the
// UTF-8 of x. Matching is by casefold and code-point substring, no word boundaries.
//
// ForgetScrub applies a matcher to a cell by its column's ContentKind: text as text; json
// parsed, its strings tested except under structural keys (a cell that is not JSON is
// tested as text); wire as raw text, then every string and key of its JSON. A matching text
// or wire cell scrubs to NULL, a json cell to its canonical JSON with matching strings
// replaced by null.
//
// Matchers are immutable values; the SQL functions run on the connection's serial queue.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/py_json.h"
#include "engine-core/py_str.h"
#include "engine-store/store_errors.h"
#include "engine-store/store_schema.h"
#include "platform/database.h"

namespace tavrel::engine {

class ForgetMatcher {
 public:
  virtual ~ForgetMatcher() = default;
  virtual bool holds(std::string_view text) const = 0;
};

class TermMatcher final : public ForgetMatcher {
 public:
  explicit TermMatcher(std::vector<PyStr> needles) : needles(std::move(needles)) {}
  bool holds(std::string_view text) const override;
  std::vector<PyStr> needles;
};

// Tests every window of the casefolded text whose length is a tombstoned length, except
// that a window equal to the one before it (inside a run of one repeated code point) is not
// hashed again: the windows of a run cost nothing, and the scan over a long run moves a
// block at a time. An ASCII text is read as it is (its casefold is its lower case) without
// decoding. A window made of one repeated code point has its hash kept (a few dozen, for
// windows of 64 code points and more), so a long run of one letter is hashed once per
// tombstoned length, not once per text. Immutable once built; copies share that memory,
// which takes its own lock.
class TombstoneMatcher final : public ForgetMatcher {
 public:
  TombstoneMatcher() = default;
  TombstoneMatcher(std::string key, std::map<int64_t, std::set<std::string>> hashesByLength)
      : key(std::move(key)), hashesByLength(std::move(hashesByLength)) {}
  bool holds(std::string_view text) const override;
  bool isEmpty() const { return hashesByLength.empty(); }

  std::string key;
  std::map<int64_t, std::set<std::string>> hashesByLength;

 private:
  // The hex digests of windows of one repeated code point, by (code point, length).
  struct RunHashes {
    std::mutex lock;
    std::map<std::pair<char32_t, int64_t>, std::string> digests;
  };
  std::string runDigest(char32_t c, int64_t n, std::string_view window) const;
  std::shared_ptr<RunHashes> runHashes_ = std::make_shared<RunHashes>();
};

namespace StoreForget {
// "tavrel.forget/1" and the unit separator: 16 bytes.
inline constexpr std::string_view tombstoneDomain = "tavrel.forget/1\x1f";
// The tombstone hash of a text (already casefolded) under a hash key.
std::string tombstoneHash(std::string_view text, std::string_view key);
}  // namespace StoreForget

namespace ForgetScrub {
bool holds(std::string_view text, ContentKind kind, const ForgetMatcher& matcher);
// The value that replaces a matching cell; nothing stands for SQL NULL.
std::optional<std::string> scrubbed(std::string_view text, ContentKind kind,
                                    const ForgetMatcher& matcher);

// The pair of SQL functions prefix_hit(value, kind) and prefix_scrub(value, kind).
struct Functions {
  std::string prefix;
  std::shared_ptr<const ForgetMatcher> matcher;
  // Registers one of the two (deterministic, UTF-8); SQLite owns the context from then on.
  void registerIn(platform::Database& db, bool scrub) const;
  // Unregisters both; throws CleanupFailure when SQLite refuses.
  void remove(platform::Database& db) const;
};
}  // namespace ForgetScrub

}  // namespace tavrel::engine
