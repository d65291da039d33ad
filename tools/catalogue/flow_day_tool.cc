#include "tools/catalogue/flow_day_tool.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "platform/civil_days.h"
#include "platform/zone_days.h"
#include "tools/schema.h"

namespace tavrel::tools {

namespace {

constexpr const char* kFlowDayDescription =
    "The day as one picture, for the developers: what was in front (the ledger, claimed by "
    "lanes), one track per lane from its observation log, drift with the choice, the calendar, "
    "the ranked queue, and the review's counts \u2014 an interactive HTML page (vis-timeline: "
    "zoom, pan, click for details). Everything from the store, no model. The `missing` list "
    "says what the picture cannot show yet.";

// A piece of the date: digits with an optional leading "+", fitting 64 bits.
std::optional<int64_t> datePiece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

FlowDayTool::FlowDayTool(store::TavrelStore& store, std::string zoneID, std::string build,
                         Blocks blocks, AssetSource assets, flow::FlowDayPicture::Cdn cdn)
    : store_(store),
      zoneID_(std::move(zoneID)),
      build_(std::move(build)),
      blocks_(std::move(blocks)),
      assets_(std::move(assets)),
      cdn_(std::move(cdn)) {
  definition_.name = std::string(toolName);
  definition_.description = kFlowDayDescription;
  definition_.inputSchema =
      Schema::object({{"date", Schema::string("YYYY-MM-DD, local. Default today.")}});
  definition_.kind = ToolKind::retrieval;
}

std::optional<flow::FlowDay> FlowDayTool::parse(std::string_view text,
                                                platform::ZoneDays& calendar) {
  std::vector<int64_t> numbers;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t dash = text.find('-', pos);
    if (dash == std::string_view::npos) dash = text.size();
    if (auto n = datePiece(text.substr(pos, dash - pos))) numbers.push_back(*n);
    pos = dash + 1;
  }
  if (numbers.size() != 3) return std::nullopt;
  const auto [year, month, day] = std::tie(numbers[0], numbers[1], numbers[2]);
  // A day of the calendar: no month 13 or 30 February rolled over into another day.
  if (year < 1 || year > 9999 || !platform::isValidCivilDate(year, month, day)) return std::nullopt;
  const std::optional<int64_t> start =
      calendar.localDayStart(year, month, day, platform::WallTimeRule::earliest);
  if (!start) return std::nullopt;
  flow::FlowDay found = flow::FlowDay::containing(*start + 12 * 3'600'000, calendar);
  // The calendar's own reading of the day must be the one asked for (its calendar skips the
  // days 1582-10-05 to 1582-10-14).
  char key[40];
  std::snprintf(key, sizeof key, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day));
  if (found.key != key) return std::nullopt;
  return found;
}

ToolResult FlowDayTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  platform::ZoneDays calendar(zoneID_);
  flow::FlowDay day = flow::FlowDay::containing(context.now, calendar);
  if (const ToolJSON* date = arguments.find("date"); date && date->isString()) {
    const std::string& text = date->asString();
    if (!text.empty()) {
      std::optional<flow::FlowDay> parsed = parse(text, calendar);
      if (!parsed) {
        return ToolResult::failure(ToolErrorCode::invalidArguments,
                                   "date takes YYYY-MM-DD, not \"" + text + "\".");
      }
      day = *parsed;
    }
  }
  std::vector<flow::FlowDayPicture::CalendarBlock> blocks;
  if (blocks_) blocks = blocks_(day.start, day.end);
  const flow::FlowDayPicture::Input input =
      flow::FlowDayPicture::load(day, store_, context.now, zoneID_, std::move(blocks), build_);
  const flow::FlowDayPicture::Picture picture = flow::FlowDayPicture::build(input);
  const std::optional<flow::FlowDayPicture::Assets> assets =
      assets_ ? assets_() : std::optional<flow::FlowDayPicture::Assets>{};

  int64_t waiting = 0;
  for (const flow::FlowRankedLane& r : input.ranked) {
    if (r.lane.isWaiting()) ++waiting;
  }
  ToolJSON missing{json::Array{}};
  for (const std::string& line : picture.missing) missing.push(line);
  ToolJSON payload = object({{"day", day.key},
                             {"html", flow::FlowDayPicture::page(input, picture, assets, cdn_)},
                             {"lanes", static_cast<int64_t>(input.lanes.size())},
                             {"waiting", waiting},
                             {"unclaimed_ms", picture.unclaimedMs},
                             {"missing", std::move(missing)}});
  return ToolResult::success(std::move(payload),
                             day.key + ": " + std::to_string(input.lanes.size()) + " lane(s), " +
                                 std::to_string(input.ledger.size()) + " ledger row(s)");
}

}  // namespace tavrel::tools
