#include "memory/digest/line_index.h"

#include <algorithm>
#include <numeric>

#include "memory/digest/chat_rows.h"
#include "memory/digest/line_stop_list.h"
#include "memory/digest/list_view_detector.h"
#include "memory/digest/text_lines.h"
#include "platform/text.h"
#include "store/records/fact_key.h"

namespace tavrel::memory {

namespace {

// Letters a candidate must hold.
constexpr size_t kMinLetters = 3;
// A document line must have more characters than this to stand for a longer typed line,
// which may have at most kMaxTypedAhead characters more.
constexpr size_t kMinDocumentPrefixChars = 7;
constexpr size_t kMaxTypedAhead = 3;
// A retyped editor line shares at least max(characters − kRetypeSlack, kMinRetypePrefix)
// leading characters with the later line.
constexpr int64_t kRetypeSlack = 4;
constexpr int64_t kMinRetypePrefix = 8;

bool isBlankByte(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The collecting state of one `collect` call.
class Collector {
 public:
  Collector(const ChromeHashes& chrome, const LineIndexSettings& settings,
            const LineContext& context)
      : chrome_(chrome), settings_(settings), context_(context) {}

  void read(const store::SnapshotRecord& snapshot);
  std::vector<IndexedLine> take() { return std::move(lines_); }

 private:
  struct PendingLine {
    int64_t n;
    int64_t offset;
    int64_t length;
    std::string text;
  };

  // Whether a line ending at byte `end` reaches the end of a truncated capture.
  static bool endsAtTruncation(const store::SnapshotRecord& snapshot, int64_t end) {
    return snapshot.truncated && end >= static_cast<int64_t>(snapshot.text.size());
  }

  // The line tests; appends the line when it passes.
  void test(const store::SnapshotRecord& snapshot, int64_t n, int64_t offset, int64_t length,
            std::string text, LineOrigin origin);
  // Takes the key of a passing line; false when it is empty or already taken.
  bool takeKey(std::string_view text);
  void flushRow(const store::SnapshotRecord& snapshot, bool listView);

  const ChromeHashes& chrome_;
  const LineIndexSettings& settings_;
  const LineContext& context_;
  std::vector<IndexedLine> lines_;
  std::unordered_set<std::string> keys_;
  int64_t n_ = 0;
  std::vector<PendingLine> pending_;
  bool pendingOwn_ = false;
};

void Collector::read(const store::SnapshotRecord& snapshot) {
  if (!snapshot.id) return;
  const bool listView = ListViewDetector::showsList(snapshot);
  const std::optional<std::string> body = LineIndex::documentBody(snapshot);
  std::optional<ChatRowTracker> chat;
  if (ChatRowTracker::isWrapped(snapshot.appBundleID, snapshot.url, snapshot.domain) &&
      ChatRowTracker::recognizes(snapshot.text)) {
    chat.emplace();
  }
  OriginTracker origins(snapshot, context_);
  pending_.clear();

  const std::string_view text = snapshot.text;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::optional<LineIndex::TrimmedRange> line =
        LineIndex::trimmedRange(text.substr(start, end - start), static_cast<int64_t>(start));
    start = end + 1;
    if (!line) continue;
    const int64_t n = ++n_;
    // Every non-blank line goes through the tracker, so that it follows the transcript.
    const LineOrigin origin = origins.origin(line->text);
    if (!chat) {
      if (listView) continue;
    } else {
      const bool wasOutside = !chat->outgoing();
      const bool opens = ChatRowTracker::opens(line->text);
      const std::optional<bool> side = chat->place(line->text);
      if (side) {
        if (wasOutside || opens) flushRow(snapshot, listView);
        pending_.push_back({n, line->offset, line->length, line->text});
        pendingOwn_ = *side;
        if (!chat->outgoing()) flushRow(snapshot, listView);
        continue;
      }
      flushRow(snapshot, listView);
      // Outside every row only what the person typed is a candidate.
      if (origin != LineOrigin::person || listView) continue;
    }
    if (body && !LineIndex::isInDocument(line->text, body)) continue;
    test(snapshot, n, line->offset, line->length, line->text, origin);
  }
  flushRow(snapshot, listView);
}

void Collector::test(const store::SnapshotRecord& snapshot, int64_t n, int64_t offset,
                     int64_t length, std::string text, LineOrigin origin) {
  const auto chars = static_cast<int64_t>(platform::graphemeCount(text));
  if (chars < settings_.selectMinChars || chars > settings_.selectMaxChars) return;
  if (alphabeticScalars(text) < kMinLetters) return;
  if (!chrome_.empty()) {
    const std::optional<std::string> hash =
        ChromeDetector::lineHash(text, settings_.chromeMinLineChars, settings_.chromeMaxLineChars);
    if (hash && chrome_.contains(*hash)) return;
  }
  if (ChromeDetector::isBase64Blob(text)) return;
  if (ChromeDetector::isCutMidWord(text, endsAtTruncation(snapshot, offset + length))) return;
  if (LineStopList::isNoise(text, origin, context_.sessionKind)) return;
  if (!takeKey(text)) return;
  lines_.push_back(IndexedLine{n, *snapshot.id, snapshot.revision, snapshot.textHash, offset,
                               length, std::move(text), origin});
}

bool Collector::takeKey(std::string_view text) {
  std::string key = store::FactKey::make(text);
  return !key.empty() && keys_.insert(std::move(key)).second;
}

void Collector::flushRow(const store::SnapshotRecord& snapshot, bool listView) {
  if (pending_.empty()) return;
  std::vector<PendingLine> row = std::move(pending_);
  pending_.clear();
  if (listView) return;
  const LineOrigin origin = pendingOwn_ ? LineOrigin::person : LineOrigin::counterpart;
  const int64_t spanStart = row.front().offset;
  const int64_t spanEnd = row.back().offset + row.back().length;
  const std::string spanText = platform::replacingIllFormedUTF8(
      std::string_view(snapshot.text)
          .substr(static_cast<size_t>(spanStart), static_cast<size_t>(spanEnd - spanStart)));
  if (row.size() >= 2 && spanEnd - spanStart <= LineIndex::kMaxRowBytes &&
      platform::graphemeCount(ChatRow::title(spanText)) <= LineIndex::kMaxRowTitleChars) {
    const std::optional<ChatRow> read = ChatRow::read(spanText);
    const std::string& body = read ? read->body : spanText;
    const auto minChars = static_cast<size_t>(std::max<int64_t>(settings_.selectMinChars, 0));
    if (platform::graphemeCount(body) < minChars && platform::graphemeCount(spanText) < minChars) {
      return;
    }
    if (alphabeticScalars(body) < kMinLetters || ChromeDetector::isBase64Blob(body) ||
        ChromeDetector::isCutMidWord(body, endsAtTruncation(snapshot, spanEnd)) ||
        LineStopList::isNoise(body, origin, context_.sessionKind)) {
      return;
    }
    if (!takeKey(spanText)) return;
    lines_.push_back(IndexedLine{row.front().n, *snapshot.id, snapshot.revision, snapshot.textHash,
                                 spanStart, spanEnd - spanStart, spanText, origin});
    return;
  }
  for (PendingLine& line : row) {
    test(snapshot, line.n, line.offset, line.length, std::move(line.text), origin);
  }
}

}  // namespace

const std::array<std::string_view, 6> LineIndex::documentEditors = {
    "com.apple.Notes",   "com.apple.TextEdit", "net.shinyfrog.bear", "com.agiletortoise.Drafts-OSX",
    "abnerworks.Typora", "com.ulyssesapp.mac"};

std::string LineIndex::Selection::text() const {
  std::vector<std::string_view> texts;
  texts.reserve(lines.size());
  for (const IndexedLine& line : lines) texts.push_back(line.text);
  return platform::join(texts, "\n");
}

int64_t LineIndex::Selection::length() const {
  if (lines.empty()) return 0;
  return lines.back().offset + lines.back().length - lines.front().offset;
}

std::vector<IndexedLine> LineIndex::collect(const std::vector<store::SnapshotRecord>& snapshots,
                                            const ChromeHashes& chrome,
                                            const LineIndexSettings& settings,
                                            const LineContext& context) {
  Collector collector(chrome, settings, context);
  for (const store::SnapshotRecord& snapshot : snapshots) collector.read(snapshot);
  return collector.take();
}

std::vector<IndexedLine> LineIndex::candidates(const std::vector<store::SnapshotRecord>& snapshots,
                                               const ChromeHashes& chrome,
                                               const LineIndexSettings& settings,
                                               const LineContext& context) {
  std::vector<IndexedLine> lines = collect(snapshots, chrome, settings, context);
  std::unordered_set<int64_t> editors;
  for (const store::SnapshotRecord& snapshot : snapshots) {
    if (snapshot.id && std::find(documentEditors.begin(), documentEditors.end(),
                                 snapshot.appBundleID) != documentEditors.end()) {
      editors.insert(*snapshot.id);
    }
  }
  lines = droppingTypedOver(droppingEarlierStates(std::move(lines)), editors);
  const auto most = static_cast<size_t>(std::max<int64_t>(settings.selectMaxLines, 0));
  if (lines.size() > most) lines.resize(most);
  return lines;
}

int64_t LineIndex::listViewSnapshots(const std::vector<store::SnapshotRecord>& snapshots) {
  return std::count_if(snapshots.begin(), snapshots.end(), [](const store::SnapshotRecord& s) {
    return ListViewDetector::showsList(s);
  });
}

std::vector<IndexedLine> LineIndex::droppingEarlierStates(std::vector<IndexedLine> lines) {
  if (lines.size() < 2) return lines;
  std::vector<size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return lines[a].text < lines[b].text; });
  std::vector<bool> dropped(lines.size(), false);
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    const std::string& a = lines[order[i]].text;
    const std::string& b = lines[order[i + 1]].text;
    if (b.size() > a.size() && startsWith(b, a) &&
        platform::graphemeCount(a) < platform::graphemeCount(b)) {
      dropped[order[i]] = true;
    }
  }
  std::vector<IndexedLine> out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!dropped[i]) out.push_back(std::move(lines[i]));
  }
  return out;
}

std::vector<IndexedLine> LineIndex::droppingTypedOver(std::vector<IndexedLine> lines,
                                                      const std::unordered_set<int64_t>& editors) {
  if (editors.empty()) return lines;
  std::vector<size_t> inEditors;
  std::vector<int64_t> chars(lines.size(), 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!editors.contains(lines[i].snapshotID)) continue;
    inEditors.push_back(i);
    chars[i] = static_cast<int64_t>(platform::graphemeCount(lines[i].text));
  }
  std::vector<bool> dropped(lines.size(), false);
  for (size_t a : inEditors) {
    const int64_t needed = std::max(chars[a] - kRetypeSlack, kMinRetypePrefix);
    for (size_t b : inEditors) {
      if (lines[b].n > lines[a].n && chars[b] > chars[a] &&
          static_cast<int64_t>(commonPrefix(lines[a].text, lines[b].text)) >= needed) {
        dropped[a] = true;
        break;
      }
    }
  }
  std::vector<IndexedLine> out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!dropped[i]) out.push_back(std::move(lines[i]));
  }
  return out;
}

size_t LineIndex::commonPrefix(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> left = platform::graphemes(a);
  const std::vector<std::string_view> right = platform::graphemes(b);
  size_t equal = 0;
  while (equal < left.size() && equal < right.size() && left[equal] == right[equal]) ++equal;
  return equal;
}

std::optional<LineIndex::TrimmedRange> LineIndex::trimmedRange(std::string_view raw, int64_t base) {
  size_t first = 0;
  while (first < raw.size() && isBlankByte(raw[first])) ++first;
  if (first == raw.size()) return std::nullopt;
  size_t last = raw.size();
  while (last > first && isBlankByte(raw[last - 1])) --last;
  return TrimmedRange{platform::replacingIllFormedUTF8(raw.substr(first, last - first)),
                      base + static_cast<int64_t>(first), static_cast<int64_t>(last - first)};
}

std::optional<std::string> LineIndex::documentBody(const store::SnapshotRecord& snapshot) {
  if (!snapshot.focusedValue || std::find(documentEditors.begin(), documentEditors.end(),
                                          snapshot.appBundleID) == documentEditors.end()) {
    return std::nullopt;
  }
  std::string body =
      platform::trimmed(*snapshot.focusedValue, platform::TrimSet::whitespacesAndNewlines);
  if (body.empty()) return std::nullopt;
  return body;
}

bool LineIndex::isInDocument(std::string_view line, const std::optional<std::string>& body) {
  if (!body || contains(*body, line)) return true;
  const size_t lineChars = platform::graphemeCount(line);
  for (std::string_view piece : lineBreakPieces(*body)) {
    const std::string_view bodyLine = trimSpacesAndTabs(piece);
    if (bodyLine.empty() || !startsWith(line, bodyLine)) continue;
    const size_t chars = platform::graphemeCount(bodyLine);
    if (chars > kMinDocumentPrefixChars && lineChars <= chars + kMaxTypedAhead) return true;
  }
  return false;
}

std::vector<LineIndex::Selection> LineIndex::merge(std::vector<Labelled> entries,
                                                   int64_t maxSpanBytes) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Labelled& a, const Labelled& b) { return a.line.n < b.line.n; });
  std::vector<Selection> out;
  for (Labelled& entry : entries) {
    if (!out.empty()) {
      Selection& last = out.back();
      const IndexedLine& tail = last.lines.back();
      if (last.kind == entry.kind &&
          entry.line.offset + entry.line.length - last.lines.front().offset <= maxSpanBytes &&
          tail.snapshotID == entry.line.snapshotID && tail.n + 1 == entry.line.n) {
        last.confidence = std::min(last.confidence, entry.confidence);
        last.lines.push_back(std::move(entry.line));
        continue;
      }
    }
    out.push_back(Selection{entry.kind, {std::move(entry.line)}, entry.confidence});
  }
  return out;
}

}  // namespace tavrel::memory
