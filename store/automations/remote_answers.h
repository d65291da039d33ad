// The log of what the assistant answered over a remote chat channel ("telegram" by default).
//
// An "answer" row came from the retrieval loop and may quote memory (it cites the snapshots
// it used); a "task" row is an operator report on an agent task. Only cited answers count as
// disclosures of memory. `snapshot_ids` holds the cited ids in decimal joined by "," (NULL
// when nothing was cited); the report's task reference is cleared when the task is deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct RemoteAnswerRecord {
  enum class Kind { answer, task };

  int64_t id = 0;
  int64_t at = 0;
  // The kind word as stored: "answer" or "task".
  std::string kind{};
  std::string channel = "telegram";
  std::string question{};
  std::string answer{};
  std::optional<std::string> snapshotIDs{};
  std::optional<int64_t> taskID{};

  // Stores the kind's word and the ids joined by "," (none for an empty list).
  static RemoteAnswerRecord make(int64_t id, int64_t at, Kind kind, std::string channel,
                                 std::string question, std::string answer,
                                 const std::vector<int64_t>& snapshotIDs,
                                 std::optional<int64_t> taskID);
  // `answer` for exactly "answer", `task` for any other word.
  Kind kindValue() const { return kind == "answer" ? Kind::answer : Kind::task; }
  // The cited ids in text order: blank and unreadable pieces are dropped.
  std::vector<int64_t> citedSnapshots() const;

  static constexpr std::string_view databaseTableName = "remote_answers";
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = RemoteAnswerRecord;
    return std::tuple{member("id", &R::id),
                      member("at", &R::at),
                      member("kind", &R::kind),
                      member("channel", &R::channel),
                      member("question", &R::question),
                      member("answer", &R::answer),
                      member("snapshot_ids", &R::snapshotIDs),
                      member("task_id", &R::taskID)};
  }
  TAVREL_STORED_RECORD(RemoteAnswerRecord)
};
TAVREL_ENUM_TEXTS(RemoteAnswerRecord::Kind, "answer", "task");

struct RemoteAnswerCounts {
  int64_t total = 0;
  // Answers that cited memory.
  int64_t fromMemory = 0;
  bool operator==(const RemoteAnswerCounts&) const = default;
};

// Records the answer (its id ignored); returns the new row id.
int64_t recordRemoteAnswer(TavrelStore& store, const RemoteAnswerRecord& record);
// Newest first; a limit of 0 gives the newest row. A negative limit is refused
// (StoreError::invalidArgument).
std::vector<RemoteAnswerRecord> remoteAnswers(TavrelStore& store, int64_t limit);
RemoteAnswerCounts remoteAnswerCounts(TavrelStore& store);
// Removes every row; returns how many.
int64_t clearRemoteAnswers(TavrelStore& store);
// Removes the rows strictly older than `before`; returns how many.
int64_t pruneRemoteAnswers(TavrelStore& store, int64_t before);
std::vector<RemoteAnswerRecord> exportRemoteAnswers(TavrelStore& store);

}  // namespace tavrel::store
