// The assistant chat's turns ("chat_turns"): the live conversation (`archived` = 0), paged
// backwards from its newest turn, and the archive, browsed thread by thread. A thread is the
// turns sharing one `thread_id`, which is the creation time of its first turn. Turns only
// move from live to archived, never back; pruning deletes old turns in either state.
//
// "Oldest first" is (`created_at`, `id`) ascending; every limit `n` counts as max(n, 1).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

enum class ChatRole { question, answer, note };
TAVREL_ENUM_TEXTS(ChatRole, "question", "answer", "note");

// One row of "chat_turns". Members are listed in the order of its JSON form.
struct ChatTurnRecord {
  // Assigned by the insert, never reused.
  int64_t id = 0;
  // A ChatRole text, kept as stored.
  std::string role{};
  std::string text{};
  std::optional<std::string> failure{};
  bool archived = false;
  // The creation time of the thread's first turn.
  int64_t threadID = 0;
  // The caller's JSON texts, stored and returned unchanged; attachments are an array of
  // objects whose "path", "thumbnailPath" and "textPath" name files.
  std::optional<std::string> citationsJSON{};
  std::optional<std::string> filesJSON{};
  std::optional<std::string> attachmentsJSON{};
  bool offersUpgrade = false;
  std::optional<int64_t> taskID{};
  int64_t createdAt = 0;

  // The stored role as a case; any other text reads as `note`.
  ChatRole roleValue() const;

  static constexpr std::string_view databaseTableName = "chat_turns";
  static constexpr auto members() {
    using R = ChatTurnRecord;
    return Members{member("id", &R::id),
                   member("role", &R::role),
                   member("text", &R::text),
                   member("failure", &R::failure),
                   member("archived", &R::archived),
                   member("thread_id", &R::threadID),
                   member("citations_json", &R::citationsJSON),
                   member("files_json", &R::filesJSON),
                   member("attachments_json", &R::attachmentsJSON),
                   member("offers_upgrade", &R::offersUpgrade),
                   member("task_id", &R::taskID),
                   member("created_at", &R::createdAt)};
  }
  TAVREL_STORED_RECORD(ChatTurnRecord)
};

// One thread of a listing. `id` is its thread id, which is also when it started.
struct ChatThreadSummary {
  int64_t id = 0;
  // The newest counted turn's creation time and the number of counted turns.
  int64_t endedAt = 0;
  int64_t turnCount = 0;
  // The earliest question with text, else the earliest turn with text; never empty.
  std::string opener{};

  int64_t startedAt() const { return id; }
  bool operator==(const ChatThreadSummary&) const = default;
};

// Inserts the turn (its `id` is ignored); returns the new id.
int64_t appendChatTurn(TavrelStore& store, const ChatTurnRecord& turn);
// Rewrites role, texts, JSON texts, failure, flag and task of the turn with the record's id;
// creation time, archive state and thread never change. False when no row has that id.
bool updateChatTurn(TavrelStore& store, const ChatTurnRecord& turn);
// The newest live turns, returned oldest first.
std::vector<ChatTurnRecord> chatTurns(TavrelStore& store, int64_t limit);
// The live turns just older than (`before`, `id`), returned oldest first.
std::vector<ChatTurnRecord> chatTurnsBefore(TavrelStore& store, int64_t before, int64_t id,
                                            int64_t limit);
// Archives every live turn, or those created before `before`; returns how many.
int64_t archiveChatTurns(TavrelStore& store, std::optional<int64_t> before);
// Threads of archived turns (and of live ones with `includeLive`), newest first; a thread
// without a turn with text is left out after the limit is taken.
std::vector<ChatThreadSummary> chatThreads(TavrelStore& store, int64_t limit, bool includeLive);
std::vector<ChatTurnRecord> chatTurnsInThread(TavrelStore& store, int64_t threadID,
                                              bool includeLive);
// Every turn, live and archived, oldest first, one at a time inside one read.
void visitChatTurns(TavrelStore& store, const std::function<void(const ChatTurnRecord&)>& visit);
std::vector<ChatTurnRecord> exportChatTurns(TavrelStore& store);
// Deletes the turns, live or archived, created before `before`; returns how many.
int64_t pruneChatTurns(TavrelStore& store, int64_t before);
// The file paths named by stored attachments, in reading order, duplicates kept; values
// that are no array of objects name none.
std::vector<std::string> chatAttachmentPaths(TavrelStore& store);

// One captured text of an app with the key of its capture session ("" when none).
struct ChromeSample {
  int64_t snapshotID = 0;
  std::string sessionKey{};
  std::string text{};
  bool operator==(const ChromeSample&) const = default;
};

// The newest captures of the app (exact bundle id) at or after `since`, newest first, at
// most `limit` (0 gives none, a negative limit every one).
std::vector<ChromeSample> chromeSamples(TavrelStore& store, std::string_view appBundleID,
                                        int64_t since, int64_t limit);

}  // namespace tavrel::store
