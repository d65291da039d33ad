// The List Zuzud's tables on a real store file: decoding odd cells, bindings, the reads and
// their orders, optimistic writes, the inbox, tombstones, the day and signal floors, the
// erase of copies of erased history (whole or not at all) and the daily prune; meta keys
// and masked JSON.
#include <gtest/gtest.h>

#include "engine-store/engine_store_test_support.h"
#include "engine-store/store_errors.h"
#include "engine-store/zuzud_sql.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using testing::TestClock;

struct Fixture {
  TempDir dir;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1750000000, "Europe/Berlin");
  std::unique_ptr<EngineStore> store = std::make_unique<EngineStore>(
      EngineStoreLayout::singleFile(dir / "engine.db"), clock, "", EngineStoreOptions());
  void exec(const char* sql) {
    store->write([&](const EngineWriter& w) { w.execute(StoreSQL::trusted(sql)); });
  }
  int64_t count(const std::string& sql) {
    return store->read([&](const EngineReader& r) {
      return *r.fetchOne(StoreSQL::trusted(sql))->cells[0].intValue();
    });
  }
};

MaskedText M(const char* s) { return MaskedText::trusted(s); }

ZuzudItem item(int64_t id, const char* origin = "zuzud") {
  return ZuzudItem(id, ZuzudItemOrigin(origin), "task", "listed");
}

void expectStoreError(const std::function<void()>& f, EngineStoreError::Kind kind,
                      const std::string& payload) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const EngineStoreError& e) {
    EXPECT_EQ(e.kind(), kind);
    EXPECT_EQ(e.payload(), payload);
  }
}

TEST(Zuzud, BareRowsDecodeWithDefaultsAndOddCellsReadAsAbsent) {
  Fixture f;
  f.exec("INSERT INTO zuzud_items(task_id) VALUES(1)");
  f.exec(
      "INSERT INTO zuzud_items(task_id, user_edited, version, close_spec, links, title, rank) "
      "VALUES(2, 2, NULL, '{not json', X'35', X'41', 2.5)");
  f.exec("INSERT INTO zuzud_inbox(id, priority, t) VALUES(1, NULL, NULL)");
  f.exec("INSERT INTO zuzud_decisions(id, t) VALUES(1, NULL)");
  f.exec("INSERT INTO playbook_rules(id) VALUES(1)");
  f.store->read([&](const EngineReader& r) {
    ZuzudItem bare = *r.zuzudItem(1);
    ZuzudItem expected(1, ZuzudItemOrigin(""), ZuzudItemKind(""), ZuzudItemState(""));
    EXPECT_EQ(bare, expected);
    ZuzudItem odd = *r.zuzudItem(2);
    EXPECT_TRUE(odd.userEdited);
    EXPECT_EQ(odd.version, 1);
    EXPECT_FALSE(odd.closeSpec);
    EXPECT_FALSE(odd.links);
    EXPECT_FALSE(odd.title);
    EXPECT_FALSE(odd.rank);
    EXPECT_EQ(odd.bindings()[34].second, StoreValue(int64_t{1}));  // user_edited
    EXPECT_EQ(r.pendingZuzudInbox(10).size(), 0u);
    EXPECT_EQ(r.playbookRule(1)->hits, 0);
    EXPECT_EQ(r.playbookRule(1)->version, 1);
    EXPECT_EQ(ZuzudDecision(*r.fetchOne("SELECT * FROM zuzud_decisions")).t, 0);
    auto inbox = ZuzudInboxEntry(*r.fetchOne("SELECT * FROM zuzud_inbox"));
    EXPECT_EQ(inbox.priority, 0);
    expectStoreError([&] { ZuzudItem(*r.fetchOne("SELECT task_id FROM zuzud_items")); },
                     EngineStoreError::Kind::noSuchColumn, "task_key");
  });
}

TEST(Zuzud, BindingsAndReferences) {
  ZuzudItem it = item(3);
  it.band = "";
  it.marks = "";
  it.title = M("");
  StoreBindings b = it.bindings();
  ASSERT_EQ(b.size(), 37u);
  EXPECT_EQ(b.front().first, "task_id");
  auto value = [&](const char* col) {
    for (auto& [c, v] : b) {
      if (c == col) return v;
    }
    return StoreValue(M("missing"));
  };
  EXPECT_TRUE(value("band").isNull());
  EXPECT_TRUE(value("marks").isNull());
  EXPECT_EQ(value("title"), StoreValue(M("")));
  EXPECT_EQ(ZuzudDecision(1, "w", "l").bindings().size(), 28u);
  EXPECT_EQ(ZuzudInboxEntry(1, "k", 0).bindings().size(), 10u);
  EXPECT_EQ(PlaybookRule("user", "active", std::nullopt).bindings().size(), 14u);
  EXPECT_EQ(PlaybookRule("user", "active", std::nullopt).bindings().front().first, "origin");
  EXPECT_EQ(ZuzudRef::task(42), M("task:42"));
  EXPECT_EQ(ZuzudRef::candidate(-1), M("cand:-1"));
  EXPECT_EQ(ZuzudRef::session(M("codex"), M("s1")), M("agent:codex:s1"));
  EXPECT_EQ(ZuzudRetention(), (ZuzudRetention{2592000, 259200, 2592000, 15552000}));
}

TEST(Zuzud, ReadOrdersAndFilters) {
  Fixture f;
  f.store->write([&](const EngineWriter& w) {
    ZuzudItem a = item(10), b = item(11), c = item(12), d = item(13);
    a.rank = 2;
    c.rank = 1;
    d.state = "closed";
    for (auto* x : {&a, &b, &c, &d}) w.insertZuzudItem(*x);
    ZuzudInboxEntry p0(100, "k", 0), p5(300, "k", 5), pn(50, "k", 0), done(1, "k", 9);
    done.state = "done";
    for (auto* x : {&p0, &p5, &pn, &done}) w.enqueueZuzudInbox(*x);
    w.execute("UPDATE zuzud_inbox SET priority=NULL WHERE t=50");
    w.putZuzudTombstone("", M("k"), 1);
    w.putZuzudTombstone("item", M("k"), 1);
  });
  f.store->read([&](const EngineReader& r) {
    auto ids = [](const std::vector<ZuzudItem>& v) {
      std::vector<int64_t> out;
      for (auto& i : v) out.push_back(i.taskID);
      return out;
    };
    EXPECT_EQ(ids(r.zuzudItems()), (std::vector<int64_t>{12, 10, 11, 13}));
    EXPECT_EQ(ids(r.zuzudItems(std::vector<ZuzudItemState>{})), std::vector<int64_t>{});
    EXPECT_EQ(ids(r.zuzudItems(std::vector<ZuzudItemState>{"closed", "snoozed"})),
              std::vector<int64_t>{13});
    auto pending = r.pendingZuzudInbox(10);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].t, 300);
    EXPECT_EQ(pending[1].t, 50);
    EXPECT_EQ(pending[2].t, 100);
    EXPECT_EQ(r.pendingZuzudInbox(0).size(), 0u);
    expectStoreError([&] { r.pendingZuzudInbox(-1); }, EngineStoreError::Kind::badArgument,
                     "a negative limit");
    expectStoreError([&] { r.zuzudDecisions(0, -1); }, EngineStoreError::Kind::badArgument,
                     "a negative limit");
    EXPECT_FALSE(r.hasZuzudTombstone("", M("k")));
    EXPECT_TRUE(r.hasZuzudTombstone("item", M("k")));
    EXPECT_EQ(r.zuzudTombstones(ZuzudTombstoneScope("")).size(), 2u);
    EXPECT_EQ(r.zuzudTombstones(ZuzudTombstoneScope("item")).size(), 1u);
    EXPECT_FALSE(r.zuzudItem(M("nope")));
  });
}

TEST(Zuzud, InsertsAndOptimisticUpdates) {
  Fixture f;
  f.store->forget("hushword");
  f.store->write([&](const EngineWriter& w) {
    ZuzudItem a = item(1);
    a.idemKey = M("op-1");
    a.version = 7;
    ZuzudItemInsert first = w.insertZuzudItem(a);
    ASSERT_EQ(first.kind, ZuzudItemInsert::Kind::inserted);
    EXPECT_EQ(first.row->version, 1);
    ZuzudItem again = item(2);
    again.idemKey = M("op-1");
    EXPECT_EQ(w.insertZuzudItem(again), ZuzudItemInsert::duplicate(*first.row));
    ZuzudItem secret = item(3);
    secret.taskKey = M("about hushword");
    EXPECT_EQ(w.insertZuzudItem(secret), ZuzudItemInsert::forgotten());

    ZuzudItem edit = *first.row;
    edit.title = M("renamed");
    ZuzudWrite<ZuzudItem> written = w.updateZuzudItem(edit, 1);
    ASSERT_EQ(written.kind, ZuzudWrite<ZuzudItem>::Kind::written);
    EXPECT_EQ(written.row->version, 2);
    EXPECT_EQ(written.row->title, M("renamed"));
    edit.title = M("lost");
    ZuzudWrite<ZuzudItem> stale = w.updateZuzudItem(edit, 1);
    EXPECT_EQ(stale, ZuzudWrite<ZuzudItem>::stale(*written.row));
    EXPECT_EQ(w.updateZuzudItem(item(99), 1), ZuzudWrite<ZuzudItem>::missing());

    PlaybookRule rule("user", "active", M("mornings first"));
    EXPECT_EQ(w.updatePlaybookRule(rule, 1), ZuzudWrite<PlaybookRule>::missing());
    rule.id = w.insertPlaybookRule(rule);
    rule.state = "off";
    EXPECT_EQ(w.updatePlaybookRule(rule, 1).row->version, 2);
    EXPECT_TRUE(w.notePlaybookHit(*rule.id, 5));
    EXPECT_EQ(w.playbookRule(*rule.id)->hits, 1);
    EXPECT_TRUE(w.deletePlaybookRule(*rule.id));
    EXPECT_FALSE(w.deletePlaybookRule(*rule.id));
    EXPECT_TRUE(w.deleteZuzudItem(1));
  });
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM zuzud_items"), 0);
}

TEST(Zuzud, InboxTombstonesDayAndFloors) {
  Fixture f;
  f.store->write([&](const EngineWriter& w) {
    EXPECT_TRUE(w.claimZuzudInbox(1, 5).empty());
    w.enqueueZuzudInbox(ZuzudInboxEntry(100, "k", 0));
    w.enqueueZuzudInbox(ZuzudInboxEntry(200, "k", 5));
    w.enqueueZuzudInbox(ZuzudInboxEntry(50, "k", 0));
    w.execute("UPDATE zuzud_inbox SET priority=NULL WHERE t=50");
    auto claimed = w.claimZuzudInbox(7, 2);
    ASSERT_EQ(claimed.size(), 2u);
    EXPECT_EQ(claimed[0].t, 200);
    EXPECT_EQ(claimed[1].t, 50);
    EXPECT_EQ(claimed[1].state, ZuzudInboxState("claimed"));
    EXPECT_EQ(claimed[1].wakeID, 7);
    EXPECT_EQ(w.pendingZuzudInbox(10).size(), 1u);
    EXPECT_EQ(w.finishZuzudInbox(8, 1), 0);
    EXPECT_EQ(w.finishZuzudInbox(7, 1), 2);
    EXPECT_EQ(w.releaseZuzudInbox(7), 0);

    EXPECT_TRUE(w.putZuzudTombstone("item", M("k1"), 1, "said", 4));
    EXPECT_FALSE(w.putZuzudTombstone("item", M("k1"), 2, "zuzud", 5));
    auto t = w.zuzudTombstones(std::nullopt).at(0);
    EXPECT_EQ(t.t, 2);
    EXPECT_EQ(t.by, "zuzud");
    EXPECT_EQ(t.saidID, 5);
    EXPECT_TRUE(w.putZuzudTombstone("", M("k1"), 1));
    EXPECT_TRUE(w.putZuzudTombstone("", M("k1"), 1));
    EXPECT_EQ(w.zuzudTombstones(std::nullopt).size(), 3u);
    EXPECT_EQ(w.removeZuzudTombstones(99), 0);
    EXPECT_EQ(w.removeZuzudTombstones(5), 1);

    EXPECT_FALSE(w.setZuzudDay("2025-1-05"));
    EXPECT_FALSE(w.zuzudDay());
    EXPECT_TRUE(w.setZuzudDay("2025-13-40"));
    EXPECT_TRUE(w.setZuzudDay("2025-13-40"));
    EXPECT_EQ(w.zuzudDay(), M("2025-13-40"));
  });
  f.store->noteZuzudSignalFloors({{"a", 5}});
  f.store->noteZuzudSignalFloors({{"a", 9}, {"b", 3}});
  EXPECT_EQ(f.store->takeZuzudSignalFloors(), (std::map<std::string, int64_t>{{"a", 5}, {"b", 3}}));
  EXPECT_FALSE(f.store->takeZuzudSignalFloors());
}

// Every text cell of every zuzud table, to prove that no dropped reference survives.
std::vector<std::string> textCells(Fixture& f) {
  std::vector<std::string> out;
  for (const char* table :
       {"zuzud_items", "zuzud_decisions", "zuzud_inbox", "playbook_rules", "zuzud_tombstones"}) {
    f.store->read([&](const EngineReader& r) {
      r.forEachRow(StoreSQL::trusted(std::string("SELECT * FROM ") + table), {},
                   [&](const StoreRow& row) {
                     for (const StoreCell& c : row.cells) {
                       if (c.textValue()) out.push_back(c.textValue()->string());
                     }
                   });
    });
  }
  return out;
}

TEST(Zuzud, EraseRemovesAndRewritesCopies) {
  Fixture f;
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "[";
  deep += "\"task:7\"";
  for (int i = 0; i < 600; ++i) deep += "]";
  f.store->write([&](const EngineWriter& w) {
    ZuzudItem seven = item(7);
    seven.taskKey = M("K7");
    seven.decisionID = 1;
    w.insertZuzudItem(seven);
    w.execute("INSERT INTO tasks(id, key) VALUES(7, 'K7'), (8, 'other')");
    w.execute("INSERT INTO list_items(task_id) VALUES(7), (8)");
    w.execute("INSERT INTO list_scores(task_id) VALUES(7)");
    w.execute("INSERT INTO list_events(task_id) VALUES(7)");
    ZuzudItem eight = item(8);  // mirrors a task whose key differs: the task stays
    eight.taskKey = M("K8");
    eight.sourceMoment = M("m-1");
    w.insertZuzudItem(eight);
    ZuzudItem said = item(9, "said");
    said.sourceMoment = M("m-1");
    said.why = M("because");
    said.parentID = 7;
    said.links = MaskedJSON::alreadyMasked(PyJSON::array({"task:7", "keep", 7}));
    said.closeSpec = MaskedJSON::alreadyMasked(PyJSON(PyJSONObject{{"ref", "task:7"}}));
    said.closeEvidence = MaskedJSON::alreadyMasked(PyJSON("task:7"));
    w.insertZuzudItem(said);
    ZuzudItem notJSON = item(10, "said");
    notJSON.sourceRef = M("m-1");
    w.insertZuzudItem(notJSON);
    w.execute("UPDATE zuzud_items SET links='{broken' WHERE task_id=10");
    ZuzudItem tooDeep = item(11, "said");
    w.insertZuzudItem(tooDeep);
    w.execute("UPDATE zuzud_items SET links=? WHERE task_id=11", {MaskedText::trusted(deep)});

    ZuzudDecision onItem(500, "w", "l");  // id 1, recorded on item 7
    w.appendZuzudDecision(onItem);
    ZuzudDecision byKey(500, "w", "l");
    byKey.ops = MaskedJSON::alreadyMasked(PyJSON::array({PyJSON(PyJSONObject{{"task_id", 7}})}));
    w.appendZuzudDecision(byKey);
    ZuzudDecision otherKey(500, "w", "l");
    otherKey.ops = MaskedJSON::alreadyMasked(PyJSON::array({PyJSON(PyJSONObject{{"n", 7}})}));
    w.appendZuzudDecision(otherKey);
    ZuzudDecision atEdge(200, "w", "l");
    w.appendZuzudDecision(atEdge);
    ZuzudInboxEntry atLower(100, "k", 0);
    w.enqueueZuzudInbox(atLower);
    ZuzudInboxEntry cites(500, "k", 0);
    cites.payload = MaskedJSON::alreadyMasked(PyJSON(PyJSONObject{{"x", "m-1"}}));
    w.enqueueZuzudInbox(cites);
    PlaybookRule rule("learned", "active", M("r"));
    rule.evidence = MaskedJSON::alreadyMasked(PyJSON::array({"m-1", "task:7", "kept"}));
    w.insertPlaybookRule(rule);
    w.metaSet(MetaKey::zuzudBrief(), MetaValue("{}"));
  });
  std::map<std::string, int64_t> counts = f.store->write([&](const EngineWriter& w) {
    return w.eraseZuzudCopies({{M("m-1")}, {7}, std::make_pair(100.0, 200.0)});
  });
  EXPECT_EQ(counts, (std::map<std::string, int64_t>{{"zuzud_items", 2},
                                                    {"tasks", 1},
                                                    {"list_items", 1},
                                                    {"list_events", 1},
                                                    {"list_scores", 1},
                                                    {"zuzud_decisions", 3},
                                                    {"zuzud_inbox", 2},
                                                    {"meta", 1}}));
  f.store->read([&](const EngineReader& r) {
    EXPECT_FALSE(r.zuzudItem(7));
    EXPECT_FALSE(r.zuzudItem(8));
    ZuzudItem said = *r.zuzudItem(9);
    EXPECT_FALSE(said.sourceMoment);
    EXPECT_FALSE(said.why);
    EXPECT_FALSE(said.parentID);
    EXPECT_EQ(said.version, 3);  // parent detached, then rewritten
    EXPECT_EQ(said.links->value, PyJSON::array({"keep", 7}));
    EXPECT_EQ(said.closeSpec->value, PyJSON(PyJSONObject{{"ref", nullptr}}));
    EXPECT_EQ(said.closeEvidence->value, PyJSON());
    EXPECT_EQ(*r.fetchOne("SELECT links FROM zuzud_items WHERE task_id=10")->string("links"),
              "{broken");
    EXPECT_TRUE(r.fetchOne("SELECT links FROM zuzud_items WHERE task_id=11")->isNull("links"));
    EXPECT_EQ(r.playbookRules().at(0).evidence->value, PyJSON::array({"kept"}));
    EXPECT_EQ(r.playbookRules().at(0).version, 2);
    EXPECT_EQ(r.zuzudDecisions(0, 10).size(), 1u);
    EXPECT_TRUE(r.fetchOne("SELECT id FROM tasks WHERE id=8"));
  });
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM list_items"), 1);
  for (const std::string& cell : textCells(f)) {
    EXPECT_EQ(cell.find("task:7"), std::string::npos) << cell.substr(0, 80);
    EXPECT_EQ(cell.find("m-1"), std::string::npos) << cell.substr(0, 80);
  }
}

TEST(Zuzud, EmptyErasureClearsOnlyTheBriefAndAFailedEraseChangesNothing) {
  Fixture f;
  f.store->write([&](const EngineWriter& w) {
    w.insertZuzudItem(item(1));
    EXPECT_EQ(w.eraseZuzudCopies({}), (std::map<std::string, int64_t>{}));
    w.metaSet(MetaKey::zuzudAsks(), MetaValue("[]"));
    EXPECT_EQ(w.eraseZuzudCopies({}), (std::map<std::string, int64_t>{{"meta", 1}}));
  });
  f.store->write([&](const EngineWriter& w) {
    ZuzudItem child = item(2);
    child.parentID = 1;
    w.insertZuzudItem(child);
    w.appendZuzudDecision(ZuzudDecision(5, "w", "l"));
    w.metaSet(MetaKey::zuzudBrief(), MetaValue("{}"));
    // Fails half-way, after the items and decisions are gone.
    w.execute(
        "CREATE TRIGGER fail_half_way BEFORE DELETE ON zuzud_inbox BEGIN SELECT RAISE(ABORT, "
        "'half-way'); END");
    w.enqueueZuzudInbox(ZuzudInboxEntry(5, "k", 0));
  });
  auto before = textCells(f);
  int64_t items = f.count("SELECT COUNT(*) FROM zuzud_items");
  EXPECT_THROW(f.store->write([&](const EngineWriter& w) {
    return w.eraseZuzudCopies({{}, {1}, std::make_pair(0.0, 10.0)});
  }),
               platform::DatabaseError);
  EXPECT_EQ(textCells(f), before);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM zuzud_items"), items);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM zuzud_decisions"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM meta WHERE key='zuzud_brief'"), 1);
  EXPECT_EQ(f.count("SELECT version FROM zuzud_items WHERE task_id=2"), 1);
}

TEST(Zuzud, PruneRunsOncePerEngineDay) {
  Fixture f;
  double now = f.clock->now();
  f.store->write([&](const EngineWriter& w) {
    w.appendZuzudDecision(ZuzudDecision(now - 2592000, "w", "l"));  // exactly at the age: kept
    w.appendZuzudDecision(ZuzudDecision(now - 2592001, "w", "l"));
    ZuzudInboxEntry oldDone(now - 400000, "k", 0);
    oldDone.state = "done";  // no t_done: ages from t
    w.enqueueZuzudInbox(oldDone);
    ZuzudItem closed = item(1), open = item(2);
    closed.closedT = now - 3000000;
    w.insertZuzudItem(closed);
    w.insertZuzudItem(open);
    w.putZuzudTombstone("session", M("s"), now - 16000000);
    w.putZuzudTombstone("item", M("i"), now - 16000000);
  });
  std::string day = f.clock->day().dayOf(now);
  EXPECT_EQ(f.store->pruneZuzud(), (ZuzudPruneReport{day, 1, 1, 1, 1}));
  EXPECT_EQ(f.store->pruneZuzud(), std::nullopt);
  f.clock->set(now + 86400);  // the decision kept at the exact age is older now
  EXPECT_EQ(f.store->pruneZuzud(),
            (ZuzudPruneReport{f.clock->day().dayOf(now + 86400), 1, 0, 0, 0}));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM zuzud_items"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM zuzud_tombstones"), 1);
}

TEST(MetaKeys, ValuesKeysAndMaskedJSON) {
  Fixture f;
  EXPECT_EQ(MetaKey::all().size(), 34u);
  EXPECT_EQ(MetaKey::sessionTitle(M("claude"), M("abc")).name(), "session_title:claude:abc");
  EXPECT_EQ(MetaKey::captureCoverage("2025-06-01").name(), "capture_cov:2025-06-01");
  struct {
    MetaValue value;
    const char* stored;
  } cases[] = {{MetaValue(7), "7"}, {MetaValue(0.1), "0.1"}, {MetaValue(1e16), "1e+16"},
               {MetaValue(int64_t{-12}), "-12"}, {MetaValue("x"), "x"}};
  for (const auto& c : cases) {
    f.store->write([&](const EngineWriter& w) {
      w.metaSet(MetaKey::obScanT(), c.value);
      EXPECT_EQ(w.metaGet(MetaKey::obScanT()), M(c.stored));
      w.metaSet(MetaKey::obScanT(), c.value);
      EXPECT_EQ(w.changes(), 0) << c.stored;
    });
  }
  f.store->write([&](const EngineWriter& w) {
    EXPECT_EQ(w.metaGet(MetaKey::listMode(), M("legacy")), M("legacy"));
    EXPECT_TRUE(w.metaDelete(MetaKey::obScanT()));
    EXPECT_FALSE(w.metaDelete(MetaKey::obScanT()));
  });
  MaskedJSON o = MaskedJSON::object({{M("a"), MaskedJSON::int_(1)},
                                     {M("b"), MaskedJSON::int_(2)},
                                     {M("a"), MaskedJSON::int_(3)}});
  EXPECT_EQ(o.value.objectValue()->keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o.jdump(), M("{\"a\":3,\"b\":2}"));
  MaskedJSON fallback = MaskedJSON::string(M("d"));
  for (auto text : {std::optional<MaskedText>(), std::optional<MaskedText>(M("")),
                    std::optional<MaskedText>(M("{"))}) {
    EXPECT_EQ(MaskedJSON::jload(text, fallback), fallback);
  }
  EXPECT_EQ(MaskedJSON::jload(M("[1, 2]"), std::nullopt)->value, PyJSON::array({1, 2}));
  MaskedJSON a = MaskedJSON::array({MaskedJSON::int_(1)});
  a.set(M("k"), MaskedJSON::null());
  EXPECT_EQ(a.value, PyJSON::array({1}));
  o.set(M("a"), std::nullopt);
  EXPECT_EQ(o.jdump(), M("{\"b\":2}"));
  EXPECT_EQ(o[M("b")], MaskedJSON::int_(2));
  EXPECT_FALSE(a[int64_t{1}]);
}

}  // namespace
}  // namespace tavrel::engine
