#include "store/calls/chat.h"

#include <algorithm>
#include <utility>

#include "platform/json.h"
#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/calls/row_visitor.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(ChatTurnRecord)

using platform::Database;
using platform::Row;

namespace {

int64_t atLeastOne(int64_t n) { return std::max<int64_t>(n, 1); }

std::vector<ChatTurnRecord> oldestFirst(std::vector<ChatTurnRecord> newestFirst) {
  std::reverse(newestFirst.begin(), newestFirst.end());
  return newestFirst;
}

}  // namespace

ChatRole ChatTurnRecord::roleValue() const {
  return enumFromText<ChatRole>(role).value_or(ChatRole::note);
}

int64_t appendChatTurn(TavrelStore& store, const ChatTurnRecord& t) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO chat_turns (role, text, citations_json, files_json, attachments_json, "
        "failure, offers_upgrade, task_id, created_at, archived, thread_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {t.role, t.text, platform::dbValue(t.citationsJSON), platform::dbValue(t.filesJSON),
         platform::dbValue(t.attachmentsJSON), platform::dbValue(t.failure),
         platform::dbValue(t.offersUpgrade), platform::dbValue(t.taskID), t.createdAt,
         platform::dbValue(t.archived), t.threadID});
    return db.lastInsertedRowID();
  });
}

bool updateChatTurn(TavrelStore& store, const ChatTurnRecord& t) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE chat_turns SET role = ?, text = ?, citations_json = ?, files_json = ?, "
        "attachments_json = ?, failure = ?, offers_upgrade = ?, task_id = ? WHERE id = ?",
        {t.role, t.text, platform::dbValue(t.citationsJSON), platform::dbValue(t.filesJSON),
         platform::dbValue(t.attachmentsJSON), platform::dbValue(t.failure),
         platform::dbValue(t.offersUpgrade), platform::dbValue(t.taskID), t.id});
    return db.changesCount() > 0;
  });
}

std::vector<ChatTurnRecord> chatTurns(TavrelStore& store, int64_t limit) {
  return oldestFirst(store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<ChatTurnRecord>(
        db, "SELECT * FROM chat_turns WHERE archived = 0 ORDER BY created_at DESC, id DESC LIMIT ?",
        {atLeastOne(limit)});
  }));
}

std::vector<ChatTurnRecord> chatTurnsBefore(TavrelStore& store, int64_t before, int64_t id,
                                            int64_t limit) {
  return oldestFirst(store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<ChatTurnRecord>(
        db,
        "SELECT * FROM chat_turns WHERE archived = 0 "
        "AND (created_at < ?1 OR (created_at = ?1 AND id < ?2)) "
        "ORDER BY created_at DESC, id DESC LIMIT ?3",
        {before, id, atLeastOne(limit)});
  }));
}

int64_t archiveChatTurns(TavrelStore& store, std::optional<int64_t> before) {
  return store.dbQueue().write([&](Database& db) -> int64_t {
    if (!before) {
      const int64_t n =
          db.fetchInt64("SELECT COUNT(*) FROM chat_turns WHERE archived = 0").value_or(0);
      db.execute("UPDATE chat_turns SET archived = 1 WHERE archived = 0");
      return n;
    }
    const int64_t n =
        db.fetchInt64("SELECT COUNT(*) FROM chat_turns WHERE archived = 0 AND created_at < ?",
                      {*before})
            .value_or(0);
    db.execute("UPDATE chat_turns SET archived = 1 WHERE archived = 0 AND created_at < ?",
               {*before});
    return n;
  });
}

std::vector<ChatThreadSummary> chatThreads(TavrelStore& store, int64_t limit, bool includeLive) {
  // Counted turns: archived ones, and live ones too when asked.
  const std::string counted = includeLive ? "1 = 1" : "archived = 1";
  return store.dbQueue().read([&](Database& db) {
    std::vector<ChatThreadSummary> groups;
    for (const Row& row :
         db.fetchAll("SELECT thread_id, MAX(created_at) AS ended_at, COUNT(*) AS n FROM chat_turns "
                     "WHERE " +
                         counted + " GROUP BY thread_id ORDER BY thread_id DESC LIMIT ?",
                     {atLeastOne(limit)})) {
      groups.push_back({.id = row.getInt64("thread_id"),
                        .endedAt = row.getInt64("ended_at"),
                        .turnCount = row.getInt64("n")});
    }
    std::vector<ChatThreadSummary> out;
    for (ChatThreadSummary& group : groups) {
      std::optional<std::string> opener = db.fetchString(
          "SELECT text FROM chat_turns WHERE thread_id = ? AND " + counted +
              " AND text <> '' ORDER BY (role = 'question') DESC, created_at ASC, id ASC "
              "LIMIT 1",
          {group.id});
      if (!opener || opener->empty()) continue;
      group.opener = std::move(*opener);
      out.push_back(std::move(group));
    }
    return out;
  });
}

std::vector<ChatTurnRecord> chatTurnsInThread(TavrelStore& store, int64_t threadID,
                                              bool includeLive) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<ChatTurnRecord>(
        db,
        std::string("SELECT * FROM chat_turns WHERE thread_id = ?") +
            (includeLive ? "" : " AND archived = 1") + " ORDER BY created_at ASC, id ASC",
        {threadID});
  });
}

void visitChatTurns(TavrelStore& store, const std::function<void(const ChatTurnRecord&)>& visit) {
  calls_detail::visitRows<ChatTurnRecord>(
      store, "SELECT * FROM chat_turns ORDER BY created_at ASC, id ASC", visit);
}

std::vector<ChatTurnRecord> exportChatTurns(TavrelStore& store) {
  return calls_detail::collectRows<ChatTurnRecord>(
      store, "SELECT * FROM chat_turns ORDER BY created_at ASC, id ASC");
}

int64_t pruneChatTurns(TavrelStore& store, int64_t before) {
  return store.dbQueue().write([&](Database& db) {
    const int64_t n =
        db.fetchInt64("SELECT COUNT(*) FROM chat_turns WHERE created_at < ?", {before}).value_or(0);
    db.execute("DELETE FROM chat_turns WHERE created_at < ?", {before});
    return n;
  });
}

std::vector<std::string> chatAttachmentPaths(TavrelStore& store) {
  std::vector<std::string> stored = store.dbQueue().read([&](Database& db) {
    std::vector<std::string> texts;
    for (const Row& row : db.fetchAll(
             "SELECT attachments_json FROM chat_turns WHERE attachments_json IS NOT NULL")) {
      if (std::optional<std::string> t = row.getOptionalString(size_t{0})) {
        texts.push_back(std::move(*t));
      }
    }
    return texts;
  });
  std::vector<std::string> paths;
  for (const std::string& text : stored) {
    json::Value value;
    try {
      value = json::parse(text);
    } catch (const json::ParseError&) {
      continue;
    }
    if (!value.isArray()) continue;
    const auto& items = value.asArray();
    if (!std::all_of(items.begin(), items.end(),
                     [](const json::Value& v) { return v.isObject(); })) {
      continue;
    }
    for (const json::Value& item : items) {
      for (const char* key : {"path", "thumbnailPath", "textPath"}) {
        const json::Value* v = item.find(key);
        if (v && v->isString() && !v->asString().empty()) paths.push_back(v->asString());
      }
    }
  }
  return paths;
}

std::vector<ChromeSample> chromeSamples(TavrelStore& store, std::string_view appBundleID,
                                        int64_t since, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<ChromeSample> out;
    for (const Row& row :
         db.fetchAll("SELECT s.id AS id, COALESCE(x.key, '') AS key, COALESCE(s.text, '') AS text "
                     "FROM snapshots s LEFT JOIN sessions x ON x.id = s.session_id "
                     "WHERE s.app_bundle_id = ? AND s.captured_at >= ? "
                     "ORDER BY s.captured_at DESC, s.id DESC LIMIT ?",
                     {std::string(appBundleID), since, limit})) {
      out.push_back({.snapshotID = row.getInt64("id"),
                     .sessionKey = row.getString("key"),
                     .text = row.getString("text")});
    }
    return out;
  });
}

}  // namespace tavrel::store
