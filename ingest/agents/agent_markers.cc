#include "ingest/agents/agent_markers.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel::ingest {

namespace {

bool isBlank(uint8_t b) { return (b >= 9 && b <= 13) || b == 32; }

// The first occurrence of `needle` in [p, end), or null. Candidates are the starts where the
// needle's second and last bytes match, sixteen starts at a time with SSE2; JSON is too full
// of quotes and colons for a scan on the first byte alone.
const char* findBytes(const char* p, const char* end, std::string_view needle) {
  const size_t n = needle.size();
  if (n == 0 || static_cast<size_t>(end - p) < n) return nullptr;
  if (n < 3) {
    return static_cast<const char*>(::memmem(p, static_cast<size_t>(end - p), needle.data(), n));
  }
  const size_t a = 1, b = n - 1;
  const char* last = end - n;  // the last possible start
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi8(needle[a]);
  const __m128i wantB = _mm_set1_epi8(needle[b]);
  while (last - p >= 15) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b));
    unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(va, wantA), _mm_cmpeq_epi8(vb, wantB))));
    while (m != 0) {
      const char* at = p + __builtin_ctz(m);
      if (std::memcmp(at, needle.data(), n) == 0) return at;
      m &= m - 1;
    }
    p += 16;
  }
#endif
  for (; p <= last; ++p) {
    if (p[a] == needle[a] && p[b] == needle[b] && std::memcmp(p, needle.data(), n) == 0) return p;
  }
  return nullptr;
}

std::string wrapKey(std::string_view key) { return "\"" + std::string(key) + "\":"; }
std::string wrapValue(std::string_view value) { return "\"" + std::string(value) + "\""; }

const std::array<AgentMarkPattern, kAgentMarkCount>& markPatterns() {
  static const std::array<AgentMarkPattern, kAgentMarkCount> patterns = {{
      {"type", {"ai-title", "custom-title"}},
      {"type", {"user"}},
      {"type", {"tool_result"}},
      {"type", {"queued_command"}},
      {"role", {"user"}},
      {"stop_reason", {"end_turn"}},
      {"type", {"task_complete"}},
      {"\"user_message\"", {}},
      {"\"response_item\"", {}},
      {"\"[Image", {}},
      {"\"image\"", {}},
      {"-title\"", {}},
      {"\"turn_stats\"", {}},
  }};
  return patterns;
}

const std::array<bool, kAgentMarkCount>* preparedMarks(std::string_view line) {
  if (line.size() < kAgentLongInput) return nullptr;
  const AgentPrepared* prepared = AgentPrepared::current();
  return prepared ? prepared->marks(line) : nullptr;
}

const AgentBytes& shared(AgentMark mark) {
  // Built once, on first use, thread-safely.
  static const std::array<AgentBytes, 7> patterns = [] {
    auto make = [](AgentMark m) {
      const AgentMarkPattern& p = agentMarkPattern(m);
      return AgentBytes(p.key, p.values, m);
    };
    return std::array<AgentBytes, 7>{make(AgentMark::title),       make(AgentMark::user),
                                     make(AgentMark::toolResult),  make(AgentMark::queued),
                                     make(AgentMark::roleUser),    make(AgentMark::endTurn),
                                     make(AgentMark::taskComplete)};
  }();
  return patterns[static_cast<size_t>(mark)];
}

}  // namespace

const AgentMarkPattern& agentMarkPattern(AgentMark mark) {
  return markPatterns()[static_cast<size_t>(mark)];
}

AgentBytes::AgentBytes(std::string_view key, const std::vector<std::string_view>& values,
                       std::optional<AgentMark> mark)
    : key_(wrapKey(key)), mark_(mark) {
  for (std::string_view v : values) values_.push_back(wrapValue(v));
}

bool AgentBytes::searchNow(std::string_view line) const {
  if (key_.empty() || values_.empty()) return false;
  const char* begin = line.data();
  const char* end = begin + line.size();
  const char* at = begin;
  while (const char* hit = findBytes(at, end, key_)) {
    size_t i = static_cast<size_t>(hit - begin);
    size_t p = i + key_.size();
    while (p < line.size() && isBlank(static_cast<uint8_t>(line[p]))) ++p;
    for (const std::string& v : values_) {
      if (line.size() - p >= v.size() && line.compare(p, v.size(), v) == 0) return true;
    }
    at = begin + i + 1;
  }
  return false;
}

bool AgentBytes::search(std::string_view line) const {
  if (mark_ && line.size() > kAgentLongInput - 1) {
    if (auto marks = preparedMarks(line)) return (*marks)[static_cast<size_t>(*mark_)];
  }
  return searchNow(line);
}

bool AgentBytes::contains(std::string_view line, std::string_view needle) {
  if (line.size() > kAgentLongInput - 1) {
    if (auto m = mark(needle)) {
      if (auto marks = preparedMarks(line)) return (*marks)[static_cast<size_t>(*m)];
    }
  }
  if (needle.empty()) return false;
  return findBytes(line.data(), line.data() + line.size(), needle) != nullptr;
}

std::optional<AgentMark> AgentBytes::mark(std::string_view text) {
  for (size_t m = static_cast<size_t>(AgentMark::userMessage); m < kAgentMarkCount; ++m) {
    if (markPatterns()[m].key == text) return static_cast<AgentMark>(m);
  }
  return std::nullopt;
}

const AgentBytes& AgentBytes::title() { return shared(AgentMark::title); }
const AgentBytes& AgentBytes::user() { return shared(AgentMark::user); }
const AgentBytes& AgentBytes::toolResult() { return shared(AgentMark::toolResult); }
const AgentBytes& AgentBytes::queued() { return shared(AgentMark::queued); }
const AgentBytes& AgentBytes::roleUser() { return shared(AgentMark::roleUser); }
const AgentBytes& AgentBytes::endTurn() { return shared(AgentMark::endTurn); }
const AgentBytes& AgentBytes::taskComplete() { return shared(AgentMark::taskComplete); }

AgentStreamPattern::AgentStreamPattern(std::string key, std::vector<std::string> values)
    : key_(std::move(key)), values_(std::move(values)), fail_(key_.size(), 0) {
  // fail[j]: the longest proper prefix of key[0..j] that is also its suffix.
  size_t k = 0;
  for (size_t j = 1; j < key_.size(); ++j) {
    while (k > 0 && key_[j] != key_[k]) k = fail_[k - 1];
    if (key_[j] == key_[k]) ++k;
    fail_[j] = k;
  }
}

void AgentStreamPattern::follow(uint8_t b) {
  size_t kept = 0;
  for (size_t c = 0; c < candidates_.size(); ++c) {
    Candidate cand = candidates_[c];
    if (cand.pos < 0) {
      if (isBlank(b)) {
        candidates_[kept++] = cand;
        continue;
      }
      cand.pos = 0;
    }
    uint32_t alive = 0;
    for (size_t j = 0; j < values_.size(); ++j) {
      if (!(cand.alive & (1u << j))) continue;
      const std::string& v = values_[j];
      size_t pos = static_cast<size_t>(cand.pos);
      if (v.size() > pos && static_cast<uint8_t>(v[pos]) == b) {
        if (pos + 1 == v.size()) {
          found_ = true;
          candidates_.clear();
          return;
        }
        alive |= 1u << j;
      }
    }
    if (alive) {
      cand.pos += 1;
      cand.alive = alive;
      candidates_[kept++] = cand;
    }
  }
  candidates_.resize(kept);
}

void AgentStreamPattern::feed(std::string_view slice) {
  const size_t n = slice.size();
  const size_t m = key_.size();
  if (m == 0) return;
  const uint8_t first = static_cast<uint8_t>(key_[0]);
  size_t i = 0;
  while (i < n) {
    if (found_) return;
    if (k_ == 0 && candidates_.empty()) {
      const void* hit = std::memchr(slice.data() + i, first, n - i);
      if (!hit) return;
      i = static_cast<size_t>(static_cast<const char*>(hit) - slice.data());
    }
    uint8_t b = static_cast<uint8_t>(slice[i]);
    if (!candidates_.empty()) {
      follow(b);
      if (found_) return;
    }
    while (k_ > 0 && b != static_cast<uint8_t>(key_[k_])) k_ = fail_[k_ - 1];
    if (b == static_cast<uint8_t>(key_[k_])) ++k_;
    if (k_ == m) {
      if (values_.empty()) {
        found_ = true;
        return;
      }
      candidates_.push_back({-1, (values_.size() >= 32 ? ~0u : (1u << values_.size()) - 1)});
      k_ = fail_[m - 1];
    }
    ++i;
  }
}

AgentLineScan::AgentLineScan() {
  patterns_.reserve(kAgentMarkCount);
  for (size_t m = 0; m < kAgentMarkCount; ++m) {
    const AgentMarkPattern& p = markPatterns()[m];
    std::vector<std::string> values;
    for (std::string_view v : p.values) values.push_back(wrapValue(v));
    patterns_.emplace_back(values.empty() ? std::string(p.key) : wrapKey(p.key), std::move(values));
  }
}

void AgentLineScan::feed(std::string_view slice) {
  for (AgentStreamPattern& p : patterns_) p.feed(slice);
}

std::array<bool, kAgentMarkCount> AgentLineScan::marks() const {
  std::array<bool, kAgentMarkCount> out{};
  for (size_t m = 0; m < kAgentMarkCount; ++m) out[m] = patterns_[m].found();
  return out;
}

bool AgentNeeds::claude(const AgentLineScan& s, int64_t) {
  return s.has(AgentMark::title) || s.has(AgentMark::endTurn) ||
         (s.has(AgentMark::user) && !s.has(AgentMark::toolResult)) || s.has(AgentMark::queued);
}
bool AgentNeeds::codex(const AgentLineScan& s, int64_t) {
  return s.has(AgentMark::taskComplete) || s.has(AgentMark::userMessage) ||
         (s.has(AgentMark::responseItem) && s.has(AgentMark::roleUser));
}
bool AgentNeeds::kiro(const AgentLineScan& s, int64_t line) {
  return line == 1 || s.has(AgentMark::roleUser) || s.has(AgentMark::turnStats);
}
bool AgentNeeds::titles(const AgentLineScan& s, int64_t) {
  return s.has(AgentMark::titleSuffix) && s.has(AgentMark::title);
}
bool AgentNeeds::codexReplies(const AgentLineScan& s, int64_t line) {
  return line == 1 || s.has(AgentMark::taskComplete);
}
bool AgentNeeds::claudeReplies(const AgentLineScan& s, int64_t) {
  return s.has(AgentMark::endTurn);
}
bool AgentNeeds::claudeBodies(const AgentLineScan& s, int64_t) {
  return s.has(AgentMark::endTurn) || (s.has(AgentMark::imageText) && s.has(AgentMark::user));
}
bool AgentNeeds::images(const AgentLineScan& s, int64_t) {
  return s.has(AgentMark::imageType) && s.has(AgentMark::user);
}

}  // namespace tavrel::ingest
