// `memory report` and `memory hour`: what the memory's background machinery has recorded,
// read from the memory's own rows. Both only read.
#include <cstdio>

#include "cli/arguments.h"
#include "cli/cli_errors.h"
#include "cli/json_object.h"
#include "cli/memory_commands.h"
#include "cli/time_values.h"
#include "memory/pipeline/chronicle_builder.h"
#include "platform/text.h"
#include "platform/zone_calendar.h"
#include "store/memory/fact_review.h"

namespace tavrel::cli {
namespace {

// The words left after the options: an option-like word is the unknown-option error, any
// other the command's usage line.
void refuseLeftovers(ArgumentList& args, const char* usage) {
  if (!args.rest().empty()) throw CLIError::usage(usage);
}

// `text` with each of `from` replaced by `to`.
std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string reviewLine(const store::MemoryReviewRecord& review) {
  const std::string dot = " \u00b7 ";
  int64_t duration = 0;
  if (__builtin_sub_overflow(review.finishedAt, review.startedAt, &duration) || duration < 0) {
    duration = review.finishedAt > review.startedAt ? INT64_MAX : 0;
  }
  std::string line = TimeFormat::local(review.startedAt, "yyyy-MM-dd HH:mm") + "  ";
  if (review.dryRun) line += "dry ";
  line += "stuck " + std::to_string(review.stuck) + dot + "hot " + std::to_string(review.warmed) +
          dot + "cooled " + std::to_string(review.cooled) + dot + "stale " +
          std::to_string(review.staled) + dot + "gone " + std::to_string(review.gone) + " (" +
          std::to_string(review.evidenceDropped) + " evidence)" + dot + std::to_string(duration) +
          " ms";
  if (review.vacuumed) line += dot + "vacuumed";
  return line;
}

}  // namespace

std::vector<std::string> unansweredLines(const json::Object& report, const std::string& indent) {
  const JSONObject top(report);
  const std::optional<JSONObject> unanswered = top.object("unanswered");
  if (!unanswered) return {};
  const int64_t count = unanswered->integer("count").value_or(0);
  if (count < 1) {
    return {indent +
            "unanswered 0 \u2014 every question since the last review found a fact or a moment"};
  }
  std::vector<std::string> lines = {indent + "unanswered " + std::to_string(count) +
                                    " question(s) the memory had nothing for:"};
  const std::vector<JSONObject> questions = unanswered->objects("questions");
  for (const JSONObject& question : questions) {
    const int64_t at = question.integer("at").value_or(0);
    const int64_t asked = question.integer("asked").value_or(1);
    std::string text = replacedAll(question.string("question").value_or(""), "\n", " ");
    text = std::string(platform::graphemePrefix(text, 110));
    std::string line = indent + "  " + TimeFormat::local(at, "MM-dd HH:mm") + "  " + text;
    if (asked > 1) line += "  \u00d7" + std::to_string(asked);
    lines.push_back(std::move(line));
  }
  const int64_t listed = static_cast<int64_t>(questions.size());
  if (listed < count) {
    lines.push_back(indent + "  \u2026 " + std::to_string(count - listed) + " more");
  }
  return lines;
}

void runMemoryReport(store::TavrelStore& store, const std::vector<std::string>& arguments,
                     bool json) {
  ArgumentList args(arguments);
  const int64_t last = args.intOption("last", 1).value_or(7);
  refuseLeftovers(args, "memory report [--last N]");
  const std::vector<store::MemoryReviewRecord> reviews = store::memoryReviews(store, last);
  if (json) {
    Out::json(toJSONArray(reviews));
    return;
  }
  if (reviews.empty()) {
    Out::text(
        "No memory review has run yet. The app runs one at 03:00; `tavrel memory review` "
        "rehearses one now.");
    return;
  }
  std::vector<std::string> lines;
  for (const auto& review : reviews) {
    lines.push_back(reviewLine(review));
    if (review.backupPath) lines.push_back("    backup " + *review.backupPath);
    if (auto report = JSONObject::parse(review.reportJSON)) {
      for (auto& line : unansweredLines(report->members(), "    ")) lines.push_back(line);
    }
  }
  Out::lines(lines);
}

void runMemoryHour(store::TavrelStore& store, const std::vector<std::string>& arguments,
                   bool json) {
  ArgumentList args(arguments);
  const std::optional<std::string> atWord = args.option("at");
  refuseLeftovers(args, "memory hour [--at <when>]");
  const int64_t now = nowMs();
  int64_t at = now - MemoryHour::kDefaultLookBackMs;
  if (atWord) {
    auto parsed = TimeParse::instant(*atWord, now);
    if (!parsed) {
      throw CLIError::usage("--at does not understand \"" + *atWord +
                            "\". Try 2h, 2026-09-19, or 2026-09-19T14:00:00Z.");
    }
    at = *parsed;
  }
  const memory::ChronicleHour::View view =
      memory::ChronicleHour::block(store, at, platform::ZoneCalendar().zoneID(), now);
  const MemoryHour::Payload payload = MemoryHour::make(view.periodStart, view.stored, view.block);
  if (json) {
    Out::json(payload.toJSON());
    return;
  }
  std::vector<std::string> lines = {"hour " +
                                    TimeFormat::local(payload.periodStart, "yyyy-MM-dd HH:mm")};
  if (payload.storedSummary) {
    lines.push_back(
        "stored summary: " + std::to_string(platform::graphemeCount(*payload.storedSummary)) +
        " chars, " + (payload.storedHasBlock ? "with" : "without") + " the facts block");
  } else {
    lines.push_back("stored summary: none built for this hour yet");
  }
  if (payload.block) {
    lines.emplace_back();
    lines.push_back(*payload.block);
  } else {
    lines.push_back(
        "the memory holds nothing for this hour: no live fact first seen in it, no ledger time");
  }
  Out::lines(lines);
}

}  // namespace tavrel::cli
