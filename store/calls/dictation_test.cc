// Dictation runs and the vocabulary on migrated databases on real files: the heard list's
// normal form, learning with its case rules and merges, charging, forgetting and the caps.
#include "store/calls/dictation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/calls/calls_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace callstest;
using Strings = std::vector<std::string>;

TEST(HeardList, NormalFormTrimsDeduplicatesAndKeepsTheLastEight) {
  struct Case {
    Strings in;
    std::string want;
  };
  const Case cases[] = {
      {{"cube", " Cube ", "", "tubes"}, R"(["cube","tubes"])"},
      {{}, "[]"},
      {{" \n", "\t"}, "[]"},
      {{"a/b", "\xC3\x89lan", "\xC3\xA9lan"}, R"(["a\/b","Élan"])"},  // full lower-casing
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       R"(["3","4","5","6","7","8","9","10"])"},
      {{"say \"hi\""}, R"(["say \"hi\""])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeHeard(c.in), c.want);
    if (c.want != "[]") {
      EXPECT_EQ(encodeHeard(decodeHeard(c.want)), c.want);
    }
  }
  for (const char* bad : {"[]", "not json", "{\"a\":1}", "[1]", "[\"a\", 2]", ""}) {
    EXPECT_TRUE(decodeHeard(bad).empty()) << bad;
  }
  EXPECT_EQ(decodeHeard(R"([" A ","a"])"), (Strings{" A ", "a"}));  // decoding does not normalise
}

TEST(Vocabulary, LearningMergesByASCIICaseAndClimbsBackAfterForgetting) {
  FileStore store;
  EXPECT_EQ(learnVocabulary(*store, "  \n", {"x"}, "learned", 1), std::nullopt);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM vocabulary"), 0);

  VocabularyRecord k =
      *learnVocabulary(*store, " kubernetes ", {"cube", " Cube ", "", "tubes"}, "learned", 10);
  EXPECT_EQ(k.written, "kubernetes");
  EXPECT_EQ(k.heard, R"(["cube","tubes"])");
  EXPECT_EQ(k.hits, 0);
  EXPECT_EQ(k.createdAt, 10);
  EXPECT_TRUE(k.enabled);
  VocabularyRecord again = *learnVocabulary(*store, "Kubernetes", {"koo"}, "stated", 20);
  EXPECT_EQ(again.id, k.id);
  EXPECT_EQ(again.written, "kubernetes");
  EXPECT_EQ(again.source, "stated");
  EXPECT_EQ(again.createdAt, 10);
  EXPECT_EQ(learnVocabulary(*store, "KUBERNETES", {}, "learned", 30)->source, "stated");

  // NOCASE folds ASCII only: "Élan" and "élan" are two entries.
  const int64_t upper = *learnVocabulary(*store, "\xC3\x89lan", {}, "learned", 40)->id;
  const int64_t lower = *learnVocabulary(*store, "\xC3\xA9lan", {}, "learned", 41)->id;
  EXPECT_NE(upper, lower);
  EXPECT_EQ(learnVocabulary(*store, "\xC3\xA9lan", {}, "typed", 42)->source, "typed");

  // A full list, learned again with i and a: a keeps its place and the cap drops it.
  VocabularyRecord full =
      *learnVocabulary(*store, "list", {"a", "b", "c", "d", "e", "f", "g", "h"}, "x", 50);
  EXPECT_EQ(learnVocabulary(*store, "list", {"i", "a"}, "x", 51)->heard,
            R"(["b","c","d","e","f","g","h","i"])");
  // A stored list that is not JSON merges as empty.
  exec(*store, "UPDATE vocabulary SET heard = 'broken' WHERE id = ?", {*full.id});
  EXPECT_EQ(learnVocabulary(*store, "list", {"z"}, "x", 52)->heard, R"(["z"])");

  chargeVocabulary(*store, {*k.id, *k.id, 999}, 60);
  chargeVocabulary(*store, {}, 61);
  forgetVocabulary(*store, *k.id);
  forgetVocabulary(*store, 12345);
  for (const VocabularyRecord& v : vocabulary(*store, 10)) EXPECT_NE(v.id, k.id);
  EXPECT_EQ(exportVocabulary(*store).size(), 4u);
  VocabularyRecord back = *learnVocabulary(*store, "kubernetes", {}, "learned", 70);
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.hits, 1);
  EXPECT_EQ(back.lastUsedAt, 60);
  EXPECT_EQ(vocabulary(*store, 10).at(0).id, k.id);  // most used first
}

TEST(Vocabulary, ReadsAreCappedAndOrdered) {
  FileStore store;
  store->dbQueue().write([](platform::Database& db) {
    for (int i = 0; i < 250; ++i) {
      db.execute("INSERT INTO vocabulary (written, source, created_at) VALUES (?, 'x', ?)",
                 {"w" + std::to_string(i), int64_t{i % 3}});
    }
    for (int i = 0; i < 600; ++i) {
      db.execute(
          "INSERT INTO dictation_runs (at, audio_ms, transcript, text, shape, surface, "
          "delivery) VALUES (?, 1, 't', 't', 's', 'u', 'paste')",
          {int64_t{i / 2}});
    }
  });
  EXPECT_EQ(vocabulary(*store, 1000).size(), 200u);
  EXPECT_TRUE(vocabulary(*store, -3).empty());
  std::vector<VocabularyRecord> top = vocabulary(*store, 3);
  EXPECT_EQ(top[0].createdAt, 2);  // equal hits: newest first, then the larger id
  EXPECT_GT(*top[0].id, *top[1].id);
  EXPECT_EQ(recentDictations(*store, 1000).size(), 500u);
  EXPECT_TRUE(recentDictations(*store, 0).empty());
  std::vector<DictationRunRecord> two = recentDictations(*store, 2);
  EXPECT_EQ(two[0].at, 299);
  EXPECT_GT(*two[0].id, *two[1].id);

  // Blank terms and empty charges never reach the (closed) database.
  store->close();
  EXPECT_EQ(learnVocabulary(*store, " ", {}, "x", 1), std::nullopt);
  chargeVocabulary(*store, {}, 1);
  EXPECT_THROW(vocabulary(*store, 1), StoreError);
}

TEST(DictationRuns, RecordRoundTripAndSnapshotLinkCleared) {
  FileStore store;
  const int64_t snap = addSnapshot(*store, std::nullopt, "x");
  DictationRunRecord run{.at = 5,
                         .audioMs = 1'200,
                         .transcript = "hello world",
                         .text = "Hello, world.",
                         .shape = "sentence",
                         .surface = "hotkey",
                         .appBundleID = "com.apple.TextEdit",
                         .appName = "TextEdit",
                         .model = "m1",
                         .formatMs = 40,
                         .delivery = "paste",
                         .snapshotID = snap};
  run.id = recordDictation(*store, run);
  DictationRunRecord bare{.at = 1, .transcript = "", .text = "", .delivery = "type"};
  bare.id = recordDictation(*store, bare);
  EXPECT_EQ(exportDictationRuns(*store), (std::vector<DictationRunRecord>{bare, run}));
  exec(*store, "DELETE FROM snapshots WHERE id = ?", {snap});
  EXPECT_EQ(recentDictations(*store, 1).at(0).snapshotID, std::nullopt);
}

}  // namespace
}  // namespace tavrel::store
