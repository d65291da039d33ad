#include "memory/followups/followup_reviewer.h"

#include <algorithm>

#include "llm/chat.h"
#include "llm/json_value.h"
#include "memory/digest/digest_output.h"
#include "platform/enum_texts.h"
#include "platform/log.h"
#include "platform/text.h"
#include "store/memory/digest_queue.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

namespace {

constexpr std::string_view kReviewAsk =
    "Return the items that look resolved as JSON. An empty list is the right answer when nothing "
    "does.";
// " · ": a space, the middle dot and a space.
constexpr std::string_view kDot = " \u00B7 ";

std::string dayText(const Period& day, const PeriodCalendar& periods) {
  switch (day.level) {
    case store::ChronicleLevel::hour:
      return periods.string(day.start, "yyyy-MM-dd HH:mm");
    case store::ChronicleLevel::day:
      return periods.string(day.start, "yyyy-MM-dd (EEEE)");
    case store::ChronicleLevel::week:
      return periods.string(day.start, "'week of' yyyy-MM-dd");
    case store::ChronicleLevel::month:
      return periods.string(day.start, "yyyy-MM");
    case store::ChronicleLevel::year:
      return periods.string(day.start, "yyyy");
  }
  return periods.string(day.start, "yyyy-MM-dd");
}

}  // namespace

bool markPossiblyDoneIfOpen(store::TavrelStore& store, int64_t id, int64_t at) {
  return store.dbQueue().write([&](platform::Database& db) {
    db.execute(
        "UPDATE followups SET status = 'possibly_done', updated_at = ? WHERE id = ? AND status = "
        "'open'",
        {at, id});
    return db.changesCount() > 0;
  });
}

const llm::JSONValue& FollowupReviewer::schema() {
  static const llm::JSONValue value = *llm::JSONValue::parse(R"({
    "type": "object",
    "additionalProperties": false,
    "required": ["possibly_done"],
    "properties": {
      "possibly_done": {
        "type": "array",
        "items": {
          "type": "object",
          "additionalProperties": false,
          "required": ["id", "evidence"],
          "properties": {
            "id": {"type": "integer", "description": "The follow-up's id."},
            "evidence": {"type": "string", "description": "What in the day's record shows it resolved."}
          }
        }
      }
    }
  })");
  return value;
}

FollowupReviewer::Outcome FollowupReviewer::review(const Period& day, int64_t now) const {
  std::vector<store::FollowupRow> open =
      store::followups(store, store::FollowupStatus::open, kMaxOpen);
  std::stable_sort(open.begin(), open.end(),
                   [](const store::FollowupRow& a, const store::FollowupRow& b) {
                     return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
                   });
  Outcome outcome;
  if (open.empty()) return outcome;
  std::vector<std::string> digests;
  for (const store::SessionRecord& session : store::digestedSessions(store, day.start, day.end)) {
    if (!session.id || !session.digestJSON) continue;
    const std::optional<llm::JSONValue> json = llm::JSONValue::parse(*session.digestJSON);
    if (!json) continue;
    try {
      const SessionDigest digest = SessionDigest::decode(*json);
      digests.push_back("[session:" + std::to_string(*session.id) + " " +
                        periods.string(session.startedAt, "HH:mm") + "] " + digest.summary);
    } catch (const std::exception&) {
      continue;  // a digest that does not decode counts as none
    }
  }
  outcome.open = static_cast<int64_t>(open.size());
  if (digests.empty()) return outcome;
  const size_t size = static_cast<size_t>(std::max<int64_t>(config.followupReviewLimit, 1));
  for (size_t from = 0; from < open.size(); from += size) {
    const std::vector<store::FollowupRow> chunk(
        open.begin() + static_cast<std::ptrdiff_t>(from),
        open.begin() + static_cast<std::ptrdiff_t>(std::min(open.size(), from + size)));
    outcome.possiblyDone += review(chunk, day, digests, now);
  }
  const bool batch = client.isBatch(llm::ModelRole::followupReview);
  platform::Logger("memory").info("followup review open=" + std::to_string(outcome.open) +
                                  " possibly_done=" + std::to_string(outcome.possiblyDone));
  if (batch) outcome.batchRole = llm::ModelRole::followupReview;
  return outcome;
}

int64_t FollowupReviewer::review(const std::vector<store::FollowupRow>& chunk, const Period& day,
                                 const std::vector<std::string>& digests, int64_t now) const {
  std::vector<std::string> lines;
  for (const store::FollowupRow& row : chunk) {
    std::string line = "id " + std::to_string(row.id) + std::string(kDot) +
                       std::string(enumText(row.kind)) + std::string(kDot) + row.text;
    if (row.dueHint && !row.dueHint->empty()) line += " (due hint: " + *row.dueHint + ")";
    line += std::string(kDot) + "opened " + periods.string(row.createdAt, "yyyy-MM-dd");
    lines.push_back(std::move(line));
  }
  const std::string system =
      prompts.render("followup_review", std::nullopt, {{"day", dayText(day, periods)}});
  const std::string material = "## Open follow-ups\n\n" + platform::join(lines, "\n") +
                               "\n\n## Today's session digests\n\n" + platform::join(digests, "\n");
  const std::vector<llm::ChatMessage> messages = {
      llm::ChatMessage::system(system),
      llm::ChatMessage::user(llm::DataFrame::userTurn(material, kReviewAsk))};
  const llm::ChatResponse response = client.complete(
      llm::ModelRole::followupReview, messages, config.generation(schema(), "followup_review"));
  const FollowupReviewOutput output =
      FollowupReviewOutput::fromReply(response.text, response.finish);
  std::vector<int64_t> ids;
  for (const store::FollowupRow& row : chunk) ids.push_back(row.id);
  int64_t marked = 0;
  for (const FollowupReviewOutput::Item& item : output.possiblyDone) {
    if (std::find(ids.begin(), ids.end(), item.id) == ids.end()) continue;
    if (markPossiblyDoneIfOpen(store, item.id, now)) ++marked;
  }
  return marked;
}

}  // namespace tavrel::memory
