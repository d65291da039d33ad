// The tools over the memory's own writing: `get_chronicle` (the summary of an hour, day,
// week, month or year), `list_wiki`, `search_wiki` and `get_wiki_page` (the entity wiki) and
// `list_followups` (commitments, to-dos, blockers and questions found on screen).
//
// Each reads through a small interface (`ChronicleReading`, `WikiReading`,
// `FollowupReading`), so that the same tools serve the memory over the app database or another
// memory a host supplies. Chronicle rows and follow-ups are the memory's own views;
// `StoreChronicleReading` and `StoreFollowupReading` read them from the app database, and
// `StoreWikiReading` reads the entity wiki. A tool built without a reader answers every
// call with the catalogue's missing-service failure. Every result carries a "next_step" text
// that says how far the answer can be trusted; id lists are capped by keeping their tail,
// with "_count" and, when ids were dropped, "_omitted" beside them.
//
//   auto wiki = std::make_shared<MyWiki>(...);
//   ToolRegistry registry(RetrievalTools::wiki(wiki));
//
// The tools hold no mutable state; each call makes one reader call (two for a running
// period of the chronicle).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/entities/wiki_reader.h"
#include "memory/memory_views.h"
#include "memory/pipeline/chronicle_reader.h"
#include "memory/pipeline/followup_reader.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

// ---- Chronicle -----------------------------------------------------------------------

// One chronicle row as read: the memory's own view (`periodEnd` inclusive, the sessions
// under the row ascending and without repeats).
using ChronicleView = memory::ChronicleView;

class ChronicleReading {
 public:
  virtual ~ChronicleReading() = default;
  // The row of `level` whose period (in `timeZone`; empty: the current zone) holds `date`,
  // only when written (not deleted, a summary) unless `includingUnwritten`.
  virtual std::optional<ChronicleView> get(store::ChronicleLevel level, int64_t date,
                                           std::string_view timeZone, bool includingUnwritten) = 0;
  // The written rows one level down whose period starts inside that period, oldest first.
  virtual std::vector<ChronicleView> children(store::ChronicleLevel level, int64_t date,
                                              std::string_view timeZone) = 0;
};

// `ChronicleReading` over the chronicle of an app database (the memory's `ChronicleReader`).
// The store must outlive the reader.
class StoreChronicleReading : public ChronicleReading {
 public:
  explicit StoreChronicleReading(store::TavrelStore& store) : reader_(store) {}
  std::optional<ChronicleView> get(store::ChronicleLevel level, int64_t date,
                                   std::string_view timeZone, bool includingUnwritten) override;
  std::vector<ChronicleView> children(store::ChronicleLevel level, int64_t date,
                                      std::string_view timeZone) override;

 private:
  memory::ChronicleReader reader_;
};

class ChronicleTool : public MemoryTool {
 public:
  // Characters of summaries a partial answer carries, beyond one oversized newest part.
  static constexpr int64_t partsBudget = 8000;
  static constexpr size_t maxIDs = 100;

  explicit ChronicleTool(std::shared_ptr<ChronicleReading> reader);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

  // `ids` under `key`, the last 100 when longer, with "<key>_count" and "<key>_omitted".
  static void ids(const std::vector<int64_t>& ids, const std::string& key, ToolJSON& into);

 private:
  std::shared_ptr<ChronicleReading> reader_;
  ToolDefinition definition_;
};

// One stretch of work a memory without period summaries saw: its session, first and last
// moments, whether it is still running, the memory's own one-line label and topics.
struct WorkStretch {
  int64_t id = 0;
  int64_t start = 0;
  int64_t end = 0;
  bool open = false;
  std::string label;
  std::vector<std::string> topics;
  bool readFromScreen = false;
  bool operator==(const WorkStretch&) const = default;
};

class WorkStretchReading {
 public:
  virtual ~WorkStretchReading() = default;
  // The stretches between two inclusive bounds, oldest first.
  virtual std::vector<WorkStretch> stretches(int64_t from, int64_t to) = 0;
};

// `get_chronicle` for a memory that writes no period summaries: the stretches of work of the
// period, each with its label, under whatever definition the host publishes.
class StretchChronicleTool : public MemoryTool {
 public:
  // `timeZone` cuts the periods (empty: the current zone).
  StretchChronicleTool(ToolDefinition definition, std::shared_ptr<WorkStretchReading> stretches,
                       std::string timeZone);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

  // The period of `level` holding `ms`, start and inclusive end (Monday-first weeks, at least
  // four days in a year's first week); the clock hour when the calendar cannot say.
  static std::pair<int64_t, int64_t> period(store::ChronicleLevel level, int64_t ms,
                                            std::string_view timeZone);

 private:
  ToolDefinition definition_;
  std::shared_ptr<WorkStretchReading> stretches_;
  std::string timeZone_;
};

// ---- Wiki ----------------------------------------------------------------------------

// The wiki's views are the memory's own (memory/memory_views.h).
using WikiEntry = memory::WikiEntry;
using WikiSearchHit = memory::WikiSearchHit;
using WikiRelation = memory::WikiRelation;
using WikiMergeSuggestion = memory::WikiMergeSuggestion;
using WikiPageView = memory::WikiPageView;

class WikiReading {
 public:
  virtual ~WikiReading() = default;
  // Most recently seen first.
  virtual std::vector<WikiEntry> list(std::optional<store::EntityType> type, int64_t limit) = 0;
  // Best match first.
  virtual std::vector<WikiSearchHit> search(const std::string& query, int64_t limit) = 0;
  // None when no entity matches the name, alias or id.
  virtual std::optional<WikiPageView> page(const std::string& nameOrID) = 0;
};

// `WikiReading` over the entities of an app database (the memory's `WikiReader`). The store
// must outlive the reader.
class StoreWikiReading : public WikiReading {
 public:
  explicit StoreWikiReading(store::TavrelStore& store) : reader_(store) {}
  std::vector<WikiEntry> list(std::optional<store::EntityType> type, int64_t limit) override;
  std::vector<WikiSearchHit> search(const std::string& query, int64_t limit) override;
  std::optional<WikiPageView> page(const std::string& nameOrID) override;

 private:
  memory::WikiReader reader_;
};

namespace WikiRendering {
// The fifteen members of an entity row.
ToolJSON entry(const WikiEntry& entry);
}  // namespace WikiRendering

class ListWikiTool : public MemoryTool {
 public:
  explicit ListWikiTool(std::shared_ptr<WikiReading> reader);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  std::shared_ptr<WikiReading> reader_;
  ToolDefinition definition_;
};

class SearchWikiTool : public MemoryTool {
 public:
  explicit SearchWikiTool(std::shared_ptr<WikiReading> reader);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  std::shared_ptr<WikiReading> reader_;
  ToolDefinition definition_;
};

class GetWikiPageTool : public MemoryTool {
 public:
  static constexpr size_t maxIDs = 50;

  explicit GetWikiPageTool(std::shared_ptr<WikiReading> reader);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

  // `ids` under `key`, the last 50 when longer, with "<key>_count" and "<key>_omitted".
  static void ids(const std::vector<int64_t>& ids, const std::string& key, ToolJSON& into);

 private:
  std::shared_ptr<WikiReading> reader_;
  ToolDefinition definition_;
};

// ---- Follow-ups ------------------------------------------------------------------------

// One follow-up as read: the memory's own view (the counterpart resolved to a name).
using FollowupView = memory::FollowupView;

class FollowupReading {
 public:
  virtual ~FollowupReading() = default;
  // The follow-ups of `status`, newest first (creation time, then id, descending), at most
  // `limit`.
  virtual std::vector<FollowupView> list(store::FollowupStatus status, int64_t limit) = 0;
};

// `FollowupReading` over the follow-ups of an app database (the memory's `FollowupReader`,
// first page only). The store must outlive the reader.
class StoreFollowupReading : public FollowupReading {
 public:
  explicit StoreFollowupReading(store::TavrelStore& store) : reader_(store) {}
  std::vector<FollowupView> list(store::FollowupStatus status, int64_t limit) override;

 private:
  memory::FollowupReader reader_;
};

class ListFollowupsTool : public MemoryTool {
 public:
  explicit ListFollowupsTool(std::shared_ptr<FollowupReading> reader);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  std::shared_ptr<FollowupReading> reader_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
