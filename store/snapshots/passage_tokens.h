// Counting a long moment's matches in memory, as the index's own statements would count them.
//
// The best-passage ranking needs, for many windows of one long text, the window's token count
// and the marks that highlight() would put around each phrase of the query. Asking SQLite for
// each window costs a scratch table per window; instead the text is tokenized once, here, with
// the index's own tokenizer, and every window is counted from those tokens. The counts and
// offsets are exactly those the statements give (store/snapshots/search_test.cc compares the
// two on generated moments); a text this code cannot mirror exactly is left to the statements
// (see `PassageRanking`).
//
// Internal to the search (store/snapshots/passage_ranking.cc and search.cc).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/snapshots/passage_ranking.h"

namespace tavrel::store {

namespace search_detail {

// One token of a text: its bytes' place in the text it came from, and the phrase tokens it
// matches, one bit per phrase token.
struct Token {
  int32_t start = 0;  // byte offsets in the text the token came from
  int32_t end = 0;
  uint64_t mask = 0;  // the phrase tokens this token matches
};

// A merged run of instances (token positions, inclusive), as highlight() opens one mark.
struct Instance {
  int32_t first = 0;
  int32_t last = 0;
};

}  // namespace search_detail

// The in-memory matcher of one search's phrases: the index's tokenizer, reached through the
// fts5_api of a private in-memory connection, and the phrases' query tokens.
struct PassageRanking::Matcher {
  using Token = search_detail::Token;
  using Instance = search_detail::Instance;

  Matcher() = default;
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  std::unique_ptr<platform::Database> db;
  // The index's tokenizer: "porter" over "unicode61 remove_diacritics 2".
  fts5_tokenizer api{};
  Fts5Tokenizer* tokenizer = nullptr;
  // The same "unicode61 remove_diacritics 2" alone: the words before stemming.
  fts5_tokenizer wordsApi{};
  Fts5Tokenizer* words = nullptr;
  // The first bytes of the phrase tokens.
  std::array<bool, 256> firstBytes{};

  struct Phrase {
    std::vector<std::string> tokens;
    bool prefix = false;
    int firstBit = 0;
  };
  std::vector<Phrase> phrases;
  std::unordered_map<std::string_view, uint64_t> exact;
  std::vector<std::pair<std::string_view, uint64_t>> prefixes;

  // Runs the index's tokenizer over `text` and calls `onToken(bytes, start, end)` for each
  // token; false when the tokenizer failed or gave a colocated token (not mirrored here).
  template <class F>
  bool tokenize(std::string_view text, int flags, F&& onToken);
  template <class F>
  static bool tokenizeWith(const fts5_tokenizer& api, Fts5Tokenizer* tokenizer,
                           std::string_view text, int flags, F&& onToken);
  // The phrase tokens that document token `token` matches.
  uint64_t maskOf(std::string_view token) const;
  // The document tokens of `text[from, to)`, appended with absolute byte offsets; false when
  // the text cannot be mirrored.
  bool documentTokens(const std::string& text, int32_t from, int32_t to, std::vector<Token>& out);
  // The instances of phrase `p` among `tokens[lo, hi)`, in position order.
  void instances(const std::vector<Token>& tokens, size_t lo, size_t hi, size_t p,
                 std::vector<Instance>& out) const;
  // highlight()'s walk over `tokens[lo, hi)` with the instances (positions relative to lo,
  // sorted by first position): calls onOpen(byte) and onClose(byte) where it would insert
  // its marks.
  template <class Open, class Close>
  static void highlight(const std::vector<Token>& tokens, size_t lo, size_t hi,
                        const std::vector<Instance>& instances, int32_t columnStart, Open&& onOpen,
                        Close&& onClose);
  // The number of marks highlight() opens for phrase `p` over tokens[lo, hi).
  int64_t marks(const std::vector<Token>& tokens, size_t lo, size_t hi, size_t p,
                std::vector<Instance>& scratch, int32_t columnStart) const;
};

namespace search_detail {

// Makes the in-memory matcher, or none when a phrase cannot be matched in memory.
std::unique_ptr<PassageRanking::Matcher> makeMatcher(
    const std::vector<std::pair<std::string, int>>& phrases);

// The characters (grapheme clusters) of a text, as byte offsets. A text in which every
// byte is a character of its own (ASCII without CR LF: its character count equals its byte
// count) needs no table.
struct Characters {
  int64_t count = 0;
  bool identity = false;
  std::vector<int32_t> charAt;  // byte offset of each character, and the text's size last

  int32_t byteOf(int64_t index) const {
    return identity ? static_cast<int32_t>(index) : charAt[static_cast<size_t>(index)];
  }
  // The index of the character that starts at `byte`; -1 when none does.
  int32_t indexOf(int32_t byte) const {
    if (identity) return byte;
    auto it = std::lower_bound(charAt.begin(), charAt.end(), byte);
    return it != charAt.end() && *it == byte ? static_cast<int32_t>(it - charAt.begin()) : -1;
  }
};
Characters charactersOf(const std::string& text);

// One long candidate, tokenized once: the text's characters and tokens, and the matches
// per phrase in its title and URL.
struct Candidate {
  const std::string* text = nullptr;
  Characters chars;
  std::vector<Token> tokens;
  int64_t extraLength = 0;           // tokens of title and URL
  std::vector<int64_t> extraCounts;  // per phrase, matches in title and URL
};

// Tokenizes `text` (whose characters are `chars`), `title` and `url` into `c`, which keeps
// a pointer to `text`; false when one of them cannot be mirrored exactly.
bool prepareCandidate(PassageRanking::Matcher& m, const std::string& text, Characters chars,
                      const std::optional<std::string>& title,
                      const std::optional<std::string>& url, Candidate& c);

// Offsets (in characters) where highlight() opens a mark for term `term` in the text; none
// when a mark would fall inside a character (the marked text would then split it).
std::optional<std::vector<int64_t>> termOffsets(
    const PassageRanking::Matcher& m, const std::vector<std::pair<std::string, int>>& phrases,
    const Candidate& c, size_t term);

// Token count and matches per phrase of the passage from character `start` to `end`: the
// text's own tokens that lie wholly inside, and the tokens of the two cut pieces at its
// edges tokenized on their own, as tokenizing the passage alone would give them. `passage`
// and `scratch` are working space; false when a piece cannot be mirrored.
bool windowCounts(PassageRanking::Matcher& m, const Candidate& c, int64_t start, int64_t end,
                  std::vector<Token>& passage, std::vector<Instance>& scratch, int64_t& length,
                  std::map<size_t, int64_t>& frequency);

}  // namespace search_detail

}  // namespace tavrel::store
