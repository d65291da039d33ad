// Chat turns and threads, and window-chrome samples, on migrated databases on real files.
#include "store/calls/chat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/json.h"
#include "store/calls/calls_test_support.h"

namespace tavrel::store {
namespace {

using namespace callstest;

ChatTurnRecord turn(const std::string& role, const std::string& text, int64_t at,
                    int64_t thread = 0, bool archived = false) {
  ChatTurnRecord t;
  t.role = role;
  t.text = text;
  t.createdAt = at;
  t.threadID = thread;
  t.archived = archived;
  return t;
}

std::vector<int64_t> idsChat(const std::vector<ChatTurnRecord>& turns) {
  std::vector<int64_t> out;
  for (const ChatTurnRecord& t : turns) out.push_back(t.id);
  return out;
}

TEST(ChatTurns, LivePagesGoBackwardWithoutGapsOrRepeats) {
  FileStore store;
  EXPECT_TRUE(chatTurns(*store, 10).empty());
  const int64_t old = appendChatTurn(*store, turn("question", "old", 100, 100));
  const int64_t archived = appendChatTurn(*store, turn("answer", "gone", 150, 100, true));
  const int64_t a = appendChatTurn(*store, turn("question", "a", 200, 200));
  const int64_t b = appendChatTurn(*store, turn("answer", "b", 200, 200));
  const int64_t c = appendChatTurn(*store, turn("note", "c", 200, 200));

  EXPECT_EQ(idsChat(chatTurns(*store, 2)), (std::vector<int64_t>{b, c}));
  EXPECT_EQ(idsChat(chatTurns(*store, 0)), std::vector<int64_t>{c});
  EXPECT_EQ(idsChat(chatTurns(*store, -5)), std::vector<int64_t>{c});
  EXPECT_EQ(idsChat(chatTurns(*store, 50)), (std::vector<int64_t>{old, a, b, c}));  // none archived
  EXPECT_EQ(idsChat(chatTurnsBefore(*store, 200, c, 10)), (std::vector<int64_t>{old, a, b}));
  EXPECT_EQ(idsChat(chatTurnsBefore(*store, 200, b, 1)), std::vector<int64_t>{a});
  EXPECT_EQ(idsChat(chatTurnsBefore(*store, 200, a, 1)), std::vector<int64_t>{old});
  EXPECT_TRUE(chatTurnsBefore(*store, 100, old, 5).empty());
  (void)archived;
}

TEST(ChatTurns, UpdateKeepsTimeArchiveAndThread) {
  FileStore store;
  ChatTurnRecord t = turn("question", "first", 100, 100);
  t.id = appendChatTurn(*store, t);
  ChatTurnRecord edit = t;
  edit.role = "answer";
  edit.text = "";
  edit.failure = "timed out";
  edit.offersUpgrade = true;
  edit.taskID = 4;
  edit.attachmentsJSON = "[]";
  edit.createdAt = 999;
  edit.archived = true;
  edit.threadID = 999;
  EXPECT_TRUE(updateChatTurn(*store, edit));
  ChatTurnRecord stored = exportChatTurns(*store).at(0);
  edit.createdAt = 100;
  edit.archived = false;
  edit.threadID = 100;
  EXPECT_EQ(stored, edit);
  edit.id = t.id + 10;
  EXPECT_FALSE(updateChatTurn(*store, edit));

  // The stored role is kept as written; only its reading falls back.
  stored.role = "system";
  EXPECT_EQ(stored.roleValue(), ChatRole::note);
  EXPECT_EQ(enumFromText<ChatRole>("system"), std::nullopt);
  EXPECT_EQ(ChatTurnRecord::fromJSON(stored.toJSON()), stored);
  EXPECT_EQ(json::write(turn("note", "x", 5).toJSON(), {.keyOrder = json::KeyOrder::insertion}),
            R"({"id":0,"role":"note","text":"x","archived":false,"thread_id":0,)"
            R"("offers_upgrade":false,"created_at":5})");
}

TEST(ChatTurns, ArchiveThreadsAndOpeners) {
  FileStore store;
  EXPECT_EQ(archiveChatTurns(*store, std::nullopt), 0);
  // Thread 100: an answer, then a question; thread 200: only empty texts; thread 300: live.
  appendChatTurn(*store, turn("answer", "Sure, here it is", 100, 100));
  appendChatTurn(*store, turn("question", " ", 110, 100));
  appendChatTurn(*store, turn("question", "", 120, 100));
  appendChatTurn(*store, turn("question", "", 200, 200));
  appendChatTurn(*store, turn("answer", "", 210, 200));
  EXPECT_EQ(archiveChatTurns(*store, 300), 5);
  appendChatTurn(*store, turn("question", "live one", 300, 300));
  appendChatTurn(*store, turn("answer", "reply", 310, 100));  // joins an archived thread
  EXPECT_EQ(archiveChatTurns(*store, 300), 0);                // exactly at the cutoff: live

  std::vector<ChatThreadSummary> archivedOnly = chatThreads(*store, 10, false);
  ASSERT_EQ(archivedOnly.size(), 1u);
  EXPECT_EQ(archivedOnly[0], (ChatThreadSummary{100, 120, 3, " "}));
  EXPECT_EQ(archivedOnly[0].startedAt(), 100);
  EXPECT_EQ(chatTurnsInThread(*store, 200, false).size(), 2u);  // listed nowhere, still there

  std::vector<ChatThreadSummary> withLive = chatThreads(*store, 10, true);
  ASSERT_EQ(withLive.size(), 2u);
  EXPECT_EQ(withLive[0], (ChatThreadSummary{300, 300, 1, "live one"}));
  EXPECT_EQ(withLive[1], (ChatThreadSummary{100, 310, 4, " "}));
  // The limit is taken before empty threads are dropped.
  EXPECT_EQ(chatThreads(*store, 2, false).size(), 1u);
  EXPECT_EQ(chatThreads(*store, 0, true).size(), 1u);

  EXPECT_EQ(chatTurnsInThread(*store, 100, false).size(), 3u);
  EXPECT_EQ(chatTurnsInThread(*store, 100, true).size(), 4u);
  EXPECT_EQ(archiveChatTurns(*store, std::nullopt), 2);
  EXPECT_EQ(archiveChatTurns(*store, std::nullopt), 0);
}

TEST(ChatTurns, PruneDeletesLiveAndArchivedAtomically) {
  FileStore store;
  appendChatTurn(*store, turn("question", "a", 100, 100, true));
  appendChatTurn(*store, turn("question", "b", 150, 150));
  appendChatTurn(*store, turn("question", "c", 200, 200));
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE DELETE ON main.chat_turns "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { pruneChatTurns(*store, 200); });
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE ON main.chat_turns "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { archiveChatTurns(*store, std::nullopt); });
  EXPECT_EQ(pruneChatTurns(*store, 200), 2);
  EXPECT_EQ(idsChat(exportChatTurns(*store)).size(), 1u);
  // Ids are never reused after a deletion.
  const int64_t next = appendChatTurn(*store, turn("note", "d", 50));
  EXPECT_EQ(next, 4);
}

TEST(ChatTurns, AttachmentPathsReadOnlyArraysOfObjects) {
  FileStore store;
  const char* stored[] = {
      R"([{"path":"/a","thumbnailPath":"","textPath":"/t","name":"x"}])",
      R"({"path":"/not-an-array"})",
      "not json",
      R"([{"path":"/b"}, 3])",
      R"([{"textPath":"/c","path":7}, {"thumbnailPath":"/d","path":"/a"}])",
  };
  int64_t at = 1;
  for (const char* json : stored) {
    ChatTurnRecord t = turn("answer", "x", at++);
    t.attachmentsJSON = json;
    appendChatTurn(*store, t);
  }
  appendChatTurn(*store, turn("answer", "no attachments", at++));
  EXPECT_EQ(chatAttachmentPaths(*store), (std::vector<std::string>{"/a", "/t", "/c", "/a", "/d"}));
}

TEST(ChromeSamples, NewestCapturesOfOneAppWithTheirSessionKeys) {
  FileStore store;
  const int64_t session = addSession(*store);  // key "k", app com.example.mail
  const int64_t gone = addSession(*store);
  const int64_t before = addSnapshot(*store, session, "too old", 999);
  const int64_t atSince = addSnapshot(*store, session, "Inbox\nSent", 1'000);
  const int64_t lone = addSnapshot(*store, std::nullopt, "Inbox", 2'000);
  const int64_t orphan = addSnapshot(*store, gone, "Drafts", 2'000);
  exec(*store, "UPDATE snapshots SET app_bundle_id = 'com.example.MAIL' WHERE id = ?", {before});
  // A session row gone from under its snapshot (written by a reader without foreign keys).
  exec(*store, "PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_EQ(std::system(("sqlite3 '" + store.path() +
                         "' 'DELETE FROM sessions WHERE id = " + std::to_string(gone) + "'")
                            .c_str()),
            0);

  std::vector<ChromeSample> all = chromeSamples(*store, "com.example.mail", 1'000, -1);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (ChromeSample{orphan, "", "Drafts"}));  // same time: larger id first
  EXPECT_EQ(all[1], (ChromeSample{lone, "", "Inbox"}));
  EXPECT_EQ(all[2], (ChromeSample{atSince, "k", "Inbox\nSent"}));
  EXPECT_TRUE(chromeSamples(*store, "com.example.mail", 0, 0).empty());
  EXPECT_EQ(chromeSamples(*store, "com.example.mail", 0, 1).size(), 1u);
  EXPECT_TRUE(chromeSamples(*store, "com.example.Mail", 0, -1).empty());
}

}  // namespace
}  // namespace tavrel::store
