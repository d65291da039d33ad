#include "ingest/capture/derivation.h"

#include <gtest/gtest.h>

#include "engine-store/meta_keys.h"
#include "ingest/capture/capture_test_support.h"
#include "ingest/capture/maintenance.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using testing::CaptureFixture;
using testing::writeFile;

std::string snapshot(const std::string& id, double t, const std::string& bundle,
                     const std::string& extra = "") {
  return R"({"id": ")" + id + R"(", "t_start": )" + std::to_string(t) +
         R"(, "app": {"bundle_id": ")" + bundle + R"(", "name": "App"})" + extra + "}\n";
}

// A capture day: a browser page with a search, a lock screen, an excluded window, an OCR
// capture, typed text in a mail field, clicks (one repeated) and two alerts.
void writeDay(const std::string& folder) {
  writeFile(folder + "/blocks.jsonl",
            R"({"block_id": "in0", "kind": "input", "text": ""})"
            "\n"
            R"({"block_id": "in1", "kind": "input", "text": "hello world", "label": "Message"})"
            "\n"
            R"({"block_id": "q1", "kind": "input", "text": "cats"})"
            "\n");
  writeFile(
      folder + "/snapshots.jsonl",
      snapshot("s1", 10, "com.web",
               R"j(, "window": {"title": "Search (2)", "url": "https://www.e.com/s?q=cats"})j") +
          snapshot("s2", 11, "com.apple.loginwindow") +
          snapshot("s3", 12, "com.secret", R"(, "excluded": true, "exclusion": "private")") +
          snapshot("s4", 13, "com.mail", R"(, "window": {"title": "Inbox"}, "quality": "ocr")") +
          snapshot(
              "s5", 14, "com.mail",
              R"(, "window": {"title": "Inbox"}, "focus": {"editable": true, "block_id": "in1"},)"
              R"( "delta": {"chg": [["in0", "in1"]]}, "block_ids": ["in1"])"));
  writeFile(
      folder + "/clicks.jsonl",
      R"({"t": 13.5, "x": 10.5, "y": 20, "app": {"bundle_id": "com.mail"}, "target": {"role": "AXButton", "title": "Send"}})"
      "\n"
      R"({"t": 13.7, "x": 10.4, "y": 20, "app": {"bundle_id": "com.mail"}, "target": {"role": "AXButton", "title": "Send"}})"
      "\n"
      R"({"t": 13.8, "x": 1, "y": 1, "app": {"bundle_id": "com.apple.dock"}, "target": {"role": "AXButton"}})"
      "\n"
      R"({"t": 99, "x": 1, "y": 1, "app": {"bundle_id": "com.mail"}, "target": {"role": "AXButton"}})"
      "\n");
  writeFile(folder + "/capture.jsonl",
            R"({"ev": "alert", "t": 15, "id": "s5", "text": "Sent", "since_click_s": 0.5})"
            "\n"
            R"({"ev": "alert", "t": 16, "id": "s5", "text": "New mail"})"
            "\n"
            R"({"ev": "alert", "t": 17, "id": "later"})"
            "\n");
}

int64_t derive(CaptureFixture& f, IngestStats& stats) {
  Derive::Slice slice;
  int64_t steps = 0;
  while (f.store->write([&](const engine::EngineWriter& w) {
    return Derive::step(w, *f.importer, stats, slice, 0.020);
  })) {
    ++steps;
  }
  return steps;
}

std::string observations(CaptureFixture& f) {
  return f.store->read([](const engine::EngineReader& r) {
    std::string out;
    for (const engine::StoreRow& row :
         r.fetchAll("SELECT o.verb, o.moment, o.text, o.evidence, o.data, o.actor, t.key FROM "
                    "observations o "
                    "LEFT JOIN things t ON t.id=o.thing_id ORDER BY o.moment, o.verb")) {
      for (const engine::StoreCell& c : row.cells) {
        if (auto t = c.textValue()) out += t->string();
        if (auto n = c.intValue()) out += std::to_string(*n);
        if (auto d = c.doubleValue()) out += std::to_string(*d);
        if (c.isNull()) out += "-";
        out += " | ";
      }
      out += "\n";
    }
    return out;
  });
}

TEST(DerivationTest, CaptureDayGivesThingsAndObservations) {
  CaptureFixture f;
  std::string folder = f.run("r1");
  writeDay(folder);
  IngestStats stats;
  while (f.importOnce(folder, stats).more) {
  }
  IngestStats derived;
  derive(f, derived);
  EXPECT_EQ(
      observations(f),
      "acted | alert:r1:1 | Sent | 3 | {\"alert\":true,\"since_click_s\":0.5,\"snapshot\":\"s5\"} "
      "| me | win:com.mail:inbox | \n"
      "arrived | alert:r1:2 | New mail | 4 | "
      "{\"alert\":true,\"since_click_s\":null,\"snapshot\":\"s5\"} | system | win:com.mail:inbox | "
      "\n"
      "acted | click:r1:1 | button 'Send' | 3 | "
      "{\"bundle_id\":\"com.mail\",\"role\":\"AXButton\",\"snapshot\":\"s4\"} | me | "
      "win:com.mail:inbox | \n"
      "seen | snap:s1 | Search | 4 | {\"search\":\"cats\"} | - | url:e.com/s?q=cats | \n"
      "seen | snap:s3 | - | 4 | {\"excluded\":\"private\"} | - | excluded:com.secret | \n"
      "seen | snap:s4 | Inbox | 4.500000 | {\"via\":\"ocr\"} | - | win:com.mail:inbox | \n"
      "seen | snap:s5 | Inbox | 4 | - | - | win:com.mail:inbox | \n"
      "typed | snap:s5 | hello world | 1 | "
      "{\"field_chars\":11,\"kind\":\"input\",\"label\":\"Message\",\"prev\":\"in0\",\"region\":"
      "null,\"search\":false} | me | win:com.mail:inbox | \n");
  EXPECT_EQ(derived.counts(), (std::map<std::string, int64_t>{{"acted", 2},
                                                              {"arrived", 1},
                                                              {"seen", 3},
                                                              {"seen_excluded", 1},
                                                              {"seen_ocr", 1},
                                                              {"typed", 1}}));
  EXPECT_EQ(f.store->read([](const engine::EngineReader& r) {
    return r.fetchOne("SELECT thing_id FROM snapshots WHERE id='s2'")->int_("thing_id");
  }),
            0);
  EXPECT_EQ(f.store->read([](const engine::EngineReader& r) {
    return r
        .fetchOne(
            "SELECT n_snaps, first_seen, last_seen FROM things WHERE key='win:com.mail:inbox'")
        ->int_("n_snaps");
  }),
            2);

  // A second pass adds nothing; the alert of a snapshot not yet imported stays underived.
  IngestStats again;
  derive(f, again);
  EXPECT_EQ(again.counts().count("seen"), 0u);
  EXPECT_EQ(f.store->read([](const engine::EngineReader& r) {
    return r.fetchOne("SELECT COUNT(*) AS n FROM journal WHERE derived=0")->int_("n");
  }),
            1);
}

TEST(DerivationTest, MalformedRowsStopTheStep) {
  CaptureFixture f;
  std::string folder = f.run("r1");
  writeFile(folder + "/snapshots.jsonl",
            snapshot("s1", 1, "com.x", R"(, "focus": {"editable": 1}, "delta": {"chg": "x"})"));
  IngestStats stats;
  f.importOnce(folder, stats);
  try {
    derive(f, stats);
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.text(), "delta.chg is not a list");
  }
  EXPECT_EQ(f.store->read([](const engine::EngineReader& r) {
    return r.fetchOne("SELECT COUNT(*) AS n FROM observations")->int_("n");
  }),
            0);
}

TEST(DerivationTest, MaintenanceRekeysResetsAndRetypes) {
  CaptureFixture f;
  std::string folder = f.run("r1");
  writeDay(folder);
  IngestStats stats;
  while (f.importOnce(folder, stats).more) {
  }
  derive(f, stats);
  const std::string derived = observations(f);
  auto scalar = [&](const char* sql) {
    return f.store->read([&](const engine::EngineReader& r) {
      std::optional<engine::StoreRow> row = r.fetchOne(engine::StoreSQL::trusted(sql));
      return row ? row->cells[0] : engine::StoreCell();
    });
  };

  // With the rules marker set nothing moves; an exclusion that arrives later moves s4.
  IngestStats rekey;
  f.store->write([&](const engine::EngineWriter& w) {
    w.updateRaw(
        [](const engine::StoreIdentifier& s) {
          return engine::StoreSQL("UPDATE ") + s +
                 ".snapshots SET excluded='private' WHERE id='s4'";
        },
        {});
    w.metaSet(engine::MetaKey::thingRules(), engine::MetaValue(engine::MaskedText("3")));
    Derive::rekeyThings(w, rekey);
  });
  EXPECT_TRUE(rekey.counts().empty());
  f.store->write([&](const engine::EngineWriter& w) {
    w.metaDelete(engine::MetaKey::thingRules());
    Derive::rekeyThings(w, rekey);
  });
  EXPECT_EQ(rekey.counts(),
            (std::map<std::string, int64_t>{
                {"rekeyed_snapshots", 1}, {"rekeyed_things", 1}, {"things_dropped", 0}}));
  EXPECT_EQ(scalar("SELECT t.key FROM observations o JOIN things t ON t.id=o.thing_id "
                   "WHERE o.moment='snap:s4'"),
            engine::StoreCell(engine::MaskedText("excluded:com.mail")));
  EXPECT_EQ(scalar("SELECT data FROM observations WHERE moment='snap:s4'"),
            engine::StoreCell(engine::MaskedText("{\"excluded\":\"private\"}")));
  EXPECT_EQ(scalar("SELECT t.key FROM observations o JOIN things t ON t.id=o.thing_id "
                   "WHERE o.moment='click:r1:1'"),
            engine::StoreCell(engine::MaskedText("excluded:com.mail")));
  EXPECT_EQ(scalar("SELECT n_snaps FROM things WHERE key='win:com.mail:inbox'"),
            engine::StoreCell(int64_t{1}));
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key='dirty_from'"),
            engine::StoreCell(engine::MaskedText("13.0")));

  // Reset, then derivation, gives the same rows with new ids.
  f.store->write([](const engine::EngineWriter& w) {
    w.updateRaw(
        [](const engine::StoreIdentifier& s) {
          return engine::StoreSQL("UPDATE ") + s + ".snapshots SET excluded=NULL WHERE id='s4'";
        },
        {});
    Derive::reset(w);
  });
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM observations"), engine::StoreCell(int64_t{0}));
  IngestStats again;
  derive(f, again);
  EXPECT_EQ(observations(f), derived);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM things WHERE key='excluded:com.mail'"),
            engine::StoreCell(int64_t{0}));

  // The OCR marking once; re-typing gives the same typed row.
  IngestStats ocr;
  f.store->write([&](const engine::EngineWriter& w) {
    w.execute("UPDATE observations SET evidence=4, data=NULL WHERE moment='snap:s4'");
    w.metaDelete(engine::MetaKey::ocrSeen());
    Derive::markOCRSeen(w, ocr);
    Derive::markOCRSeen(w, ocr);
  });
  EXPECT_EQ(ocr.counts(), (std::map<std::string, int64_t>{{"seen_ocr_marked", 1}}));
  EXPECT_EQ(observations(f), derived);
  IngestStats typed;
  f.store->write(
      [&](const engine::EngineWriter& w) { Derive::rederiveTyped(w, *f.importer, typed); });
  EXPECT_EQ(typed.counts().at("typed"), 1);
  EXPECT_EQ(observations(f), derived);
}

}  // namespace
}  // namespace tavrel::ingest
