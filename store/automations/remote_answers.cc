#include "store/automations/remote_answers.h"

#include <algorithm>
#include <charconv>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/automations/tasks.h"

namespace tavrel::store {

using platform::Database;

RemoteAnswerRecord RemoteAnswerRecord::make(int64_t id, int64_t at, Kind kind, std::string channel,
                                            std::string question, std::string answer,
                                            const std::vector<int64_t>& snapshotIDs,
                                            std::optional<int64_t> taskID) {
  RemoteAnswerRecord r;
  r.id = id;
  r.at = at;
  r.kind = std::string(enumText(kind));
  r.channel = std::move(channel);
  r.question = std::move(question);
  r.answer = std::move(answer);
  if (!snapshotIDs.empty()) {
    std::string text;
    for (size_t i = 0; i < snapshotIDs.size(); ++i) {
      if (i > 0) text += ",";
      text += std::to_string(snapshotIDs[i]);
    }
    r.snapshotIDs = std::move(text);
  }
  r.taskID = taskID;
  return r;
}

std::vector<int64_t> RemoteAnswerRecord::citedSnapshots() const {
  std::vector<int64_t> out;
  if (!snapshotIDs) return out;
  std::string_view rest = *snapshotIDs;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    size_t first = piece.find_first_not_of(" \t");
    size_t last = piece.find_last_not_of(" \t");
    if (first != std::string_view::npos) {
      piece = piece.substr(first, last - first + 1);
      if (piece.starts_with('+')) piece.remove_prefix(1);
      int64_t value = 0;
      auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      if (ec == std::errc() && end == piece.data() + piece.size() && !piece.empty()) {
        out.push_back(value);
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

int64_t recordRemoteAnswer(TavrelStore& store, const RemoteAnswerRecord& r) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO remote_answers (at, kind, channel, question, answer, snapshot_ids, task_id)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {r.at, r.kind, r.channel, r.question, r.answer, platform::dbValue(r.snapshotIDs),
         platform::dbValue(r.taskID)});
    return db.lastInsertedRowID();
  });
}

std::vector<RemoteAnswerRecord> remoteAnswers(TavrelStore& store, int64_t limit) {
  checkLimit(limit, "remoteAnswers");
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<RemoteAnswerRecord>(
        db, "SELECT * FROM remote_answers ORDER BY at DESC LIMIT ?", {std::max<int64_t>(limit, 1)});
  });
}

RemoteAnswerCounts remoteAnswerCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    RemoteAnswerCounts c;
    c.total = db.fetchInt64("SELECT COUNT(*) FROM remote_answers").value_or(0);
    c.fromMemory = db.fetchInt64(
                         "SELECT COUNT(*) FROM remote_answers WHERE kind = ? AND "
                         "snapshot_ids IS NOT NULL",
                         {std::string("answer")})
                       .value_or(0);
    return c;
  });
}

int64_t clearRemoteAnswers(TavrelStore& store) {
  return store.dbQueue().write([&](Database& db) {
    int64_t n = db.fetchInt64("SELECT COUNT(*) FROM remote_answers").value_or(0);
    db.execute("DELETE FROM remote_answers");
    return n;
  });
}

int64_t pruneRemoteAnswers(TavrelStore& store, int64_t before) {
  return store.dbQueue().write([&](Database& db) {
    int64_t n =
        db.fetchInt64("SELECT COUNT(*) FROM remote_answers WHERE at < ?", {before}).value_or(0);
    db.execute("DELETE FROM remote_answers WHERE at < ?", {before});
    return n;
  });
}

std::vector<RemoteAnswerRecord> exportRemoteAnswers(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<RemoteAnswerRecord>(db, "SELECT * FROM remote_answers ORDER BY id ASC");
  });
}

TAVREL_DEFINE_STORED_RECORD(RemoteAnswerRecord)

}  // namespace tavrel::store
