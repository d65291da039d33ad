// Counting in memory (see passage_tokens.h).
//
// The index's tokenizer is run directly, through the fts5_api of a private in-memory
// connection, on each long text, its title and its URL once. A phrase matches at a token
// position when every one of its query tokens equals the document token at that position
// and the following ones (the last token of a prefix phrase need only begin the document
// token): exactly how FTS5 finds phrase instances. The instances are then walked as
// highlight() walks them (overlapping instances merge; a match that starts at the very
// byte where the previous one ended continues it), so the counts and offsets are those the
// statements read from SQLite. Each phrase token is one bit of a 64-bit mask; every
// document token carries the mask of the phrase tokens it matches, so that matching a
// phrase at a position is a few mask tests.
//
// A window of a long text is counted from the text's own tokens that lie wholly inside it,
// and the two pieces its edges cut from words, tokenized on their own (as the statements
// tokenize the window alone). Offsets are turned into characters (grapheme clusters) through
// a table of the text's character starts, or none for a text whose bytes are its characters.
#include "store/snapshots/passage_tokens.h"

#include <climits>
#include <type_traits>

#include "platform/text.h"
#include "store/snapshots/search_index.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

using platform::Database;

namespace {

// FTS5 truncates longer tokens to this many bytes, in the index and in queries alike.
constexpr int kMaxTokenBytes = 32768;

}  // namespace

PassageRanking::Matcher::~Matcher() {
  if (tokenizer) api.xDelete(tokenizer);
  if (words) wordsApi.xDelete(words);
}

template <class F>
bool PassageRanking::Matcher::tokenize(std::string_view text, int flags, F&& onToken) {
  return tokenizeWith(api, tokenizer, text, flags, std::forward<F>(onToken));
}

template <class F>
bool PassageRanking::Matcher::tokenizeWith(const fts5_tokenizer& api, Fts5Tokenizer* tokenizer,
                                           std::string_view text, int flags, F&& onToken) {
  struct Context {
    std::remove_reference_t<F>* onToken;
    bool colocated = false;
  } context{&onToken};
  auto callback = [](void* ctx, int tflags, const char* token, int size, int start,
                     int end) -> int {
    auto* c = static_cast<Context*>(ctx);
    if (tflags & FTS5_TOKEN_COLOCATED) {
      c->colocated = true;
      return SQLITE_OK;
    }
    (*c->onToken)(std::string_view(token, static_cast<size_t>(std::min(size, kMaxTokenBytes))),
                  start, end);
    return SQLITE_OK;
  };
  if (text.size() > static_cast<size_t>(INT32_MAX / 2)) return false;
  int rc = api.xTokenize(tokenizer, &context, flags, text.data(), static_cast<int>(text.size()),
                         callback);
  return rc == SQLITE_OK && !context.colocated;
}

uint64_t PassageRanking::Matcher::maskOf(std::string_view token) const {
  uint64_t mask = 0;
  if (auto it = exact.find(token); it != exact.end()) mask |= it->second;
  for (const auto& [prefix, bits] : prefixes) {
    if (token.substr(0, prefix.size()) == prefix) mask |= bits;
  }
  return mask;
}

// The document tokens of `text[from, to)`, appended with absolute byte offsets.
//
// The words are split by unicode61 alone, and only the words whose stem could match a
// phrase token are stemmed (by the index's tokenizer, over the word's own bytes, which
// give that one word again). The porter step leaves a word of fewer than 3 or more than
// 64 bytes as it is; otherwise it only rewrites an ASCII ending ("s", "ed", "ing",
// "ational", a final "y", "e" or "l", ...) and keeps at least the stem before it, which is
// never empty. So a word that ends in a byte above 0x7F is its own stem, and a stem
// always begins with its word's first byte: a word whose first byte begins no phrase
// token matches none.
bool PassageRanking::Matcher::documentTokens(const std::string& text, int32_t from, int32_t to,
                                             std::vector<Token>& out) {
  bool stemmed = true;
  bool ok = tokenizeWith(
      wordsApi, words,
      std::string_view(text).substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
      FTS5_TOKENIZE_DOCUMENT, [&](std::string_view t, int start, int end) {
        uint64_t mask = 0;
        if (t.size() < 3 || t.size() > 64 || static_cast<unsigned char>(t.back()) > 0x7f) {
          mask = maskOf(t);
        } else if (firstBytes[static_cast<unsigned char>(t.front())]) {
          int n = 0;
          std::string_view word(text.data() + from + start, static_cast<size_t>(end - start));
          stemmed = tokenize(word, FTS5_TOKENIZE_DOCUMENT,
                             [&](std::string_view stem, int, int) {
                               ++n;
                               mask = maskOf(stem);
                             }) &&
                    n == 1 && stemmed;
        }
        out.push_back({from + start, from + end, mask});
      });
  return ok && stemmed;
}

void PassageRanking::Matcher::instances(const std::vector<Token>& tokens, size_t lo, size_t hi,
                                        size_t p, std::vector<Instance>& out) const {
  const Phrase& phrase = phrases[p];
  size_t n = phrase.tokens.size();
  if (hi - lo < n) return;
  uint64_t firstBit = uint64_t{1} << phrase.firstBit;
  for (size_t i = lo; i + n <= hi; ++i) {
    if (!(tokens[i].mask & firstBit)) continue;
    bool all = true;
    for (size_t k = 1; k < n && all; ++k) all = tokens[i + k].mask & (firstBit << k);
    if (all) out.push_back({static_cast<int32_t>(i - lo), static_cast<int32_t>(i - lo + n - 1)});
  }
}

template <class Open, class Close>
void PassageRanking::Matcher::highlight(const std::vector<Token>& tokens, size_t lo, size_t hi,
                                        const std::vector<Instance>& instances, int32_t columnStart,
                                        Open&& onOpen, Close&& onClose) {
  size_t next = 0;
  int32_t iterStart = -1, iterEnd = -1;
  auto advance = [&] {  // the coalesced instance iterator
    iterStart = iterEnd = -1;
    while (next < instances.size()) {
      const Instance& in = instances[next];
      if (iterStart < 0) {
        iterStart = in.first;
        iterEnd = in.last;
      } else if (in.first <= iterEnd) {
        iterEnd = std::max(iterEnd, in.last);
      } else {
        break;
      }
      ++next;
    }
  };
  advance();
  bool open = false;
  int32_t copied = columnStart;
  for (size_t i = lo; i < hi; ++i) {
    if (!open && iterStart < 0) break;
    auto position = static_cast<int32_t>(i - lo);
    const Token& t = tokens[i];
    if (open && (position <= iterStart || iterStart < 0) && t.start > copied) {
      onClose(copied);
      open = false;
    }
    if (position == iterStart && !open) {
      onOpen(t.start);
      copied = t.start;
      open = true;
    }
    if (position == iterEnd) {
      copied = t.end;
      advance();
    }
  }
  if (open) onClose(copied);
}

int64_t PassageRanking::Matcher::marks(const std::vector<Token>& tokens, size_t lo, size_t hi,
                                       size_t p, std::vector<Instance>& scratch,
                                       int32_t columnStart) const {
  scratch.clear();
  instances(tokens, lo, hi, p, scratch);
  if (scratch.empty()) return 0;
  int64_t count = 0;
  highlight(
      tokens, lo, hi, scratch, columnStart, [&](int32_t) { ++count; }, [](int32_t) {});
  return count;
}

namespace search_detail {

std::unique_ptr<PassageRanking::Matcher> makeMatcher(
    const std::vector<std::pair<std::string, int>>& phrases) {
  auto m = std::make_unique<PassageRanking::Matcher>();
  m->db = std::make_unique<Database>(":memory:", TavrelStore::ownedDatabaseConfiguration());
  fts5_api* api = fts5Api(*m->db);
  if (!api) return nullptr;
  void* userData = nullptr;
  if (api->xFindTokenizer(api, "porter", &userData, &m->api) != SQLITE_OK) return nullptr;
  const char* arguments[] = {"unicode61", "remove_diacritics", "2"};
  if (m->api.xCreate(userData, arguments, 3, &m->tokenizer) != SQLITE_OK) {
    m->tokenizer = nullptr;
    return nullptr;
  }
  if (api->xFindTokenizer(api, "unicode61", &userData, &m->wordsApi) != SQLITE_OK) return nullptr;
  if (m->wordsApi.xCreate(userData, arguments + 1, 2, &m->words) != SQLITE_OK) {
    m->words = nullptr;
    return nullptr;
  }
  // Each phrase is one quoted string, with a star for a prefix.
  int bits = 0;
  for (const auto& [expression, term] : phrases) {
    PassageRanking::Matcher::Phrase phrase;
    std::string_view e = expression;
    if (e.ends_with('*')) {
      phrase.prefix = true;
      e.remove_suffix(1);
    }
    if (e.size() < 2 || e.front() != '"' || e.back() != '"') return nullptr;
    e = e.substr(1, e.size() - 2);
    std::string text;
    for (size_t i = 0; i < e.size(); ++i) {
      if (e[i] == '"') {
        if (i + 1 >= e.size() || e[i + 1] != '"') return nullptr;
        ++i;
      }
      text += e[i];
    }
    int flags = FTS5_TOKENIZE_QUERY | (phrase.prefix ? FTS5_TOKENIZE_PREFIX : 0);
    if (!m->tokenize(text, flags,
                     [&](std::string_view t, int, int) { phrase.tokens.emplace_back(t); }))
      return nullptr;
    if (phrase.tokens.empty() || bits + static_cast<int>(phrase.tokens.size()) > 64) return nullptr;
    phrase.firstBit = bits;
    bits += static_cast<int>(phrase.tokens.size());
    for (const auto& t : phrase.tokens) {
      if (t.empty()) return nullptr;
      m->firstBytes[static_cast<unsigned char>(t.front())] = true;
    }
    m->phrases.push_back(std::move(phrase));
  }
  for (const auto& phrase : m->phrases) {
    for (size_t k = 0; k < phrase.tokens.size(); ++k) {
      uint64_t bit = uint64_t{1} << (phrase.firstBit + static_cast<int>(k));
      if (phrase.prefix && k + 1 == phrase.tokens.size()) {
        auto it = std::find_if(m->prefixes.begin(), m->prefixes.end(),
                               [&](const auto& p) { return p.first == phrase.tokens[k]; });
        if (it == m->prefixes.end()) {
          m->prefixes.emplace_back(phrase.tokens[k], bit);
        } else {
          it->second |= bit;
        }
      } else {
        m->exact[phrase.tokens[k]] |= bit;
      }
    }
  }
  return m;
}

namespace {

// Texts with bytes that highlight() output cannot carry faithfully (NUL ends its copy;
// U+0002 and U+0003 are the marks themselves) are counted by the statements.
bool mirrorable(std::string_view s) {
  return s.find_first_of(std::string_view("\0\x02\x03", 3)) == std::string_view::npos &&
         s.size() < static_cast<size_t>(INT32_MAX / 2);
}

}  // namespace

Characters charactersOf(const std::string& text) {
  Characters c;
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char b) { return static_cast<unsigned char>(b) < 0x80; });
  if (ascii && platform::graphemeCount(text) == text.size()) {
    c.identity = true;
    c.count = static_cast<int64_t>(text.size());
    return c;
  }
  std::vector<std::string_view> chars = platform::graphemes(text);
  c.count = static_cast<int64_t>(chars.size());
  c.charAt.reserve(chars.size() + 1);
  for (size_t i = 0; i < chars.size(); ++i) {
    auto at = static_cast<int32_t>(chars[i].data() - text.data());
    c.charAt.push_back(at);
  }
  c.charAt.push_back(static_cast<int32_t>(text.size()));
  return c;
}

bool prepareCandidate(PassageRanking::Matcher& m, const std::string& text, Characters chars,
                      const std::optional<std::string>& title,
                      const std::optional<std::string>& url, Candidate& c) {
  if (!mirrorable(text) || (title && !mirrorable(*title)) || (url && !mirrorable(*url)))
    return false;
  c.text = &text;
  c.chars = std::move(chars);
  if (!m.documentTokens(text, 0, static_cast<int32_t>(text.size()), c.tokens)) return false;
  c.extraCounts.assign(m.phrases.size(), 0);
  std::vector<Instance> scratch;
  for (const auto* column : {&title, &url}) {
    if (!*column) continue;
    std::vector<Token> tokens;
    if (!m.documentTokens(**column, 0, static_cast<int32_t>((*column)->size()), tokens))
      return false;
    c.extraLength += static_cast<int64_t>(tokens.size());
    for (size_t p = 0; p < m.phrases.size(); ++p)
      c.extraCounts[p] += m.marks(tokens, 0, tokens.size(), p, scratch, 0);
  }
  return true;
}

std::optional<std::vector<int64_t>> termOffsets(
    const PassageRanking::Matcher& m, const std::vector<std::pair<std::string, int>>& phrases,
    const Candidate& c, size_t term) {
  std::vector<Instance> all;
  for (size_t p = 0; p < phrases.size(); ++p) {
    if (static_cast<size_t>(phrases[p].second) == term)
      m.instances(c.tokens, 0, c.tokens.size(), p, all);
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Instance& a, const Instance& b) { return a.first < b.first; });
  std::vector<int64_t> offsets;
  bool exact = true;
  PassageRanking::Matcher::highlight(
      c.tokens, 0, c.tokens.size(), all, 0,
      [&](int32_t byte) {
        int32_t index = c.chars.indexOf(byte);
        if (index < 0) exact = false;
        offsets.push_back(index);
      },
      [&](int32_t byte) {
        if (c.chars.indexOf(byte) < 0) exact = false;
      });
  if (!exact) return std::nullopt;
  return offsets;
}

bool windowCounts(PassageRanking::Matcher& m, const Candidate& c, int64_t start, int64_t end,
                  std::vector<Token>& passage, std::vector<Instance>& scratch, int64_t& length,
                  std::map<size_t, int64_t>& frequency) {
  int32_t from = c.chars.byteOf(start);
  int32_t to = c.chars.byteOf(end);
  auto first = std::lower_bound(c.tokens.begin(), c.tokens.end(), from,
                                [](const Token& t, int32_t b) { return t.start < b; });
  auto past = std::upper_bound(c.tokens.begin(), c.tokens.end(), to,
                               [](int32_t b, const Token& t) { return b < t.end; });
  passage.clear();
  if (first < past) {
    if (!m.documentTokens(*c.text, from, first->start, passage)) return false;
    passage.insert(passage.end(), first, past);
    if (!m.documentTokens(*c.text, (past - 1)->end, to, passage)) return false;
  } else if (!m.documentTokens(*c.text, from, to, passage)) {
    return false;
  }
  length = static_cast<int64_t>(passage.size()) + c.extraLength;
  frequency.clear();
  for (size_t p = 0; p < m.phrases.size(); ++p) {
    int64_t count = m.marks(passage, 0, passage.size(), p, scratch, from) + c.extraCounts[p];
    if (count >= 1) frequency[p] = count;
  }
  return true;
}

}  // namespace search_detail

}  // namespace tavrel::store
