#include "sessions/session_engine.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"
#include "sessions/characters.h"
#include "sessions/session_keys.h"
#include "store/labels/decision_counters.h"
#include "store/memory/digest_queue.h"
#include "store/snapshots/snapshots.h"
#include "store/store_error.h"

namespace tavrel::sessions {

using platform::Database;
using store::SnapshotSource;

// ---- Values

IngestOutcome IngestOutcome::extended(int64_t snapshotID, int64_t sessionID, int64_t revision,
                                      bool textReplaced) {
  IngestOutcome o;
  o.kind = Kind::extended;
  o.snapshotID = snapshotID;
  o.sessionID = sessionID;
  o.revision = revision;
  o.textReplaced = textReplaced;
  return o;
}

IngestOutcome IngestOutcome::inserted(int64_t snapshotID, int64_t sessionID,
                                      bool openedNewSession) {
  IngestOutcome o;
  o.kind = Kind::inserted;
  o.snapshotID = snapshotID;
  o.sessionID = sessionID;
  o.openedNewSession = openedNewSession;
  return o;
}

IngestOutcome IngestOutcome::skipped(std::string reason) {
  IngestOutcome o;
  o.reason = std::move(reason);
  return o;
}

std::string describe(const IngestOutcome& o) {
  const std::string ids =
      "snapshot " + std::to_string(o.snapshotID) + ", session " + std::to_string(o.sessionID);
  switch (o.kind) {
    case IngestOutcome::Kind::extended:
      return "extended(" + ids + ", revision " + std::to_string(o.revision) +
             (o.textReplaced ? ", text replaced)" : ")");
    case IngestOutcome::Kind::inserted:
      return "inserted(" + ids + (o.openedNewSession ? ", new session)" : ")");
    case IngestOutcome::Kind::skipped:
      return "skipped(" + o.reason + ")";
  }
  return "?";
}

namespace {

bool sameOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || sameText(*a, *b);
}

}  // namespace

SourceMetadata SourceMetadata::of(const IngestInput& in) {
  SourceMetadata m{in.appBundleID, in.appName, in.windowTitle, in.url, in.documentPath, in.domain};
  if (in.focused) {
    m.focusedRole = in.focused->role;
    m.focusedLabel = in.focused->label;
    m.focusedValue = in.focused->valueExcerpt;
    m.focusedPath = in.focused->path;
    m.selectedText = in.focused->selectedText;
  }
  return m;
}

SourceMetadata SourceMetadata::of(const store::SnapshotRecord& r) {
  return SourceMetadata{r.appBundleID,  r.appName,     r.windowTitle, r.url,
                        r.documentPath, r.domain,      r.focusedRole, r.focusedLabel,
                        r.focusedValue, r.focusedPath, r.selectedText};
}

bool SourceMetadata::operator==(const SourceMetadata& o) const {
  return sameText(appBundleID, o.appBundleID) && sameText(appName, o.appName) &&
         sameOptional(windowTitle, o.windowTitle) && sameOptional(url, o.url) &&
         sameOptional(documentPath, o.documentPath) && sameOptional(domain, o.domain) &&
         sameOptional(focusedRole, o.focusedRole) && sameOptional(focusedLabel, o.focusedLabel) &&
         sameOptional(focusedValue, o.focusedValue) && sameOptional(focusedPath, o.focusedPath) &&
         sameOptional(selectedText, o.selectedText);
}

bool SessionEngine::LastSnapshot::operator==(const LastSnapshot& o) const {
  auto sameShared = [](const auto& a, const auto& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
  };
  return id == o.id && sameShared(text, o.text) && textHash == o.textHash &&
         lastSeenAt == o.lastSeenAt && revision == o.revision &&
         sourceMetadata == o.sourceMetadata && sameShared(shingles, o.shingles);
}

// ---- Engine

namespace {

// Whether `at` is no more than `gap` after `since` (an earlier `at` always is).
bool within(int64_t at, int64_t since, int64_t gap) {
  return static_cast<__int128>(at) - static_cast<__int128>(since) <= static_cast<__int128>(gap);
}

int64_t momentEnd(const IngestInput& in) {
  if (!in.durationMs || *in.durationMs < 1) return in.capturedAt;
  int64_t end = 0;
  if (__builtin_add_overflow(in.capturedAt, *in.durationMs, &end)) {
    return std::numeric_limits<int64_t>::max();
  }
  return end;
}

std::optional<std::string> encodedMaskKinds(const std::set<privacy::MaskKind>& kinds) {
  std::vector<std::string> names;
  for (privacy::MaskKind k : kinds) names.emplace_back(privacy::rawValue(k));
  return store::MaskedKindsCodec::encode(names);
}

SessionEngine::LastSnapshot lastFrom(const store::SnapshotRecord& r) {
  return SessionEngine::LastSnapshot{*r.id,      std::make_shared<const std::string>(r.text),
                                     r.textHash, r.lastSeenAt,
                                     r.revision, SourceMetadata::of(r),
                                     nullptr};
}

// The session as the engine continues it: its newest moment (when it has one with an id) as
// the last moment, and the later of its start and that moment's last-seen time.
SessionEngine::CurrentSession currentFrom(const store::SessionRecord& s,
                                          const std::optional<store::SnapshotRecord>& newest,
                                          bool live) {
  SessionEngine::CurrentSession c{*s.id,        s.key,  s.startedAt, s.startedAt,
                                  std::nullopt, s.kind, live};
  if (newest && newest->id) {
    c.last = lastFrom(*newest);
    c.lastSeenAt = std::max(s.startedAt, newest->lastSeenAt);
  }
  return c;
}

bool isRefusedExtension(const store::StoreError& e) {
  return e.kind() == store::StoreError::Kind::notFound && e.table() == "snapshots";
}

}  // namespace

SessionEngine::SessionEngine(store::TavrelStore& store, DedupConfig config)
    : store_(store), config_(config), log_("sessions") {}

void SessionEngine::recoverIfNeeded() {
  if (state_.recovered) return;
  const std::vector<store::SessionRecord> open = store::openSessions(store_);
  if (open.empty() || !open.front().id) {
    state_.recovered = true;
    return;
  }
  const store::SessionRecord& s = open.front();
  std::optional<store::SnapshotRecord> newest = store::latestSnapshotInSession(store_, *s.id);
  state_.current = currentFrom(s, newest, /*live=*/false);
  state_.opened.insert(*s.id);
  state_.recovered = true;
  log_.debug("recovered open session " + std::to_string(*s.id));
}

IngestOutcome SessionEngine::ingest(const IngestInput& in) {
  // 1. Nothing to store, and nothing else happens.
  if (isBlank(in.text)) return IngestOutcome::skipped("empty text");
  // 2.
  recoverIfNeeded();

  const bool screen = in.source == SnapshotSource::ax;
  const bool statusLine = SessionKey::isStatusLineApp(in.appBundleID);
  // 4. The session key, from the title without the running process for terminals.
  std::optional<std::string> keyTitle = in.windowTitle;
  if (keyTitle && statusLine) keyTitle = SessionKey::normalisedTitle(*keyTitle);
  std::string key = IdentityKey::make(in.appBundleID, in.url, keyTitle, in.documentPath);
  // 5.
  const std::string hash = store::TextHash::sha256(in.text);
  const SourceMetadata metadata = SourceMetadata::of(in);
  // 10.
  const int64_t end = momentEnd(in);

  // The engine's memory as it will be if the transaction commits.
  State next = state_;
  std::vector<std::string> logLines;

  auto body = [&](Database& db) -> IngestOutcome {
    // 3. A capture from another source ends every chance of resuming.
    if (!screen) next.leftByKeyChange.clear();

    // 6. An idle prompt between two commands stays in the command's session.
    if (next.current && !sameText(key, next.current->key) && !in.url && statusLine &&
        next.current->key.rfind(in.appBundleID + "|", 0) == 0 &&
        within(in.capturedAt, next.current->lastSeenAt, config_.sessionGapMs) && keyTitle &&
        SessionKey::isIdleTitle(*keyTitle)) {
      key = next.current->key;
    }

    // 7. Continue the current session, or close it (remembering it when the key changed).
    if (next.current) {
      CurrentSession& c = *next.current;
      const bool sameKey = sameText(key, c.key);
      const bool inGap = within(in.capturedAt, c.lastSeenAt, config_.sessionGapMs);
      if (!sameKey || !inGap) {
        store::closeSession(db, c.id, std::max(c.startedAt, c.lastSeenAt));
        next.opened.erase(c.id);
        if (!sameKey && screen && c.live && inGap) {
          next.leftByKeyChange[lookupForm(c.key)] = LeftSession{c.id, in.capturedAt};
        }
        next.current.reset();
      }
    }

    // 8. Reopen a session left a short while ago under this key.
    if (!next.current && screen) {
      auto entry = next.leftByKeyChange.find(lookupForm(key));
      if (entry != next.leftByKeyChange.end()) {
        const LeftSession left = entry->second;
        const bool inWindow = in.capturedAt >= left.leftAt &&
                              within(in.capturedAt, left.leftAt, config_.resumeWindowMs);
        if (inWindow) {
          next.leftByKeyChange.erase(entry);
          std::optional<store::SessionRecord> s = store::resumeSession(db, left.id);
          if (s && s->id) {
            std::optional<store::SnapshotRecord> newest =
                store::latestSnapshotInSession(db, *s->id);
            next.current = currentFrom(*s, newest, /*live=*/true);
            next.opened.insert(*s->id);
            logLines.push_back("resumed session " + std::to_string(*s->id) + " left " +
                               std::to_string(in.capturedAt - left.leftAt) + " ms ago");
          }
        }
      }
    }

    // 9. The kind: agent once, agent for good.
    store::SessionKind kind = store::SessionKind::agent;
    if (!next.current || next.current->kind != store::SessionKind::agent) {
      kind = SessionKind::classify(in.appBundleID, in.windowTitle, in.text);
      if (kind == store::SessionKind::agent && next.current) {
        store::setSessionKind(db, next.current->id, store::SessionKind::agent);
        next.current->kind = store::SessionKind::agent;
      }
    }

    const std::optional<std::string> maskedKinds = encodedMaskKinds(in.maskedKinds);
    auto insert = [&](int64_t sessionID) {
      store::SnapshotRecord::Init r;
      r.sessionID = sessionID;
      r.capturedAt = in.capturedAt;
      r.lastSeenAt = end;
      r.appBundleID = in.appBundleID;
      r.appName = in.appName;
      r.windowTitle = in.windowTitle;
      r.url = in.url;
      r.documentPath = in.documentPath;
      r.domain = in.domain;
      r.text = in.text;
      r.textHash = hash;
      if (in.focused) {
        r.focusedRole = in.focused->role;
        r.focusedLabel = in.focused->label;
        r.focusedValue = in.focused->valueExcerpt;
        r.focusedPath = in.focused->path;
        r.selectedText = in.focused->selectedText;
      }
      r.maskedKinds = maskedKinds;
      r.source = in.source;
      r.revision = 1;
      r.truncated = in.truncated;
      return store::insertSnapshot(db, store::SnapshotRecord::make(std::move(r)));
    };
    // The new text as the engine keeps it, copied only when a row takes it.
    std::shared_ptr<const std::string> sharedText;
    auto newText = [&] {
      if (!sharedText) sharedText = std::make_shared<const std::string>(in.text);
      return sharedText;
    };
    auto newLast = [&](int64_t id, int64_t lastSeenAt, std::shared_ptr<const ShingleSet> shingles) {
      return LastSnapshot{id, newText(), hash, lastSeenAt, 1, metadata, std::move(shingles)};
    };

    // 11. No session to continue: open one.
    if (!next.current) {
      store::SessionRecord s;
      s.startedAt = in.capturedAt;
      s.appBundleID = in.appBundleID;
      s.key = key;
      s.digestState = store::DigestState::pending;
      s.kind = kind;
      const int64_t sessionID = store::openSession(db, s);
      next.opened.insert(sessionID);
      const int64_t snapshotID = insert(sessionID);
      next.current = CurrentSession{
          sessionID, key, in.capturedAt, end, newLast(snapshotID, end, nullptr), kind, screen};
      return IngestOutcome::inserted(snapshotID, sessionID, true);
    }

    // 12. Continue the current session.
    CurrentSession& c = *next.current;
    if (!screen && c.live) c.live = false;
    const int64_t lastSeen = std::max(end, c.lastSeenAt);

    auto newMoment = [&](std::shared_ptr<const ShingleSet> shingles) {
      const int64_t snapshotID = insert(c.id);
      c.last = newLast(snapshotID, end, std::move(shingles));
      c.lastSeenAt = lastSeen;
      return IngestOutcome::inserted(snapshotID, c.id, false);
    };
    if (!c.last) return newMoment(nullptr);

    LastSnapshot& last = *c.last;
    const bool sameSource = last.sourceMetadata == metadata;

    // 5. Exact repeat: only the time moves.
    if (sameSource && last.textHash == hash) {
      try {
        store::extendSnapshot(db, last.id, lastSeen);
        last.lastSeenAt = lastSeen;
        c.lastSeenAt = lastSeen;
        return IngestOutcome::extended(last.id, c.id, last.revision, false);
      } catch (const store::StoreError& e) {
        if (!isRefusedExtension(e)) throw;
        return newMoment(nullptr);
      }
    }

    // The text replaces the stored one; a refused extension makes a new moment.
    auto replace = [&](std::shared_ptr<const ShingleSet> shingles) {
      try {
        store::extendSnapshot(db, last.id, lastSeen, in.text, hash, std::nullopt, maskedKinds);
      } catch (const store::StoreError& e) {
        if (!isRefusedExtension(e)) throw;
        return newMoment(std::move(shingles));
      }
      last.text = newText();
      last.textHash = hash;
      last.lastSeenAt = lastSeen;
      last.revision += 1;
      last.shingles = std::move(shingles);
      c.lastSeenAt = lastSeen;
      return IngestOutcome::extended(last.id, c.id, last.revision, true);
    };

    // 6. Growth: typed on at the end.
    if (sameSource && Similarity::isPrefixGrowth(*last.text, in.text)) return replace(nullptr);

    // 7. Near repeat: similar enough by shingles.
    const std::string_view newHead =
        platform::graphemePrefix(in.text, static_cast<size_t>(config_.maxShingleChars));
    auto shingles =
        std::make_shared<const ShingleSet>(Shingling::shingles(newHead, config_.shingleSize));
    if (sameSource) {
      std::shared_ptr<const ShingleSet> old = last.shingles;
      if (!old) {
        old = std::make_shared<const ShingleSet>(Shingling::shingles(
            platform::graphemePrefix(*last.text, static_cast<size_t>(config_.maxShingleChars)),
            config_.shingleSize));
      }
      if (Shingling::jaccard(*old, *shingles) >= config_.similarityThreshold) {
        return replace(std::move(shingles));
      }
    }

    // 8. A new moment.
    return newMoment(std::move(shingles));
  };

  IngestOutcome outcome = store_.dbQueue().write(body);
  state_ = std::move(next);
  for (const auto& line : logLines) log_.debug(line);
  return outcome;
}

void SessionEngine::closeOpenSessions(int64_t at, const std::string& reason, bool ownedOnly) {
  recoverIfNeeded();
  std::set<int64_t> owned = state_.opened;
  if (state_.current) owned.insert(state_.current->id);
  state_.current.reset();
  state_.opened.clear();
  state_.leftByKeyChange.clear();

  std::vector<store::SessionRecord> open = store::openSessions(store_);
  if (ownedOnly) {
    std::erase_if(open,
                  [&](const store::SessionRecord& s) { return !s.id || !owned.count(*s.id); });
  }
  log_.debug("closing " + std::to_string(open.size()) + " open session(s) at " +
             std::to_string(at) + ": " + reason);
  for (const store::SessionRecord& s : open) {
    if (!s.id) continue;
    std::optional<store::SnapshotRecord> newest = store::latestSnapshotInSession(store_, *s.id);
    const int64_t seen = newest ? newest->lastSeenAt : at;
    store::closeSession(store_, *s.id, std::max(std::min(seen, at), s.startedAt));
  }
}

std::optional<int64_t> SessionEngine::currentSessionID() {
  try {
    recoverIfNeeded();
  } catch (...) {
    // Answered from whatever state there is; the next call tries again.
  }
  if (!state_.current) return std::nullopt;
  return state_.current->id;
}

std::vector<ActivityItem> SessionEngine::recentActivity(int64_t minutes, int64_t limit,
                                                        int64_t excerptChars,
                                                        std::optional<int64_t> now) {
  return sessions::recentActivity(store_, minutes, limit, excerptChars, now);
}

std::vector<WorkingMemoryItem> SessionEngine::workingMemory(int64_t hours,
                                                            std::optional<int64_t> now) {
  return sessions::workingMemory(store_, hours, now);
}

// ---- Manager

SessionManager::SessionManager(store::TavrelStore& store, DedupConfig config)
    : engine_(store, config) {}

IngestOutcome SessionManager::ingest(const IngestInput& input) {
  std::lock_guard lock(mu_);
  return engine_.ingest(input);
}

void SessionManager::closeOpenSessions(int64_t at, const std::string& reason, bool ownedOnly) {
  std::lock_guard lock(mu_);
  engine_.closeOpenSessions(at, reason, ownedOnly);
}

std::optional<int64_t> SessionManager::currentSessionID() {
  std::lock_guard lock(mu_);
  return engine_.currentSessionID();
}

std::vector<ActivityItem> SessionManager::recentActivity(int64_t minutes, int64_t limit,
                                                         int64_t excerptChars,
                                                         std::optional<int64_t> now) {
  std::lock_guard lock(mu_);
  return engine_.recentActivity(minutes, limit, excerptChars, now);
}

std::vector<WorkingMemoryItem> SessionManager::workingMemory(int64_t hours,
                                                             std::optional<int64_t> now) {
  std::lock_guard lock(mu_);
  return engine_.workingMemory(hours, now);
}

}  // namespace tavrel::sessions
