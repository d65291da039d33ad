// Forgetting a term: tombstones equal to CPython's keyed BLAKE2b, the term gone from every
// byte of every file, what is deleted and what is blanked, the triggers that keep it out
// afterwards, and a forget stopped by a busy file that a second run completes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine-mask/mask_golden_test_support.h"
#include "engine-store/engine_store_test_support.h"
#include "engine-store/store_temp.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using testing::TestClock;

void appendBlocks(EngineStore& store,
                  const std::vector<std::pair<std::string, std::string>>& rows) {
  StoreRawAppendRequest r{"req", {}, std::nullopt};
  for (const auto& [id, text] : rows) {
    r.rows.push_back({MaskedText::trusted(id), "line", MaskedText::trusted(text), StoreValue()});
  }
  auto work = store.beginRawAppend(r);
  store.finishRawAppend(work, work->runAndClose());
}

// Every .db and -wal file under a folder, lower-cased, searched for each needle.
std::vector<std::string> filesHolding(const std::string& folder,
                                      const std::vector<std::string>& needles) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string p = entry.path().string();
    if (!(p.ends_with(".db") || p.ends_with("-wal"))) continue;
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    for (char& c : bytes) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& n : needles) {
      if (bytes.find(n) != std::string::npos) out.push_back(p + ": " + n);
    }
  }
  return out;
}

TEST(Forget, TombstoneHashesAreCPythonsKeyedBLAKE2b) {
  // hashlib.blake2b(b"tavrel.forget/1\x1f" + term, digest_size=16, key=key).hexdigest()
  EXPECT_EQ(StoreForget::tombstoneHash("alice", ""), "260f2a30146156565f25ce15dfdec481");
  EXPECT_EQ(StoreForget::tombstoneHash("alice", std::string(64, 'k')),
            "a8353e8836ba494e4121654c6ea09194");
  EXPECT_EQ(StoreForget::tombstoneHash("strasse", "secret-key"),
            "98ff1cd5e3a761c9624d4b5378634d26");
  TombstoneMatcher m("", {{5, {"260f2a30146156565f25ce15dfdec481"}}});
  EXPECT_TRUE(m.holds("xxALICExx"));
  EXPECT_FALSE(m.holds("alic e"));
  EXPECT_FALSE(m.holds("ali"));
  EXPECT_FALSE(TombstoneMatcher().holds("alice"));
}

// The matcher skips windows equal to the one before them and keeps the digests of long
// single-letter windows; its answers are those of hashing every window of the casefolded
// text. Terms are windows of the texts, the texts mix runs, capitals and code points whose
// casefold changes the length.
TEST(Forget, TombstoneMatcherEqualsHashingEveryWindow) {
  auto naive = [](const TombstoneMatcher& m, const std::string& text) {
    Scalars t = PyStr(text).casefold().scalars();
    for (const auto& [n, hashes] : m.hashesByLength) {
      for (int64_t q = 0; n > 0 && q + n <= static_cast<int64_t>(t.size()); ++q) {
        std::string w = PyUTF8::encode(
            std::u32string_view(t).substr(static_cast<size_t>(q), static_cast<size_t>(n)));
        if (hashes.count(StoreForget::tombstoneHash(w, m.key))) return true;
      }
    }
    return false;
  };
  const std::vector<std::string> pieces = {"a",        "a",  "A",          "zz",
                                           "b",        " ",  "ß",          "SS",
                                           "\u0130",   "é",  "\U0001F600", "aaaaaaaaaaaaaaaaaaaa",
                                           "ZZZZZZZZ", "xy", "-"};
  uint64_t seed = 2463534242;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  int hits = 0;
  for (int k = 0; k < 3000; ++k) {
    std::string text, other;
    for (size_t i = next() % 12; i > 0; --i) text += pieces[next() % pieces.size()];
    for (size_t i = next() % 12; i > 0; --i) other += pieces[next() % pieces.size()];
    // Tombstones: a piece of the casefolded text of one of the two, and one random length.
    Scalars folded = PyStr(next() % 2 ? text : other).casefold().scalars();
    std::map<int64_t, std::set<std::string>> hashes;
    if (!folded.empty()) {
      size_t a = next() % folded.size(), n = 1 + next() % (folded.size() - a);
      hashes[static_cast<int64_t>(n)].insert(StoreForget::tombstoneHash(
          PyUTF8::encode(std::u32string_view(folded).substr(a, n)), "k"));
    }
    hashes[1 + static_cast<int64_t>(next() % 70)].insert(std::string(32, '0'));
    TombstoneMatcher m("k", hashes);
    const bool want = naive(m, text);
    hits += want;
    EXPECT_EQ(m.holds(text), want) << text;
    EXPECT_EQ(m.holds(text), want) << text << " (second time)";
  }
  EXPECT_GT(hits, 300);
  // A long run of one letter, against a tombstone of that run and of another one.
  const std::string run(5000, 'Q');
  TombstoneMatcher runs("", {{4000, {StoreForget::tombstoneHash(std::string(4000, 'q'), "")}},
                             {70, {StoreForget::tombstoneHash(std::string(70, 'x'), "")}}});
  EXPECT_TRUE(runs.holds(run));
  EXPECT_TRUE(runs.holds("ab" + run));
  EXPECT_FALSE(runs.holds(std::string(3999, 'q') + "r" + std::string(3999, 'q')));
  EXPECT_TRUE(runs.holds(std::string(100, 'y') + std::string(70, 'X')));
  EXPECT_FALSE(runs.holds(std::string(69, 'x') + "y" + std::string(69, 'x')));
}

// Long runs against the Python transcription of the matcher under CPython (records W of
// the mask's golden file): casefolding, keyed BLAKE2b and windows over texts of up to 1 MiB.
TEST(Forget, TombstoneMatcherOnLongRunsAgreesWithPython) {
  int cases = 0;
  for (const std::string& line : maskgolden::lines()) {
    if (line.rfind("W\t", 0) != 0) continue;
    const std::vector<std::string> f = maskgolden::split(line, '\t');
    const std::string text = maskgolden::recipeText(f[1]);
    const std::string key = maskgolden::unescape(f[2]);
    std::map<int64_t, std::set<std::string>> hashes;
    for (const std::string& term : maskgolden::split(f[3], '\x1d')) {
      PyStr folded = PyStr(maskgolden::recipeText(term)).casefold();
      hashes[folded.len()].insert(StoreForget::tombstoneHash(folded.string(), key));
    }
    ++cases;
    EXPECT_EQ(TombstoneMatcher(key, hashes).holds(text), f[4] == "1") << line.substr(0, 80);
  }
  EXPECT_GE(cases, 20);
}

TEST(Forget, ScrubRules) {
  TermMatcher alice({PyStr("alice")});
  struct Row {
    std::string text;
    ContentKind kind;
    bool hit;
    std::optional<std::string> scrubbed;
  } rows[] = {
      {"Call ALICE today", ContentKind::text, true, std::nullopt},
      {R"({"kind":"alice","note":"see Alice"})", ContentKind::json, true,
       R"({"kind":"alice","note":null})"},
      {R"({"kind":"alice"})", ContentKind::json, false, R"({"kind":"alice"})"},
      {R"({"Alice":1})", ContentKind::json, false, R"({"Alice":1})"},
      {R"({"Alice":1})", ContentKind::wire, true, std::nullopt},
      {"Alice", ContentKind::json, true, std::nullopt},
      {R"("Alice")", ContentKind::json, true, "null"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ForgetScrub::holds(r.text, r.kind, alice), r.hit) << r.text;
    if (r.hit || r.kind == ContentKind::json) {
      EXPECT_EQ(ForgetScrub::scrubbed(r.text, r.kind, alice), r.scrubbed) << r.text;
    }
  }
}

TEST(Forget, TermLeavesNoByteInAnyFile) {
  TempDir dir;
  const std::string folder = dir / "e";
  auto clock = testing::clockAt(2026, 1, 10);
  {
    EngineStore jan(EngineStoreLayout::split(folder), clock, "k3y", {});
    appendBlocks(jan, {{"b1", "meeting with Zorblax about the plan"}, {"b2", "unrelated"}});
    jan.write([](const EngineWriter& w) {
      w.execute(
          "INSERT INTO raw.snapshot_blocks(snapshot_id, pos, block_id) VALUES('s1', 0, 'b1')");
    });
    jan.close();
  }
  clock->set(testing::localTime(*clock, 2026, 3, 10, 12, 0));  // January is neither raw nor rawprev
  EngineStore store(EngineStoreLayout::split(folder), clock, "k3y", {});
  appendBlocks(store, {{"b3", "ZORBLAX again"},
                       {
                           "b4",
                           "label",
                       }});
  store.write([](const EngineWriter& w) {
    w.execute("INSERT INTO tasks(key, name) VALUES('zorblax-task', 'x'), ('t2', 'call zorblax')");
    w.execute("INSERT INTO meta(key, value) VALUES('resume_runs', 'zorblax'), ('note', 'zorblax')");
    w.execute(
        R"(INSERT INTO observations(text, data) VALUES('ok', '{"kind":"zorblax","note":"Zorblax \"q\""}'))");
    w.execute("INSERT INTO decisions(subject) VALUES('about zorblax')");
  });
  ForgetReport report = store.forget("  Zorblax ");
  EXPECT_EQ(report.tombstone, StoreForget::tombstoneHash("zorblax", "k3y"));
  EXPECT_EQ(report.files,
            (std::vector<std::string>{"raw/raw-2026-01.db", "raw/raw-2026-03.db", "memory.db"}));
  std::map<std::string, int64_t> deleted, blanked;
  for (const auto& c : report.deletedRows) deleted[c.place] = c.count;
  for (const auto& c : report.blankedCells) blanked[c.place] = c.count;
  EXPECT_EQ(deleted["raw/raw-2026-01.db/blocks"], 1);
  EXPECT_EQ(deleted["raw/raw-2026-01.db/snapshot_blocks"], 1);
  EXPECT_EQ(deleted["raw/raw-2026-03.db/blocks"], 1);
  EXPECT_EQ(deleted["memory.db/tasks"], 1);
  EXPECT_EQ(deleted["memory.db/decisions"], 1);
  EXPECT_EQ(blanked["memory.db/tasks.name"], 1);
  EXPECT_EQ(blanked["memory.db/meta.value"], 1);
  EXPECT_EQ(blanked["memory.db/observations.data"], 1);
  store.read([](const EngineReader& r) {
    EXPECT_EQ(r.fetchOne("SELECT value FROM meta WHERE key='resume_runs'")->string("value"),
              "zorblax");
    EXPECT_EQ(r.fetchOne("SELECT data FROM observations")->string("data"),
              R"({"kind":"zorblax","note":null})");
  });
  // The protected meta row and the structural JSON value keep the term by design; with them
  // gone, no byte of any file holds it.
  store.write([](const EngineWriter& w) {
    w.execute("DELETE FROM meta WHERE key='resume_runs'");
    w.execute("DELETE FROM observations");
  });
  store.checkpoint(CheckpointMode::truncate);
  EXPECT_EQ(filesHolding(folder, {"zorblax"}), std::vector<std::string>{});
  // Afterwards the tombstone keeps the term out.
  EXPECT_TRUE(store.isForgotten("see ZORBLAX"));
  appendBlocks(store, {{"b5", "zorblax is back"}, {"b6", "clean"}});
  store.write([](const EngineWriter& w) {
    w.execute("INSERT INTO tasks(key, name) VALUES('t3', 'meet Zorblax')");
    w.execute("INSERT INTO things(key, title) VALUES('zorblax-thing', 'x')");
  });
  store.read([](const EngineReader& r) {
    EXPECT_EQ(*r.fetchOne("SELECT COUNT(*) AS n FROM raw.blocks WHERE block_id IN ('b5','b6')")
                   ->int_("n"),
              1);
    EXPECT_TRUE(r.fetchOne("SELECT name FROM tasks WHERE key='t3'")->isNull("name"));
    EXPECT_FALSE(r.fetchOne("SELECT 1 FROM things WHERE key='zorblax-thing'"));
  });
  // Forgetting again finds nothing more.
  ForgetReport again = store.forget("zorblax");
  EXPECT_EQ(again.tombstone, report.tombstone);
  EXPECT_TRUE(again.deletedRows.empty());
  EXPECT_TRUE(again.blankedCells.empty());
  EXPECT_THROW(store.forget(" ab "), EngineStoreError);
  store.close();
}

TEST(Forget, EscapedFormsAndLengthChangingFolds) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::singleFile(dir / "one.db"), testing::clockAt(2026, 3, 3), "",
                    {});
  store.write([](const EngineWriter& w) {
    w.execute("INSERT INTO tasks(key, name) VALUES('a', 'go to STRASSE 5')");
  });
  ForgetReport r = store.forget("Straße");
  EXPECT_EQ(r.files, std::vector<std::string>{"one.db"});
  EXPECT_EQ(store.read([](const EngineReader& rd) {
    return *rd.fetchOne("SELECT n FROM tombstones")->int_("n");
  }),
            7);
  EXPECT_EQ(store.read([](const EngineReader& rd) {
    return rd.fetchOne("SELECT name FROM tasks")->isNull("name");
  }),
            true);
  store.forget("say \"hi\"");
  EXPECT_EQ(store.read([](const EngineReader& rd) {
    return *rd.fetchOne("SELECT COUNT(*) AS n FROM tombstones")->int_("n");
  }),
            3);
  store.close();
}

TEST(Forget, BusyFileStopsItAndASecondRunCompletes) {
  TempDir dir;
  const std::string folder = dir / "e";
  auto clock = testing::clockAt(2026, 3, 10);
  EngineStoreOptions options;
  options.busyTimeout = 0.2;
  EngineStore store(EngineStoreLayout::split(folder), clock, "", options);
  appendBlocks(store, {{"b1", "quixotic plan"}});
  store.write([](const EngineWriter& w) {
    w.execute("INSERT INTO tasks(key, name) VALUES('t', 'quixotic')");
  });
  // A reader holding the raw file's log open keeps a TRUNCATE checkpoint busy.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2((folder + "/raw/raw-2026-03.db").c_str(), &reader, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM blocks;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  try {
    store.forget("quixotic");
    ADD_FAILURE() << "the forget finished with a busy file";
  } catch (const ForgetIncomplete& e) {
    EXPECT_EQ(e.uncleanedFiles(), (std::vector<std::string>{"raw/raw-2026-03.db", "memory.db"}));
    EXPECT_NE(e.description().find("raw/raw-2026-03.db"), std::string::npos);
  }
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_TRUE(store.isForgotten("Quixotic"));
  ForgetReport done = store.forget("quixotic");
  EXPECT_EQ(done.files.size(), 2u);
  store.checkpoint(CheckpointMode::truncate);
  EXPECT_EQ(filesHolding(folder, {"quixotic"}), std::vector<std::string>{});
  store.close();
}

}  // namespace
}  // namespace tavrel::engine
