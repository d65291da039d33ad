// The standard catalogue's order and per-caller views, delete_memory's definition, the tool
// sets over other readers, and the chronicle, wiki and follow-up tools over in-memory readers.
#include "tools/catalogue/standard_catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/entities/entity_links.h"
#include "tools/catalogue/catalogue_errors.h"
#include "tools/catalogue/catalogue_test_support.h"
#include "tools/catalogue/work_list_tools.h"

namespace tavrel::tools {
namespace {

constexpr int64_t kCatalogueNow = 1'790'000'000'000;

struct CatalogueFixture {
  std::unique_ptr<store::TavrelStore> store = store::TavrelStore::inMemory();
  sessions::SessionManager sessions{*store, sessions::DedupConfig(0.8, 300'000, 120'000, 3, 4000)};
  time::TimeTracker tracker{*store, 0, 1000};

  ToolRegistry registry(std::shared_ptr<ChronicleReading> chronicle = {}) {
    StandardCatalogue::Dependencies d;
    d.store = store.get();
    d.sessions = &sessions;
    d.time = &tracker;
    d.control = std::make_shared<StoreControlSurface>(*store, [] { return kCatalogueNow; });
    d.manualPath = "/nonexistent/manual.md";
    d.chronicle = std::move(chronicle);
    return StandardCatalogue::make(d);
  }
};

std::vector<std::string> namesOf(const std::vector<ToolDefinition>& defs) {
  std::vector<std::string> names;
  for (const auto& d : defs) names.push_back(d.name);
  return names;
}

TEST(StandardCatalogue, ListsItsToolsPerCaller) {
  CatalogueFixture f;
  ToolRegistry registry = f.registry();
  EXPECT_EQ(namesOf(registry.definitionsFor(ToolCaller::assistant)), StandardCatalogue::names());
  EXPECT_EQ(namesOf(registry.definitionsFor(ToolCaller::cli)), StandardCatalogue::names());
  std::vector<ToolDefinition> mcp = registry.definitionsFor(ToolCaller::mcp);
  ASSERT_EQ(mcp.size(), 16u);
  std::vector<std::string> expected(StandardCatalogue::names().begin(),
                                    StandardCatalogue::names().begin() + 15);
  expected.push_back("list_work");
  EXPECT_EQ(namesOf(mcp), expected);
  for (const auto& d : mcp) {
    EXPECT_EQ(d.kind, ToolKind::retrieval) << d.name;
    EXPECT_FALSE(d.openToEveryClient);
  }
  EXPECT_EQ(mcp[2].description, registry.definition("search_memory")->mcpDescription.value());

  ToolRegistry withActions = registry.adding(WorkTools::actions(*f.store));
  EXPECT_EQ(withActions.definitionsFor(ToolCaller::assistant).size(), 25u);
}

TEST(StandardCatalogue, ControlToolsNeedPermissionAndConfirmation) {
  CatalogueFixture f;
  ToolRegistry registry = f.registry();
  auto mcp = ToolContext::make(ToolCaller::mcp, kCatalogueNow, false, 1000, {}, false, false);
  ToolResult refused = registry.invoke(
      {"delete_memory", decode(R"({"app":"com.apple.Safari"})"), ToolCaller::mcp, false}, mcp);
  EXPECT_EQ(refused.errorCode(), ToolErrorCode::notPermitted);
  auto cli = ToolContext::make(ToolCaller::cli, kCatalogueNow, false, 1000, {}, false, false);
  ToolResult asked = registry.invoke(
      {"delete_memory", decode(R"({"app":"com.apple.Safari"})"), ToolCaller::cli, false}, cli);
  EXPECT_EQ(asked.kind, ToolResult::Kind::needsConfirmation);
  ToolResult empty = registry.invoke({"delete_memory", object(), ToolCaller::cli, true}, cli);
  EXPECT_EQ(empty.errorCode(), ToolErrorCode::invalidArguments);
}

TEST(StandardCatalogue, DeleteMemoryDefinitionGolden) {
  CatalogueFixture f;
  std::optional<ToolDefinition> d = f.registry().definition("delete_memory");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->mcpDescription.has_value());
  EXPECT_EQ(
      encoded(d->toJSON()),
      R"({"description":"Use when the user wants captured memory gone — \"delete everything from yesterday\", \"forget what you saw on that site\". Deletes the snapshots matching every filter given and marks everything derived from them stale; it is permanent and cannot be undone. At least one of from, to, app or domain is required, so an empty call cannot wipe the database by accident. Requires confirmation, and the prompt states how many snapshots the filters match, so read it back to the user before they approve.","inputSchema":{"additionalProperties":false,"properties":{"app":{"description":"Restrict to one app bundle id, e.g. com.apple.Safari.","type":"string"},"domain":{"description":"Restrict to one domain, e.g. example.com.","type":"string"},"from":{"description":"Delete captures at or after this time. ISO 8601 (2026-09-06T09:30:00+02:00, or no offset for local time), a plain date (2026-09-06 — `from` its first moment, `to` its last), a span back from now (45m, 12h, 3d, 2w), or today, yesterday or now.","type":"string"},"to":{"description":"Delete captures at or before this time. Same forms as `from`.","type":"string"}},"type":"object"},"isRecord":false,"kind":"control","name":"delete_memory","openToEveryClient":false,"requiresConfirmation":true})");
}

TEST(StandardCatalogue, NeedsItsServices) {
  StandardCatalogue::Dependencies d;
  EXPECT_THROW(StandardCatalogue::make(d), ToolCatalogueError);
}

// ---- Tool sets over other readers ----------------------------------------------------

class EmptyMemory : public MemoryReading {
 public:
  std::vector<sessions::ActivityItem> recentActivity(int64_t, int64_t, int64_t, int64_t) override {
    return {};
  }
  std::vector<sessions::WorkingMemoryItem> workingMemory(int64_t, int64_t) override { return {}; }
  std::vector<store::SearchHit> search(const std::string&, std::optional<int64_t>,
                                       std::optional<int64_t>, const std::optional<std::string>&,
                                       const std::optional<std::string>&, int64_t,
                                       store::SearchFallback, bool) override {
    return {};
  }
  std::vector<store::SnapshotRecord> snapshots(const std::vector<int64_t>&) override { return {}; }
  std::optional<store::SessionRecord> session(int64_t) override { return std::nullopt; }
  int64_t snapshotCount(int64_t) override { return 0; }
  std::vector<store::SnapshotRecord> snapshotsInSession(int64_t, int64_t) override { return {}; }
};

class FixedWiki : public WikiReading {
 public:
  std::vector<WikiEntry> entries;
  std::optional<WikiPageView> view;
  std::vector<WikiEntry> list(std::optional<store::EntityType>, int64_t) override {
    return entries;
  }
  std::vector<WikiSearchHit> search(const std::string&, int64_t) override { return {}; }
  std::optional<WikiPageView> page(const std::string&) override { return view; }
};

TEST(RetrievalToolSets, GiveTheirToolsInOrder) {
  std::vector<std::string> names;
  for (auto& t : RetrievalTools::reading(std::make_shared<EmptyMemory>()))
    names.push_back(t->name());
  EXPECT_EQ(names, RetrievalTools::names());
  names.clear();
  for (auto& t : RetrievalTools::wiki(std::make_shared<FixedWiki>())) names.push_back(t->name());
  EXPECT_EQ(names, (std::vector<std::string>{"list_wiki", "search_wiki", "get_wiki_page"}));
}

// ---- Wiki ------------------------------------------------------------------------------

TEST(WikiTools, ListsAndOpensPages) {
  auto wiki = std::make_shared<FixedWiki>();
  auto ctx = cattest::contextAt(kCatalogueNow);
  ListWikiTool list(wiki);
  EXPECT_THROW(list.invoke(decode(R"({"type":"Person"})"), ctx), ToolArgumentError);
  ToolResult empty = list.invoke(object(), ctx);
  EXPECT_EQ(empty.summary, "0 wiki entit(ies)");
  EXPECT_TRUE(empty.payload.find("type")->isNull());

  GetWikiPageTool page(wiki);
  ToolResult none = page.invoke(decode(R"({"name_or_id":"Dana"})"), ctx);
  EXPECT_EQ(none.payload.asObject().size(), 2u);

  WikiPageView v;
  v.entry.name = "Dana";
  v.pageMD = "Dana leads [snap:3].";
  for (int64_t i = 1; i <= 120; ++i) v.sourceSnapshotIDs.push_back(i);
  for (int i = 0; i < 15; ++i) {
    v.related.push_back({i, "R" + std::to_string(i), store::EntityType::project,
                         store::EntityRelation::worksOn, i == 3 ? 0.987 : 0.5});
  }
  v.mergeSuggestions.push_back({1, 2, "Dana K.", 0.9, std::nullopt, 0});
  v.entry.pageProvenance = store::Provenance::confirmed;
  v.entry.pageSourcesDeletedAt = 5;
  wiki->view = v;
  ToolResult r = page.invoke(decode(R"({"name_or_id":"Dana"})"), ctx);
  EXPECT_EQ(r.summary, "wiki page for Dana, 120 cited snapshot(s)");
  EXPECT_EQ(r.payload.find("source_snapshot_ids")->asArray().size(), 50u);
  EXPECT_EQ(r.payload.find("source_snapshot_ids_omitted")->asInteger(), 70);
  EXPECT_EQ(r.payload.find("related")->asArray().size(), 10u);
  EXPECT_EQ(r.payload.find("related")->asArray()[0].find("weight")->asDouble(), 0.99);
  EXPECT_EQ(r.payload.find("related_count")->asInteger(), 15);
  EXPECT_TRUE(r.payload.find("page_sources_deleted_since_written")->asBool());
  EXPECT_TRUE(r.payload.find("next_step")
                  ->asString()
                  .starts_with(
                      "The person wrote this page themselves, and moments behind it were deleted"));
}

TEST(WikiTools, ReadTheEntitiesOfAStore) {
  auto db = store::TavrelStore::inMemory();
  auto admit = [&](store::EntityType type, const std::string& name, store::EntityTier tier) {
    store::EntityRecord r;
    r.type = type;
    r.canonicalName = name;
    r.aliasesJSON = "[]";
    r.confidence = 0.8;
    r.firstSeenAt = r.lastSeenAt = 1000;
    r.tier = tier;
    return store::insertOrFindEntity(*db, r).id;
  };
  const int64_t dana = admit(store::EntityType::person, "Dana Kim", store::EntityTier::entity);
  const int64_t atlas = admit(store::EntityType::project, "Atlas", store::EntityTier::entity);
  admit(store::EntityType::topic, "Draft idea", store::EntityTier::candidate);
  store::upsertLink(*db, dana, atlas, store::EntityRelation::worksOn, 1.5, {}, 10);
  auto ctx = cattest::contextAt(kCatalogueNow);
  auto wiki = std::make_shared<StoreWikiReading>(*db);

  ToolResult listed = ListWikiTool(wiki).invoke(object(), ctx);
  EXPECT_EQ(listed.summary, "2 wiki entit(ies)");
  ToolResult page = GetWikiPageTool(wiki).invoke(decode(R"({"name_or_id":" dana kim "})"), ctx);
  ASSERT_EQ(page.summary, "wiki page for Dana Kim, 0 cited snapshot(s)");
  const auto& related = page.payload.find("related")->asArray();
  ASSERT_EQ(related.size(), 1u);
  EXPECT_EQ(related[0].find("relation")->asString(), "works_on");
  EXPECT_EQ(related[0].find("id")->asInteger(), atlas);
  ToolResult candidate =
      GetWikiPageTool(wiki).invoke(decode(R"({"name_or_id":"Draft idea"})"), ctx);
  EXPECT_EQ(candidate.payload.asObject().size(), 2u);  // not admitted: no page
}

// ---- Follow-ups ------------------------------------------------------------------------

class FixedFollowups : public FollowupReading {
 public:
  std::vector<FollowupView> items;
  std::vector<FollowupView> list(store::FollowupStatus status, int64_t) override {
    std::vector<FollowupView> out;
    for (const auto& f : items) {
      if (f.status == status) out.push_back(f);
    }
    return out;
  }
};

TEST(FollowupTool, ListsOneStatus) {
  auto reader = std::make_shared<FixedFollowups>();
  FollowupView f;
  f.id = 4;
  f.text = "Send the deck";
  reader->items.push_back(f);
  ListFollowupsTool tool(reader);
  auto ctx = cattest::contextAt(kCatalogueNow);
  ToolResult open = tool.invoke(object(), ctx);
  EXPECT_EQ(open.summary, "1 open follow-up(s)");
  const ToolJSON& row = open.payload.find("followups")->asArray()[0];
  EXPECT_TRUE(row.find("owner")->isNull());
  EXPECT_TRUE(row.find("session_id")->isNull());
  EXPECT_EQ(row.asObject().size(), 13u);
  ToolResult done = tool.invoke(decode(R"({"status":"done"})"), ctx);
  EXPECT_EQ(done.summary, "0 done follow-up(s)");
  try {
    tool.invoke(decode(R"({"status":"Open"})"), ctx);
    FAIL();
  } catch (const ToolArgumentError& e) {
    EXPECT_EQ(e.description(), "status: must be one of open, possibly_done, done, dismissed");
  }
  ToolRegistry registry({std::make_shared<ListFollowupsTool>(nullptr)});
  ToolResult missing = registry.invoke({"list_followups", object(), ToolCaller::cli, false}, ctx);
  EXPECT_EQ(missing.errorCode(), ToolErrorCode::internalError);
}

// ---- Chronicle -------------------------------------------------------------------------

class FixedChronicle : public ChronicleReading {
 public:
  std::optional<ChronicleView> row;
  std::vector<ChronicleView> kids;
  std::optional<ChronicleView> get(store::ChronicleLevel, int64_t, std::string_view,
                                   bool) override {
    return row;
  }
  std::vector<ChronicleView> children(store::ChronicleLevel, int64_t, std::string_view) override {
    return kids;
  }
};

TEST(ChronicleTools, FoundPartialAndMissing) {
  cattest::ScopedTZ tz("Europe/Berlin");
  auto reader = std::make_shared<FixedChronicle>();
  ChronicleTool tool(reader);
  auto ctx = cattest::contextAt(kCatalogueNow);
  try {
    tool.invoke(decode(R"({"level":"Hour","date":"today"})"), ctx);
    FAIL();
  } catch (const ToolArgumentError& e) {
    EXPECT_EQ(e.description(), "level: must be one of hour, day, week, month, year");
  }
  EXPECT_THROW(tool.invoke(decode(R"({"level":"day"})"), ctx), ToolArgumentError);
  ToolResult none = tool.invoke(decode(R"({"level":"hour","date":"now"})"), ctx);
  EXPECT_EQ(none.summary, "no hour chronicle row for that date");
  EXPECT_EQ(none.payload.asObject().size(), 4u);

  for (int i = 0; i < 3; ++i) {
    ChronicleView child;
    child.level = store::ChronicleLevel::hour;
    child.summaryMD = std::string(i == 0 ? 5000 : 3000, 'x');
    child.sourceSessionIDs = {static_cast<int64_t>(10 - i), 20};
    reader->kids.push_back(child);
  }
  ToolResult partial = tool.invoke(decode(R"({"level":"day","date":"today"})"), ctx);
  EXPECT_EQ(partial.payload.find("child_count")->asInteger(), 2);
  EXPECT_EQ(partial.payload.find("omitted_count")->asInteger(), 1);
  EXPECT_EQ(encoded(*partial.payload.find("source_session_ids")), "[8,9,20]");
  EXPECT_EQ(partial.summary, "no day row yet; 2 hour summary(ies) cover it, 3 session(s)");

  ChronicleView row;
  row.level = store::ChronicleLevel::day;
  row.summaryMD = "A day.";
  for (int64_t i = 0; i < 250; ++i) row.sourceIDs.push_back(i);
  row.provenance = store::Provenance::confirmed;
  row.state = store::ChronicleState::stale;
  reader->row = row;
  ToolResult found = tool.invoke(decode(R"({"level":"day","date":"2026-09-06"})"), ctx);
  EXPECT_EQ(found.payload.find("source_ids_omitted")->asInteger(), 150);
  EXPECT_TRUE(found.payload.find("sources_deleted_since_written")->asBool());
  EXPECT_EQ(found.summary, "day summary built from 250 source(s), 0 session(s)");
}

class FixedStretches : public WorkStretchReading {
 public:
  std::vector<WorkStretch> all;
  std::vector<std::pair<int64_t, int64_t>> asked;
  std::vector<WorkStretch> stretches(int64_t from, int64_t to) override {
    asked.emplace_back(from, to);
    return all;
  }
};

TEST(ChronicleTools, StretchesOfARunningDayAndAChangeDay) {
  cattest::ScopedTZ tz("Europe/Berlin");
  auto reader = std::make_shared<FixedStretches>();
  ToolDefinition d;
  d.name = "get_chronicle";
  auto tool = RetrievalTools::chronicle(reader, d, "Europe/Berlin");
  EXPECT_EQ(tool->name(), "get_chronicle");
  auto ctx = cattest::contextAt(kCatalogueNow);
  ToolResult future = tool->invoke(decode(R"({"level":"week","date":"2026-10-05"})"), ctx);
  EXPECT_EQ(future.summary, "no stretch of work in that week");
  EXPECT_TRUE(reader->asked.empty());

  reader->all = {{7, kCatalogueNow - 7'200'000, kCatalogueNow - 3'600'000, false, "Deck", {}, true},
                 {9, kCatalogueNow - 600'000, kCatalogueNow, true, "Mail", {"q3"}, false}};
  ToolResult today = tool->invoke(decode(R"({"level":"day","date":"today"})"), ctx);
  ASSERT_EQ(reader->asked.size(), 1u);
  EXPECT_EQ(reader->asked[0].second, kCatalogueNow);
  EXPECT_EQ(today.payload.find("period_end_ms")->asInteger() -
                today.payload.find("period_start_ms")->asInteger(),
            86'400'000 - 1);
  const auto& parts = today.payload.find("parts")->asArray();
  EXPECT_EQ(parts[0].find("summary_md")->asString(), "Deck (read from the screen)");
  EXPECT_TRUE(parts[0].find("read_from_screen")->asBool());
  EXPECT_EQ(parts[1].find("read_from_screen"), nullptr);
  EXPECT_EQ(today.summary, "no day summary; 2 stretch(es) of work cover it");

  // 2026-10-25 in Berlin lasts 25 hours.
  auto [start, end] =
      StretchChronicleTool::period(store::ChronicleLevel::day, 1'792'900'000'000, "Europe/Berlin");
  EXPECT_EQ(end - start + 1, 25 * 3'600'000);
}

}  // namespace
}  // namespace tavrel::tools
