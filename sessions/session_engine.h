// The session engine: captured moments of on-screen text become rows of the app database.
//
// For every capture the engine decides whether the moment repeats the stored one (the row is
// only extended in time), is the same moment with its text grown or lightly edited (the row's
// text is replaced and its revision raised), or is a new moment (a new row); and whether it
// continues the current session, reopens a session left a short while ago by a key change,
// or starts a new one. It marks sessions of AI agents, takes over the newest open session of
// an earlier run on first use (recovery), and closes open sessions on request.
//
// Each ingest runs its store steps (closing, reopening, marking, opening, inserting or
// extending) in one write transaction, and changes the engine's memory only after that
// transaction has committed: a failing ingest leaves both the file and the engine as they
// were. The engine is not synchronised; other code reaches it through `SessionManager`.
//
//   SessionManager sessions(*store, DedupConfig(0.8, 300'000, 120'000, 3, 4000));
//   IngestOutcome o = sessions.ingest(input);   // inserted / extended / skipped
//   sessions.closeOpenSessions(now, "quit", /*ownedOnly=*/true);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/log.h"
#include "privacy/mask_engine.h"
#include "sessions/recent_activity.h"
#include "sessions/shingling.h"
#include "store/records/snapshot_records.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::sessions {

// The focused element of a captured window.
struct FocusedInfo {
  std::string role{};
  std::optional<std::string> label{};
  std::optional<std::string> valueExcerpt{};
  std::string path{};
  std::optional<std::string> selectedText{};
  bool operator==(const FocusedInfo&) const = default;
};

// One captured moment as the capture hands it over, its text already masked.
struct IngestInput {
  int64_t capturedAt = 0;
  std::string appBundleID{};
  std::string appName{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> documentPath{};
  std::optional<std::string> domain{};
  std::string text{};
  // The kinds of data masked in `text`.
  std::set<privacy::MaskKind> maskedKinds{};
  std::optional<FocusedInfo> focused{};
  // `ax` for screen capture; `imported`, `call`, `hook`, `backgroundRead` otherwise.
  store::SnapshotSource source = store::SnapshotSource::ax;
  bool truncated = false;
  // How long the moment was on screen; a value below 1 adds nothing to the capture time.
  std::optional<int64_t> durationMs{};
  bool operator==(const IngestInput&) const = default;
};

// What an ingest did.
struct IngestOutcome {
  enum class Kind { extended, inserted, skipped };
  Kind kind = Kind::skipped;
  int64_t snapshotID = 0;
  int64_t sessionID = 0;
  // extended: the stored row's revision after the ingest.
  int64_t revision = 0;
  // extended: whether the text was replaced (else only the last-seen time moved).
  bool textReplaced = false;
  // inserted: whether a new session was opened for the row.
  bool openedNewSession = false;
  // skipped: why ("empty text").
  std::string reason{};

  static IngestOutcome extended(int64_t snapshotID, int64_t sessionID, int64_t revision,
                                bool textReplaced);
  static IngestOutcome inserted(int64_t snapshotID, int64_t sessionID, bool openedNewSession);
  static IngestOutcome skipped(std::string reason);
  bool operator==(const IngestOutcome&) const = default;
};
// "extended(snapshot 3, session 1, revision 2, text replaced)" and the like, for messages.
std::string describe(const IngestOutcome& outcome);

// Where a moment came from: the window and its focused element. Absent and empty texts
// differ; texts compare by canonical equivalence.
struct SourceMetadata {
  std::string appBundleID{};
  std::string appName{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> documentPath{};
  std::optional<std::string> domain{};
  std::optional<std::string> focusedRole{};
  std::optional<std::string> focusedLabel{};
  std::optional<std::string> focusedValue{};
  std::optional<std::string> focusedPath{};
  std::optional<std::string> selectedText{};

  static SourceMetadata of(const IngestInput& input);
  static SourceMetadata of(const store::SnapshotRecord& record);
  bool operator==(const SourceMetadata& other) const;
};

// The engine. Not safe for concurrent use; `store` must outlive it.
class SessionEngine {
 public:
  // The newest stored moment of the current session. Its text and shingles are shared between
  // copies of the engine's state and never changed in place.
  struct LastSnapshot {
    int64_t id = 0;
    std::shared_ptr<const std::string> text;
    std::string textHash{};
    int64_t lastSeenAt = 0;
    int64_t revision = 1;
    SourceMetadata sourceMetadata{};
    // The shingles of `text`, once computed.
    std::shared_ptr<const ShingleSet> shingles{};
    bool operator==(const LastSnapshot& other) const;
  };
  struct CurrentSession {
    int64_t id = 0;
    std::string key{};
    int64_t startedAt = 0;
    int64_t lastSeenAt = 0;
    std::optional<LastSnapshot> last{};
    store::SessionKind kind = store::SessionKind::screen;
    // Opened by a screen capture or resumed by this engine, and reached by no capture from
    // another source since. Only a live session is remembered when left.
    bool live = false;
    bool operator==(const CurrentSession&) const = default;
  };
  // A session left by a key change.
  struct LeftSession {
    int64_t id = 0;
    // The capture time of the moment that changed the key.
    int64_t leftAt = 0;
    bool operator==(const LeftSession&) const = default;
  };
  // Everything the engine remembers between calls.
  struct State {
    std::optional<CurrentSession> current{};
    // True once the open session of an earlier run was taken over (or there was none).
    bool recovered = false;
    // Sessions this engine opened, recovered or resumed and has not closed since.
    std::set<int64_t> opened{};
    // Left sessions by key (in NFC form).
    std::map<std::string, LeftSession> leftByKeyChange{};
    bool operator==(const State&) const = default;
  };

  SessionEngine(store::TavrelStore& store, DedupConfig config);

  // Stores one captured moment; see the file comment. Whitespace-only text is skipped before
  // anything else happens. Throws the store's errors; the engine is then unchanged.
  IngestOutcome ingest(const IngestInput& input);
  // Closes the open sessions of the store (with `ownedOnly`, only those this engine opened,
  // recovered or resumed), each at the earlier of its newest moment's last-seen time and `at`,
  // never before its start, and forgets the current session and the left ones. The first
  // failing close is thrown; the sessions closed before it stay closed.
  void closeOpenSessions(int64_t at, const std::string& reason, bool ownedOnly);
  // The current session's id, after recovery (whose failure is ignored here).
  std::optional<int64_t> currentSessionID();

  std::vector<ActivityItem> recentActivity(int64_t minutes, int64_t limit, int64_t excerptChars,
                                           std::optional<int64_t> now = std::nullopt);
  std::vector<WorkingMemoryItem> workingMemory(int64_t hours,
                                               std::optional<int64_t> now = std::nullopt);
  std::vector<WorkingMemoryWindow> workingMemoryWindows(int64_t hours, int64_t maxAgeMs,
                                                        int64_t limit,
                                                        std::optional<int64_t> now = std::nullopt);

  const DedupConfig& config() const { return config_; }
  // The engine's memory (tests compare it across a failing ingest).
  const State& state() const { return state_; }

 private:
  void recoverIfNeeded();

  store::TavrelStore& store_;
  const DedupConfig config_;
  const platform::Logger log_;
  State state_;
};

// The only door to a session engine: every operation runs under one mutex, one at a time.
class SessionManager {
 public:
  // Makes the engine; touches nothing in the store. `store` must outlive the manager.
  SessionManager(store::TavrelStore& store, DedupConfig config);

  IngestOutcome ingest(const IngestInput& input);
  void closeOpenSessions(int64_t at, const std::string& reason, bool ownedOnly);
  std::optional<int64_t> currentSessionID();
  std::vector<ActivityItem> recentActivity(int64_t minutes, int64_t limit, int64_t excerptChars,
                                           std::optional<int64_t> now = std::nullopt);
  std::vector<WorkingMemoryItem> workingMemory(int64_t hours,
                                               std::optional<int64_t> now = std::nullopt);
  std::vector<WorkingMemoryWindow> workingMemoryWindows(int64_t hours, int64_t maxAgeMs,
                                                        int64_t limit,
                                                        std::optional<int64_t> now = std::nullopt);

 private:
  std::mutex mu_;
  SessionEngine engine_;
};

}  // namespace tavrel::sessions
