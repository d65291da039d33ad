#include "memory/digest/chrome_detector.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "memory/digest/text_lines.h"
#include "platform/text.h"
#include "store/records/snapshot_records.h"

namespace tavrel::memory {

namespace {

constexpr std::array<std::string_view, 17> kCompleteShortWords = {
    "a",  "i",  "ok",  "no", "yes", "done", "go",  "so", "up",
    "in", "on", "off", "да", "нет", "ок",   "все", "всё"};
// Shortest run of base64 characters that counts as a blob.
constexpr size_t kMinBlobChars = 24;
constexpr int64_t kMillisecondsPerDay = 86'400'000;
constexpr int64_t kMillisecondsPerMinute = 60'000;

// `s` split at white-space code points, empty pieces dropped.
std::vector<std::string_view> whiteSpacePieces(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pieceStart = 0;
  size_t at = 0;
  while (at < s.size()) {
    const size_t start = at;
    if (platform::isWhiteSpace(platform::nextCodePoint(s, at))) {
      if (start > pieceStart) out.push_back(s.substr(pieceStart, start - pieceStart));
      pieceStart = at;
    }
  }
  if (s.size() > pieceStart) out.push_back(s.substr(pieceStart));
  return out;
}

bool holdsLetterOrNumber(std::string_view s) {
  size_t at = 0;
  while (at < s.size()) {
    const char32_t c = platform::nextCodePoint(s, at);
    if (platform::isAlphabetic(c) || platform::hasNumericType(c)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ChromeDetector::normalizeLine(std::string_view line, int64_t minChars,
                                                         int64_t maxChars) {
  const std::string composed = platform::nfkc(line);
  const std::string collapsed = platform::join(whiteSpacePieces(composed), " ");
  const auto count = static_cast<int64_t>(platform::graphemeCount(collapsed));
  if (count < minChars || count > maxChars) return std::nullopt;
  if (!holdsLetterOrNumber(collapsed)) return std::nullopt;
  return platform::folded(collapsed, platform::FoldOptions::all());
}

std::optional<std::string> ChromeDetector::lineHash(std::string_view line, int64_t minChars,
                                                    int64_t maxChars) {
  const std::optional<std::string> normal = normalizeLine(line, minChars, maxChars);
  if (!normal) return std::nullopt;
  return store::TextHash::sha256(*normal);
}

std::vector<ChromeLine> ChromeDetector::recurring(const std::vector<store::ChromeSample>& samples,
                                                  int64_t minSessionKeys, int64_t minChars,
                                                  int64_t maxChars) {
  std::unordered_map<std::string, std::unordered_set<std::string>> keysByHash;
  std::unordered_map<std::string, int64_t> samplesByHash;
  for (const store::ChromeSample& sample : samples) {
    const std::string key = sample.sessionKey.empty()
                                ? "snapshot:" + std::to_string(sample.snapshotID)
                                : sample.sessionKey;
    std::unordered_set<std::string> seen;
    for (std::string_view line : lineBreakPieces(sample.text)) {
      std::optional<std::string> hash = lineHash(line, minChars, maxChars);
      if (!hash || !seen.insert(*hash).second) continue;
      ++samplesByHash[*hash];
      keysByHash[*hash].insert(key);
    }
  }
  std::vector<ChromeLine> out;
  for (const auto& [hash, keys] : keysByHash) {
    if (static_cast<int64_t>(keys.size()) >= minSessionKeys) {
      out.push_back({hash, static_cast<int64_t>(keys.size()), samplesByHash[hash]});
    }
  }
  std::sort(out.begin(), out.end(), [](const ChromeLine& a, const ChromeLine& b) {
    if (a.sessionKeys != b.sessionKeys) return a.sessionKeys > b.sessionKeys;
    return a.hash < b.hash;
  });
  return out;
}

bool ChromeDetector::isChrome(std::string_view text, const ChromeHashes& chrome, int64_t minChars,
                              int64_t maxChars) {
  bool anyLine = false;
  for (std::string_view line : lineBreakPieces(text)) {
    const std::optional<std::string> hash = lineHash(line, minChars, maxChars);
    if (!hash) continue;
    if (!chrome.contains(*hash)) return false;
    anyLine = true;
  }
  if (anyLine) return true;
  const std::string trimmed = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  return static_cast<int64_t>(platform::graphemeCount(trimmed)) < minChars;
}

std::string ChromeDetector::strip(std::string_view text, const ChromeHashes& chrome,
                                  int64_t minChars, int64_t maxChars) {
  if (chrome.empty()) return std::string(text);
  std::vector<std::string_view> kept;
  bool previousBlank = true;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    const std::optional<std::string> hash = lineHash(piece, minChars, maxChars);
    if (hash && chrome.contains(*hash)) continue;
    const bool blank = platform::trimmed(piece, platform::TrimSet::whitespaces).empty();
    if (blank && previousBlank) continue;
    kept.push_back(piece);
    previousBlank = blank;
  }
  while (!kept.empty() && platform::trimmed(kept.back(), platform::TrimSet::whitespaces).empty()) {
    kept.pop_back();
  }
  return platform::join(kept, "\n");
}

bool ChromeDetector::isBase64Blob(std::string_view line) {
  while (!line.empty() && line.back() == '=') line.remove_suffix(1);
  if (line.size() < kMinBlobChars) return false;
  bool marked = false;
  for (char c : line) {
    if (base64Alphabet.find(c) == std::string_view::npos) return false;
    marked = marked || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '-' || c == '_' ||
             c == '.';
  }
  return marked;
}

bool ChromeDetector::isCutMidWord(std::string_view line, bool endsAtCaptureTruncation) {
  if (!endsAtCaptureTruncation || line.empty()) return false;
  const std::vector<std::string_view> clusters = platform::graphemes(line);
  if (clusters.empty() || !platform::isAlphabetic(platform::firstCodePoint(clusters.back()))) {
    return false;
  }
  const std::vector<std::string_view> words = whiteSpacePieces(line);
  if (words.empty()) return false;
  const std::string_view word = words.back();
  for (std::string_view cluster : platform::graphemes(word)) {
    const char32_t c = platform::firstCodePoint(cluster);
    if (!platform::isAlphabetic(c) ||
        !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE)) {
      return false;
    }
  }
  const std::string lower = platform::lowercased(word);
  return std::find(kCompleteShortWords.begin(), kCompleteShortWords.end(), lower) ==
         kCompleteShortWords.end();
}

ChromeHashes ChromeCache::hashes(std::string_view appBundleID, int64_t now,
                                 store::TavrelStore& store, const ChromeSettings& settings) {
  const std::string app(appBundleID);
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = entries_.find(app);
    if (found != entries_.end()) {
      const int64_t age = now - found->second.computedAt;
      if (age >= 0 && age < settings.chromeMaxAgeMinutes * kMillisecondsPerMinute) {
        return found->second.hashes;
      }
    }
  }
  const std::vector<store::ChromeSample> samples =
      store::chromeSamples(store, app, now - settings.chromeWindowDays * kMillisecondsPerDay,
                           settings.chromeSampleLimit);
  ChromeHashes learned;
  for (const ChromeLine& line :
       ChromeDetector::recurring(samples, settings.chromeMinSessionKeys,
                                 settings.chromeMinLineChars, settings.chromeMaxLineChars)) {
    learned.insert(line.hash);
  }
  std::lock_guard<std::mutex> guard(lock_);
  entries_[app] = Entry{learned, now};
  return learned;
}

void ChromeCache::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.clear();
}

}  // namespace tavrel::memory
