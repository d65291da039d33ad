#include "memory/entities/fact_page_builder.h"

#include <gtest/gtest.h>

#include "store/entities/entity_pages.h"
#include "store/entities/entity_test_support.h"
#include "store/memory/facts.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

using store::EntityTier;
using store::EntityType;
using store::FactState;
using namespace store::enttest;

constexpr int64_t kJune10 = 1'718'022'600'000;  // 2024-06-10 12:43 UTC
constexpr int64_t kFactDay = 86'400'000;

TEST(FactPageBuilderTest, StripsFindsAndReplacesTheBlock) {
  const std::string blk = "<!-- facts -->\nnew\n<!-- /facts -->";
  struct Case {
    std::string name;
    std::optional<std::string> page;
    std::string stripped;
    std::optional<std::string> block;
  } cases[] = {
      {"no page", std::nullopt, "", std::nullopt},
      {"empty page", "", "", std::nullopt},
      {"no block", "  Prose.\n", "Prose.", std::nullopt},
      {"block in the middle", "Before. <!-- facts -->\nold\n<!-- /facts --> After.\n",
       "Before.  After.", "<!-- facts -->\nold\n<!-- /facts -->"},
      {"opener only", "Before.\n<!-- facts -->\nold lines", "Before.", std::nullopt},
      {"closer before opener", "<!-- /facts --> a <!-- facts --> b", "<!-- /facts --> a",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FactPageBuilder::stripped(c.page), c.stripped) << c.name;
    EXPECT_EQ(FactPageBuilder::block(c.page), c.block) << c.name;
    EXPECT_EQ(FactPageBuilder::replacing(blk, c.page),
              c.stripped.empty() ? blk : c.stripped + "\n\n" + blk)
        << c.name;
  }
}

struct FactsFixture {
  store::memtest::FileStore file;
  store::TavrelStore& db() { return *file; }
  FactPageBuilder builder{*file, PeriodCalendar("UTC")};
  int counter = 0;

  // A fact linked to `entity` whose evidence is all of a new snapshot holding `text`.
  int64_t fact(int64_t entity, const std::string& text, FactState state, int64_t seen,
               store::FactKind kind = store::FactKind::fact) {
    const int64_t snap = addSnapshot(db(), std::nullopt, text, seen);
    store::FactRecord f =
        store::memtest::makeFact("k" + std::to_string(counter++), std::nullopt, state, seen);
    f.kind = kind;
    f.lastSeenAt = seen;
    f.updatedAt = seen;
    store::FactEvidenceRecord ev;
    ev.snapshotID = snap;
    ev.textHash = store::snapshot(db(), snap)->textHash;
    ev.length = static_cast<int64_t>(text.size());
    const int64_t id = store::insertFact(db(), f, {ev});
    exec(db(), "INSERT INTO fact_links VALUES (?, ?, 'mentions')", {id, entity});
    return id;
  }
  std::optional<std::string> page(int64_t id) { return store::entity(db(), id)->pageMD; }
};

TEST(FactPageBuilderTest, LinesCollapseAndCutTheirText) {
  FactsFixture f;
  const int64_t atlas = addEntity(f.db(), EntityType::project, "Atlas", 1000, EntityTier::entity);
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Atlas  ships\n\n on\tFriday ", "Atlas ships on Friday"},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'b'), std::string(200, 'b') + "…"},
  };
  for (const auto& c : cases) {
    const int64_t id = f.fact(atlas, c.text, FactState::warm, kJune10, store::FactKind::decision);
    auto fact = store::fact(f.db(), id);
    EXPECT_EQ(f.builder.line(*fact),
              "- 2024-06-10 · decision · " + c.shown + " [fact:" + std::to_string(id) +
                  "] [snap:" + std::to_string(fact->evidence[0].snapshotID) + "]");
  }
  store::FactWithEvidence bare;
  bare.fact.id = 1;
  EXPECT_EQ(f.builder.line(bare), std::nullopt);
  // A span whose snapshot text changed since is gone.
  const int64_t changed = f.fact(atlas, "old words", FactState::warm, kJune10);
  exec(f.db(), "UPDATE fact_evidence SET text_hash = 'other' WHERE fact_id = ?", {changed});
  EXPECT_EQ(f.builder.line(*store::fact(f.db(), changed)), std::nullopt);
}

TEST(FactPageBuilderTest, RunRebuildsChangedPagesOnly) {
  FactsFixture f;
  const int64_t atlas = addEntity(f.db(), EntityType::project, "Atlas", 3000, EntityTier::page);
  store::setEntityPage(f.db(), atlas,
                       "Atlas is a plan.\n\n<!-- facts -->\nstale\n<!-- /facts -->\nTail.",
                       "A plan.", 1);
  const int64_t dana = addEntity(f.db(), EntityType::person, "Dana", 2000, EntityTier::entity);
  const int64_t confirmed = addEntity(f.db(), EntityType::org, "Harbor", 1000, EntityTier::entity);
  exec(f.db(), "UPDATE entities SET page_provenance = 'confirmed', page_md = 'Mine.' WHERE id = ?",
       {confirmed});
  const int64_t older = f.fact(atlas, "Atlas kicked off", FactState::warm, kJune10 - kFactDay);
  const int64_t hot = f.fact(atlas, "Atlas ships Friday", FactState::hot, kJune10 - 2 * kFactDay);
  f.fact(atlas, "cold news", FactState::cold, kJune10);
  f.fact(dana, "Dana joined", FactState::warm, kJune10);
  f.fact(confirmed, "Harbor moved", FactState::warm, kJune10);

  const std::string dump = store::memtest::sqliteDump(f.file.path());
  FactPageBuilder::Outcome dry = f.builder.run(kJune10, 10, true);
  EXPECT_EQ(dry, (FactPageBuilder::Outcome{2, 0, 3}));
  exec(f.db(), "PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(store::memtest::sqliteDump(f.file.path()), dump);

  EXPECT_EQ(f.builder.run(kJune10, 10, false), dry);
  const std::string snapHot = std::to_string(store::fact(f.db(), hot)->evidence[0].snapshotID);
  const std::string snapOld = std::to_string(store::fact(f.db(), older)->evidence[0].snapshotID);
  EXPECT_EQ(f.page(atlas),
            "Atlas is a plan.\n\n\nTail.\n\n<!-- facts -->\n## Facts\n_2 facts about Atlas the "
            "memory holds, newest and warmest first; rebuilt 2024-06-10._\n\n"
            "- 2024-06-08 · fact · Atlas ships Friday [fact:" +
                std::to_string(hot) + "] [snap:" + snapHot +
                "]\n- 2024-06-09 · fact · Atlas kicked off [fact:" + std::to_string(older) +
                "] [snap:" + snapOld + "]\n<!-- /facts -->");
  EXPECT_NE(f.page(dana)->find("_1 fact about Dana the memory"), std::string::npos);
  EXPECT_EQ(f.page(confirmed), "Mine.");
  EXPECT_EQ(store::entity(f.db(), dana)->tier, EntityTier::page);
  // Built pages leave the work list until a linked fact changes again.
  EXPECT_EQ(f.builder.run(kJune10, 10, false), (FactPageBuilder::Outcome{}));
}

}  // namespace
}  // namespace tavrel::memory
