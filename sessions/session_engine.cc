#include "sessions/session_engine.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"
#include "sessions/characters.h"
#include "sessions/session_keys.h"
#include "store/labels/decision_counters.h"
#include "store/memory/digest_queue.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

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

// ---- One ingest
//
// An ingest skips a blank text, takes over an earlier run's open session on first use, and
// then, inside one write transaction, runs the steps of `Ingest` in this order:
//   1. `forgetLeftSessionsOnOtherSource`: a capture from another source ends every chance of
//      resuming;
//   2. `keepIdlePromptInCommandSession`: an idle prompt between two commands stays in the
//      command's session;
//   3. `closeCurrentUnlessContinued`: the current session continues under the same key within
//      the session gap, or is closed; a live session that a screen capture left by a key
//      change within the gap is remembered;
//   4. `resumeLeftSession`: a session left a short while ago under this key is reopened;
//   5. `settleKind`: agent once, agent for good;
//   6. `openSessionWithMoment` when no session continues, else `addToCurrentSession`: the
//      moment extends an exact repeat, replaces a text that grew or barely changed, or is a
//      new moment.
// The steps change `next`, the engine's memory as it will be if the transaction commits.

namespace {

class Ingest {
 public:
  // Derives the session key, the text's hash, the source and the moment's end from `in`.
  Ingest(const IngestInput& in, const DedupConfig& config, SessionEngine::State& next,
         std::vector<std::string>& logLines)
      : in_(in),
        config_(config),
        next_(next),
        logLines_(logLines),
        screen_(in.source == SnapshotSource::ax),
        statusLine_(SessionKey::isStatusLineApp(in.appBundleID)),
        keyTitle_(in.windowTitle),
        hash_(store::TextHash::sha256(in.text)),
        metadata_(SourceMetadata::of(in)),
        end_(momentEnd(in)) {
    // The session key, from the title without the running process for terminals.
    if (keyTitle_ && statusLine_) keyTitle_ = SessionKey::normalisedTitle(*keyTitle_);
    key_ = IdentityKey::make(in.appBundleID, in.url, keyTitle_, in.documentPath);
  }

  // The steps, in the transaction on `db`.
  IngestOutcome run(Database& db) {
    db_ = &db;
    forgetLeftSessionsOnOtherSource();
    keepIdlePromptInCommandSession();
    closeCurrentUnlessContinued();
    resumeLeftSession();
    const store::SessionKind kind = settleKind();
    maskedKinds_ = encodedMaskKinds(in_.maskedKinds);
    if (!next_.current) return openSessionWithMoment(kind);
    return addToCurrentSession();
  }

 private:
  using CurrentSession = SessionEngine::CurrentSession;
  using LastSnapshot = SessionEngine::LastSnapshot;
  using LeftSession = SessionEngine::LeftSession;

  void forgetLeftSessionsOnOtherSource() {
    if (!screen_) next_.leftByKeyChange.clear();
  }

  void keepIdlePromptInCommandSession() {
    if (next_.current && !sameText(key_, next_.current->key) && !in_.url && statusLine_ &&
        next_.current->key.rfind(in_.appBundleID + "|", 0) == 0 &&
        within(in_.capturedAt, next_.current->lastSeenAt, config_.sessionGapMs) && keyTitle_ &&
        SessionKey::isIdleTitle(*keyTitle_)) {
      key_ = next_.current->key;
    }
  }

  void closeCurrentUnlessContinued() {
    if (!next_.current) return;
    CurrentSession& c = *next_.current;
    const bool sameKey = sameText(key_, c.key);
    const bool inGap = within(in_.capturedAt, c.lastSeenAt, config_.sessionGapMs);
    if (!sameKey || !inGap) {
      store::closeSession(*db_, c.id, std::max(c.startedAt, c.lastSeenAt));
      next_.opened.erase(c.id);
      if (!sameKey && screen_ && c.live && inGap) {
        next_.leftByKeyChange[lookupForm(c.key)] = LeftSession{c.id, in_.capturedAt};
      }
      next_.current.reset();
    }
  }

  void resumeLeftSession() {
    if (next_.current || !screen_) return;
    auto entry = next_.leftByKeyChange.find(lookupForm(key_));
    if (entry == next_.leftByKeyChange.end()) return;
    const LeftSession left = entry->second;
    const bool inWindow = in_.capturedAt >= left.leftAt &&
                          within(in_.capturedAt, left.leftAt, config_.resumeWindowMs);
    if (!inWindow) return;
    next_.leftByKeyChange.erase(entry);
    std::optional<store::SessionRecord> s = store::resumeSession(*db_, left.id);
    if (s && s->id) {
      std::optional<store::SnapshotRecord> newest = store::latestSnapshotInSession(*db_, *s->id);
      next_.current = currentFrom(*s, newest, /*live=*/true);
      next_.opened.insert(*s->id);
      logLines_.push_back("resumed session " + std::to_string(*s->id) + " left " +
                          std::to_string(in_.capturedAt - left.leftAt) + " ms ago");
    }
  }

  // The kind of the moment's session; marks the current session when it turns agent.
  store::SessionKind settleKind() {
    store::SessionKind kind = store::SessionKind::agent;
    if (!next_.current || next_.current->kind != store::SessionKind::agent) {
      kind = SessionKind::classify(in_.appBundleID, in_.windowTitle, in_.text);
      if (kind == store::SessionKind::agent && next_.current) {
        store::setSessionKind(*db_, next_.current->id, store::SessionKind::agent);
        next_.current->kind = store::SessionKind::agent;
      }
    }
    return kind;
  }

  IngestOutcome openSessionWithMoment(store::SessionKind kind) {
    store::SessionRecord s;
    s.startedAt = in_.capturedAt;
    s.appBundleID = in_.appBundleID;
    s.key = key_;
    s.digestState = store::DigestState::pending;
    s.kind = kind;
    const int64_t sessionID = store::openSession(*db_, s);
    next_.opened.insert(sessionID);
    const int64_t snapshotID = insertMoment(sessionID);
    next_.current = CurrentSession{
        sessionID, key_, in_.capturedAt, end_, newLast(snapshotID, end_, nullptr), kind, screen_};
    return IngestOutcome::inserted(snapshotID, sessionID, true);
  }

  IngestOutcome addToCurrentSession() {
    CurrentSession& c = *next_.current;
    if (!screen_ && c.live) c.live = false;
    lastSeen_ = std::max(end_, c.lastSeenAt);
    if (!c.last) return newMoment(c, nullptr);

    LastSnapshot& last = *c.last;
    const bool sameSource = last.sourceMetadata == metadata_;
    // Exact repeat: only the time moves.
    if (sameSource && last.textHash == hash_) return extendRepeat(c, last);
    // Growth: typed on at the end.
    if (sameSource && Similarity::isPrefixGrowth(*last.text, in_.text))
      return replaceText(c, last, nullptr);
    // Near repeat: similar enough by shingles.
    const std::string_view newHead =
        platform::graphemePrefix(in_.text, static_cast<size_t>(config_.maxShingleChars));
    auto shingles =
        std::make_shared<const ShingleSet>(Shingling::shingles(newHead, config_.shingleSize));
    if (sameSource && isNearRepeat(last, *shingles))
      return replaceText(c, last, std::move(shingles));
    return newMoment(c, std::move(shingles));
  }

  bool isNearRepeat(const LastSnapshot& last, const ShingleSet& shingles) const {
    std::shared_ptr<const ShingleSet> old = last.shingles;
    if (!old) {
      old = std::make_shared<const ShingleSet>(Shingling::shingles(
          platform::graphemePrefix(*last.text, static_cast<size_t>(config_.maxShingleChars)),
          config_.shingleSize));
    }
    return Shingling::jaccard(*old, shingles) >= config_.similarityThreshold;
  }

  IngestOutcome extendRepeat(CurrentSession& c, LastSnapshot& last) {
    try {
      store::extendSnapshot(*db_, last.id, lastSeen_);
      last.lastSeenAt = lastSeen_;
      c.lastSeenAt = lastSeen_;
      return IngestOutcome::extended(last.id, c.id, last.revision, false);
    } catch (const store::StoreError& e) {
      if (!isRefusedExtension(e)) throw;
      return newMoment(c, nullptr);
    }
  }

  // The text replaces the stored one; a refused extension makes a new moment.
  IngestOutcome replaceText(CurrentSession& c, LastSnapshot& last,
                            std::shared_ptr<const ShingleSet> shingles) {
    try {
      store::extendSnapshot(*db_, last.id, lastSeen_, in_.text, hash_, std::nullopt, maskedKinds_);
    } catch (const store::StoreError& e) {
      if (!isRefusedExtension(e)) throw;
      return newMoment(c, std::move(shingles));
    }
    last.text = newText();
    last.textHash = hash_;
    last.lastSeenAt = lastSeen_;
    last.revision += 1;
    last.shingles = std::move(shingles);
    c.lastSeenAt = lastSeen_;
    return IngestOutcome::extended(last.id, c.id, last.revision, true);
  }

  IngestOutcome newMoment(CurrentSession& c, std::shared_ptr<const ShingleSet> shingles) {
    const int64_t snapshotID = insertMoment(c.id);
    c.last = newLast(snapshotID, end_, std::move(shingles));
    c.lastSeenAt = lastSeen_;
    return IngestOutcome::inserted(snapshotID, c.id, false);
  }

  int64_t insertMoment(int64_t sessionID) {
    store::SnapshotRecord::Init r;
    r.sessionID = sessionID;
    r.capturedAt = in_.capturedAt;
    r.lastSeenAt = end_;
    r.appBundleID = in_.appBundleID;
    r.appName = in_.appName;
    r.windowTitle = in_.windowTitle;
    r.url = in_.url;
    r.documentPath = in_.documentPath;
    r.domain = in_.domain;
    r.text = in_.text;
    r.textHash = hash_;
    if (in_.focused) {
      r.focusedRole = in_.focused->role;
      r.focusedLabel = in_.focused->label;
      r.focusedValue = in_.focused->valueExcerpt;
      r.focusedPath = in_.focused->path;
      r.selectedText = in_.focused->selectedText;
    }
    r.maskedKinds = maskedKinds_;
    r.source = in_.source;
    r.revision = 1;
    r.truncated = in_.truncated;
    return store::insertSnapshot(*db_, store::SnapshotRecord::make(std::move(r)));
  }

  // The new text as the engine keeps it, copied only when a row takes it.
  std::shared_ptr<const std::string> newText() {
    if (!sharedText_) sharedText_ = std::make_shared<const std::string>(in_.text);
    return sharedText_;
  }

  LastSnapshot newLast(int64_t id, int64_t lastSeenAt, std::shared_ptr<const ShingleSet> shingles) {
    return LastSnapshot{id, newText(), hash_, lastSeenAt, 1, metadata_, std::move(shingles)};
  }

  const IngestInput& in_;
  const DedupConfig& config_;
  SessionEngine::State& next_;
  std::vector<std::string>& logLines_;
  const bool screen_;
  const bool statusLine_;
  std::optional<std::string> keyTitle_;
  std::string key_;
  const std::string hash_;
  const SourceMetadata metadata_;
  const int64_t end_;
  Database* db_ = nullptr;
  std::optional<std::string> maskedKinds_;
  // The current session's last-seen time after this moment.
  int64_t lastSeen_ = 0;
  std::shared_ptr<const std::string> sharedText_;
};

}  // namespace

IngestOutcome SessionEngine::ingest(const IngestInput& in) {
  // Nothing to store, and nothing else happens.
  if (isBlank(in.text)) return IngestOutcome::skipped("empty text");
  recoverIfNeeded();

  State next = state_;
  std::vector<std::string> logLines;
  Ingest steps(in, config_, next, logLines);
  IngestOutcome outcome = store_.dbQueue().write([&](Database& db) { return steps.run(db); });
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

std::vector<WorkingMemoryWindow> SessionEngine::workingMemoryWindows(int64_t hours,
                                                                     int64_t maxAgeMs,
                                                                     int64_t limit,
                                                                     std::optional<int64_t> now) {
  return sessions::workingMemoryWindows(store_, hours, maxAgeMs, limit, now);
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

std::vector<WorkingMemoryWindow> SessionManager::workingMemoryWindows(int64_t hours,
                                                                      int64_t maxAgeMs,
                                                                      int64_t limit,
                                                                      std::optional<int64_t> now) {
  std::lock_guard lock(mu_);
  return engine_.workingMemoryWindows(hours, maxAgeMs, limit, now);
}

}  // namespace tavrel::sessions
