#include "memory/digest/digest_followups.h"

#include <algorithm>

#include "memory/digest/chat_rows.h"
#include "memory/digest/line_stop_list.h"
#include "memory/digest/text_lines.h"
#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/memory/followups.h"
#include "store/records/entity_naming.h"
#include "store/records/fact_key.h"

namespace tavrel::memory::DigestFollowups {
namespace {

using store::FollowupRecord;
using store::SnapshotRecord;

std::string trimmedText(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespacesAndNewlines);
}

std::map<int64_t, const SnapshotRecord*> indexByID(const std::vector<SnapshotRecord>& snapshots) {
  std::map<int64_t, const SnapshotRecord*> out;
  for (const SnapshotRecord& s : snapshots) {
    if (s.id) out[*s.id] = &s;
  }
  return out;
}

bool holdsLineBreak(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (isLineBreakCharacter(platform::nextCodePoint(text, at))) return true;
  }
  return false;
}

std::string keyOf(const FollowupRecord& r) {
  return r.textKey.empty() ? store::FactKey::make(r.text) : r.textKey;
}

// The first max(24, length / 2) characters of a lower-cased quote, when they are at least 12.
std::optional<std::string_view> quotePrefix(std::string_view needle) {
  const size_t length = platform::graphemeCount(needle);
  std::string_view prefix = platform::graphemePrefix(needle, std::max<size_t>(24, length / 2));
  if (platform::graphemeCount(prefix) >= 12) return prefix;
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> evidence(std::string_view quote,
                                const std::vector<SnapshotRecord>& snapshots) {
  const std::string needle = platform::lowercased(quote);
  std::vector<std::string> texts;
  texts.reserve(snapshots.size());
  for (const SnapshotRecord& s : snapshots) texts.push_back(platform::lowercased(s.text));
  for (size_t i = 0; i < snapshots.size(); ++i) {
    if (texts[i].find(needle) != std::string::npos) return snapshots[i].id;
  }
  if (const std::optional<std::string_view> prefix = quotePrefix(needle)) {
    for (size_t i = 0; i < snapshots.size(); ++i) {
      if (texts[i].find(*prefix) != std::string::npos) return snapshots[i].id;
    }
  }
  return std::nullopt;
}

bool shows(std::string_view quote, const SnapshotRecord& snapshot) {
  const std::string needle = platform::lowercased(quote);
  const std::string text = platform::lowercased(snapshot.text);
  if (text.find(needle) != std::string::npos) return true;
  const std::optional<std::string_view> prefix = quotePrefix(needle);
  return prefix && text.find(*prefix) != std::string::npos;
}

std::optional<std::string> containingLine(std::string_view quote, std::string_view text) {
  if (quote.empty() || holdsLineBreak(quote)) return std::nullopt;
  // A quote without line breaks cannot span a "\n", so its first occurrence lies in the
  // first line that holds it.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (platform::containsIgnoringCase(line, quote)) {
      std::string trimmedLine = platform::trimmed(line, platform::TrimSet::whitespaces);
      if (platform::graphemeCount(trimmedLine) > platform::graphemeCount(quote)) {
        return trimmedLine;
      }
      return std::nullopt;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::set<std::string> words(std::string_view text) {
  std::set<std::string> out;
  for (std::string& word : lettersAndNumbersWords(platform::lowercased(text))) {
    if (platform::graphemeCount(word) >= 2) out.insert(std::move(word));
  }
  return out;
}

std::vector<FollowupRecord> followupRecords(const std::vector<DigestFollowup>& followups,
                                            const std::vector<SnapshotRecord>& snapshots,
                                            int64_t now,
                                            const std::optional<std::vector<DigestFollowup>>& all) {
  if (snapshots.empty()) return {};
  const auto byID = indexByID(snapshots);
  auto lineOf = [&](const std::string& quote) -> std::optional<std::string> {
    std::optional<int64_t> id = evidence(quote, snapshots);
    if (!id) return std::nullopt;
    auto found = byID.find(*id);
    if (found == byID.end()) return std::nullopt;
    return containingLine(quote, found->second->text);
  };

  std::map<std::string, int> lineUses;
  for (const DigestFollowup& f : all ? *all : followups) {
    std::string quote = trimmedText(f.text);
    if (quote.empty()) continue;
    if (std::optional<std::string> line = lineOf(quote)) ++lineUses[*line];
  }

  std::vector<FollowupRecord> out;
  for (const DigestFollowup& f : followups) {
    std::string quote = trimmedText(f.text);
    if (quote.empty() || InjectionStopList::matches(quote)) continue;
    std::optional<int64_t> snapshotID = evidence(quote, snapshots);
    if (!snapshotID) continue;
    std::optional<std::string> line = lineOf(quote);
    FollowupRecord r;
    r.kind = f.kind;
    r.text = line && lineUses[*line] <= 1 ? *line : quote;
    r.owner = std::string(enumText(f.owner));
    r.dueHint = f.dueHint;
    r.status = store::FollowupStatus::open;
    r.snapshotID = *snapshotID;
    r.createdAt = now;
    r.updatedAt = now;
    r.textKey = store::FactKey::make(quote);
    r.seenCount = 1;
    r.provenance = store::Provenance::inferred;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<FollowupRecord> enrich(std::vector<FollowupRecord> records,
                                   const std::vector<DigestFollowup>& followups,
                                   const std::vector<SnapshotRecord>& snapshots,
                                   store::TavrelStore& store, std::optional<int64_t> now) {
  if (followups.empty()) return records;
  struct Entry {
    std::optional<int64_t> snapshotID;
    std::set<std::string> words;
  };
  std::vector<Entry> entries;
  entries.reserve(followups.size());
  for (const DigestFollowup& f : followups) {
    entries.push_back({evidence(f.text, snapshots), words(f.text)});
  }
  std::vector<bool> used(followups.size(), false);

  for (FollowupRecord& record : records) {
    const std::set<std::string> own = words(record.text);
    if (own.empty()) continue;
    std::optional<size_t> best;
    double bestOverlap = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (e.snapshotID && *e.snapshotID != record.snapshotID) continue;
      if (e.words.empty()) continue;
      size_t shared = 0;
      for (const std::string& w : own) shared += e.words.count(w);
      double overlap =
          static_cast<double>(shared) / static_cast<double>(std::min(own.size(), e.words.size()));
      if (overlap < 0.5) continue;
      if (!best || overlap > bestOverlap) {
        best = i;
        bestOverlap = overlap;
      }
    }
    if (!best) continue;
    used[*best] = true;
    const DigestFollowup& match = followups[*best];
    record.dueHint = match.dueHint;
    std::string counterpart = trimmedText(match.counterpart.value_or(""));
    if (!counterpart.empty()) {
      std::vector<store::EntityRecord> found =
          store::findEntities(store, store::EntityNaming::normalize(counterpart), std::nullopt);
      if (!found.empty()) record.counterpartEntityID = found.front().id;
    }
  }

  std::vector<DigestFollowup> unused;
  for (size_t i = 0; i < followups.size(); ++i) {
    if (!used[i]) unused.push_back(followups[i]);
  }
  int64_t at = 0;
  if (now) {
    at = *now;
  } else {
    for (const SnapshotRecord& s : snapshots) at = std::max(at, s.capturedAt);
  }
  for (FollowupRecord& r : followupRecords(unused, snapshots, at, followups)) {
    records.push_back(std::move(r));
  }
  return records;
}

Admitted admit(const std::vector<FollowupRecord>& records, const store::SessionRecord& session,
               const std::vector<SnapshotRecord>& snapshots, const FollowupRules& rules) {
  Admitted out;
  if (records.empty()) return out;
  const auto byID = indexByID(snapshots);
  for (FollowupRecord record : records) {
    auto found = byID.find(record.snapshotID);
    const SnapshotRecord* snapshot = found == byID.end() ? nullptr : found->second;
    if (snapshot &&
        ChatRowTracker::isWrapped(snapshot->appBundleID, snapshot->url, snapshot->domain) &&
        ChatRowTracker::recognizes(snapshot->text)) {
      std::optional<std::string> block = ChatRowTracker::messageBlock(record.text, snapshot->text);
      if (block && platform::graphemeCount(*block) > platform::graphemeCount(record.text) &&
          block->size() <= 400 && platform::graphemeCount(ChatRow::title(*block)) <= 240) {
        record.text = *block;
        record.textKey = store::FactKey::make(*block);
      }
    }
    FollowupCandidate candidate{record.text,
                                record.owner,
                                snapshot,
                                session.kind,
                                record.dueHint,
                                record.createdAt,
                                record.factID ? std::optional<bool>(true) : std::nullopt};
    if (std::optional<std::string> refused = rules.refusal(candidate)) {
      ++out.refusals[*refused];
    } else {
      out.records.push_back(std::move(record));
    }
  }
  return out;
}

std::vector<FollowupRecord> withDeadlines(std::vector<FollowupRecord> records,
                                          const FollowupRules& rules,
                                          const std::map<int64_t, int64_t>& capturedAt) {
  for (FollowupRecord& r : records) {
    auto captured = capturedAt.find(r.snapshotID);
    const int64_t base = captured == capturedAt.end() ? r.createdAt : captured->second;
    std::optional<ChatRow> row = ChatRow::read(r.text);
    const std::string scanText = row ? row->body : r.text;
    std::optional<DueReading> fromText = rules.due(scanText, base);
    std::optional<DueReading> fromHint;
    if (r.dueHint) fromHint = rules.due(*r.dueHint, base);
    std::optional<DueReading> chosen;
    if (fromText && fromHint) {
      chosen =
          fromText->isExplicit && !rules.containsPhrase(scanText, *r.dueHint) ? fromText : fromHint;
    } else {
      chosen = fromText ? fromText : fromHint;
    }
    if (!chosen) continue;
    r.dueAt = chosen->at;
    r.duePrecision = chosen->precision;
    if ((!r.dueHint || r.dueHint->empty()) && !chosen->span.empty()) r.dueHint = chosen->span;
  }
  return records;
}

std::vector<FollowupRecord> withCounterparts(std::vector<FollowupRecord> records,
                                             const std::vector<DigestFollowup>& followups,
                                             const std::map<std::string, int64_t>& entityIDsByKey) {
  if (entityIDsByKey.empty()) return records;
  std::map<std::string, std::string> names;
  for (const DigestFollowup& f : followups) {
    std::string name = trimmedText(f.counterpart.value_or(""));
    if (!name.empty()) names[store::FactKey::make(f.text)] = name;
  }
  if (names.empty()) return records;
  for (FollowupRecord& r : records) {
    if (r.counterpartEntityID) continue;
    auto name = names.find(keyOf(r));
    if (name == names.end()) continue;
    std::string key = store::EntityNaming::normalize(name->second);
    if (key.empty()) continue;
    auto entity = entityIDsByKey.find(key);
    if (entity != entityIDsByKey.end()) r.counterpartEntityID = entity->second;
  }
  return records;
}

std::vector<FollowupRecord> withoutRefused(std::vector<FollowupRecord> records,
                                           store::TavrelStore& store) {
  std::vector<std::string> keys;
  keys.reserve(records.size() * 2);
  for (const FollowupRecord& r : records) {
    keys.push_back(keyOf(r));
    keys.push_back(store::FactKey::make(r.text));
  }
  const std::set<std::string> refused = store::refusedFollowupKeys(store, keys);
  if (refused.empty()) return records;
  std::erase_if(records, [&](const FollowupRecord& r) {
    return refused.contains(keyOf(r)) || refused.contains(store::FactKey::make(r.text));
  });
  return records;
}

}  // namespace tavrel::memory::DigestFollowups
