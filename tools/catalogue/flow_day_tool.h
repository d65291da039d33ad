// `flow_day`: one local day as the day picture page, for the developers. It reads the day
// from the app database (the ledger claimed by lanes and drift rules, the lanes' observation
// logs, the events, the open session's ranked lanes and parked items), writes the HTML page
// and answers with the page and a few counts. Everything comes from the store; no model is
// asked and nothing is written. The command line's day verb writes the returned `html` to a
// file and relies on `day`, `html`, `lanes` and `waiting`.
//
//   auto tool = std::make_shared<FlowDayTool>(store, "Europe/Berlin", "1.4 (812)",
//                                             blocksOfTheCalendar, bundledAssets);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/day/page.h"
#include "flow/review/days.h"
#include "store/tavrel_store.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

class FlowDayTool : public MemoryTool {
 public:
  // The calendar's events between a day's start and end; the tool's only source of them.
  using Blocks =
      std::function<std::vector<flow::FlowDayPicture::CalendarBlock>(int64_t from, int64_t to)>;
  // The timeline library's files, or none (the page then links them from `cdn`).
  using AssetSource = std::function<std::optional<flow::FlowDayPicture::Assets>()>;

  static constexpr std::string_view toolName = "flow_day";

  // `store` must outlive the tool. `zoneID` is the ICU zone of the user's days (empty: the
  // process's zone). Empty `blocks` or `assets` functions give no blocks and no assets.
  FlowDayTool(store::TavrelStore& store, std::string zoneID, std::string build, Blocks blocks,
              AssetSource assets, flow::FlowDayPicture::Cdn cdn = {});

  const ToolDefinition& definition() const override { return definition_; }
  // Refuses a `date` that is not a day of the calendar; throws the store's errors.
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

  // "YYYY-MM-DD" read loosely: pieces between "-" (empty ones dropped) that are decimal
  // integers, exactly three of them, naming a day of the calendar ("2026-3-7" and
  // "2026--03--07" read; "2026-02-30", "2026/03/07" and "yesterday" do not).
  static std::optional<flow::FlowDay> parse(std::string_view text, platform::ZoneDays& calendar);

 private:
  store::TavrelStore& store_;
  std::string zoneID_;
  std::string build_;
  Blocks blocks_;
  AssetSource assets_;
  flow::FlowDayPicture::Cdn cdn_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
