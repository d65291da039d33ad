#include "memory/digest/live_lines.h"

#include <algorithm>

#include "memory/digest/chat_rows.h"
#include "memory/digest/text_lines.h"
#include "platform/text.h"
#include "store/records/fact_key.h"

namespace tavrel::memory {
namespace {

std::string blanksTrimmed(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespaces);
}

// The pieces of a text that are physical lines, the text itself first.
std::vector<std::string> textAndLines(std::string_view text) {
  std::vector<std::string> out{std::string(text)};
  for (std::string& line : LiveLines::physicalLines(text)) out.push_back(std::move(line));
  return out;
}

}  // namespace

std::vector<std::string> LiveLines::physicalLines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : lineBreakPieces(text)) {
    std::string line = blanksTrimmed(piece);
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

std::string LiveLines::withoutDigits(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(text, at);
    if (platform::hasNumericType(c)) continue;
    if (c == U' ' && (out.empty() || out.back() == ' ')) continue;
    out.append(text.substr(start, at - start));
  }
  return blanksTrimmed(out);
}

std::string LiveLines::key(std::string_view text) { return store::FactKey::make(text); }

std::string LiveLines::keyWithoutDigits(std::string_view text) {
  return withoutDigits(store::FactKey::make(text));
}

bool LiveLines::isRead(const IndexedLine& line, const std::set<std::string>& keys,
                       KeyFunction keyOf) {
  const std::string own = keyOf(line.text);
  if (!own.empty() && keys.contains(own)) return true;
  std::vector<std::string> lineKeys;
  for (const std::string& piece : physicalLines(line.text)) {
    std::string k = keyOf(piece);
    if (!k.empty()) lineKeys.push_back(std::move(k));
  }
  return lineKeys.size() >= 2 &&
         std::all_of(lineKeys.begin(), lineKeys.end(),
                     [&](const std::string& k) { return keys.contains(k); });
}

bool LiveLines::isInsideDraft(const std::vector<std::string>& draft, std::string_view text) {
  if (draft.empty()) return false;
  const std::vector<std::string> candidates = textAndLines(text);
  for (const std::string& field : draft) {
    for (const std::string& c : candidates) {
      if (!c.empty() && field.find(c) != std::string::npos) return true;
    }
  }
  return false;
}

std::vector<LiveLines::View> LiveLines::views(const std::vector<store::SnapshotRecord>& snapshots) {
  std::vector<View> out;
  out.reserve(snapshots.size());
  for (const store::SnapshotRecord& s : snapshots) {
    View view;
    if (s.focusedValue) view.fields = physicalLines(*s.focusedValue);
    for (const std::string& line : physicalLines(s.text)) {
      if (!view.fields.empty() && isInsideDraft(view.fields, line)) continue;
      std::string k = key(line);
      if (!k.empty()) view.transcript.insert(std::move(k));
    }
    out.push_back(std::move(view));
  }
  return out;
}

bool LiveLines::endsAtTruncation(const IndexedLine& line,
                                 const std::map<int64_t, const store::SnapshotRecord*>& snapshots) {
  auto found = snapshots.find(line.snapshotID);
  if (found == snapshots.end() || !found->second->truncated) return false;
  std::string_view text = found->second->text;
  while (!text.empty() && (text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return line.offset + line.length >= static_cast<int64_t>(text.size());
}

bool LiveLines::landedFromDraft(const IndexedLine& line, const std::vector<View>& views) {
  const std::vector<std::string> candidates = textAndLines(line.text);
  bool drafted = false;
  bool passed = false;
  for (const View& view : views) {
    const bool inTranscript = isRead(line, view.transcript, &LiveLines::key);
    if (drafted && inTranscript) return true;
    if (inTranscript || passed) {
      passed = true;
      continue;
    }
    for (const std::string& field : view.fields) {
      for (const std::string& c : candidates) {
        if (field == c ||
            (platform::graphemeCount(field) >= kMinDraftPrefixChars && c.starts_with(field))) {
          drafted = true;
        }
      }
    }
    passed = false;
  }
  return false;
}

LiveLines::Reading LiveLines::read(const std::vector<store::SnapshotRecord>& newest,
                                   const std::set<std::string>& alreadyRead,
                                   const ChromeHashes& chrome, const LineIndexSettings& settings,
                                   const LineContext& context) {
  Reading reading;
  const std::vector<IndexedLine> candidates =
      LineIndex::candidates(newest, chrome, settings, context);
  if (candidates.empty()) return reading;

  std::set<std::string> readWithoutDigits;
  for (const std::string& k : alreadyRead) {
    std::string w = withoutDigits(k);
    if (!w.empty()) readWithoutDigits.insert(std::move(w));
  }
  std::map<int64_t, const store::SnapshotRecord*> byID;
  for (const store::SnapshotRecord& s : newest) {
    if (s.id) byID[*s.id] = &s;
  }
  const std::vector<View> allViews = views(newest);
  std::vector<std::string> allDrafts;
  std::set<std::string> allTranscripts;
  for (const View& v : allViews) {
    allDrafts.insert(allDrafts.end(), v.fields.begin(), v.fields.end());
    allTranscripts.insert(v.transcript.begin(), v.transcript.end());
  }
  const std::vector<std::string> currentDraft =
      allViews.empty() ? std::vector<std::string>{} : allViews.back().fields;

  std::vector<IndexedLine> readBefore;
  bool sawNew = false;
  for (const IndexedLine& line : candidates) {
    if (isRead(line, alreadyRead, &LiveLines::key)) {
      if (!sawNew) readBefore.push_back(line);
      continue;
    }
    const bool isNew =
        line.origin != LineOrigin::agent &&
        !isRead(line, readWithoutDigits, &LiveLines::keyWithoutDigits) &&
        !isInsideDraft(currentDraft, line.text) &&
        (!isInsideDraft(allDrafts, line.text) || isRead(line, allTranscripts, &LiveLines::key)) &&
        !endsAtTruncation(line, byID);
    if (!isNew) continue;
    sawNew = true;
    if (line.origin == LineOrigin::person || landedFromDraft(line, allViews)) {
      reading.sent.push_back(line);
    } else {
      reading.received.push_back(line);
    }
  }
  auto byNumber = [](const IndexedLine& a, const IndexedLine& b) { return a.n < b.n; };
  std::stable_sort(reading.received.begin(), reading.received.end(), byNumber);
  std::stable_sort(reading.sent.begin(), reading.sent.end(), byNumber);
  if (sawNew) {
    const size_t keep = std::min(readBefore.size(), kMaxContextLines);
    reading.context.assign(readBefore.end() - static_cast<std::ptrdiff_t>(keep), readBefore.end());
  }
  return reading;
}

std::string ListEvent::messageBody(std::string_view text,
                                   const std::vector<std::string>& selfNames) {
  std::optional<ChatRow> row = ChatRow::read(text);
  const std::string body = platform::trimmed(row ? std::string_view(row->body) : text,
                                             platform::TrimSet::whitespacesAndNewlines);
  std::vector<std::string> labels;
  auto addLabel = [&](std::string_view name) {
    std::string label = platform::lowercased(blanksTrimmed(name));
    if (!label.empty()) labels.push_back(label + ":");
  };
  for (std::string_view label : speakerLabels) addLabel(label);
  for (const std::string& name : selfNames) addLabel(name);
  const std::string lowered = platform::lowercased(body);
  for (const std::string& label : labels) {
    if (!lowered.starts_with(label)) continue;
    const size_t drop = platform::graphemePrefix(body, platform::graphemeCount(label)).size();
    return blanksTrimmed(std::string_view(body).substr(drop));
  }
  return body;
}

std::string ListEvent::messageID(Kind kind, std::string_view text,
                                 const std::vector<std::string>& selfNames) {
  return std::string(enumText(kind)) + ":" + store::FactKey::make(messageBody(text, selfNames));
}

}  // namespace tavrel::memory
