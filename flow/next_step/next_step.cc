// Decoding a next-step reply, in order, the first failing check deciding: clean the reply
// (`stripFences`); nothing left is malformed; read it as one JSON object whose optional
// members `recap` (string), `next` (a step) and `alternatives` (array of steps) may be null,
// each step with an integer `lane_id` and a string `say`, any reading error being malformed
// (also in alternatives that are never looked at); then the next step must name a lane of
// the pack and be its top lane, or be absent exactly when the pack has no top lane; then
// the alternatives are walked until two are taken, a lane outside the pack refusing the
// reply and one on the next step's lane being skipped.
#include "flow/next_step/next_step.h"

#include <set>

#include "flow/next_step/context_pack.h"
#include "flow/next_step/line_text.h"
#include "platform/json.h"
#include "platform/text.h"

namespace tavrel::flow {

namespace {

struct ReplyStep {
  int64_t laneID = 0;
  std::string say;
};

struct Reply {
  std::optional<std::string> recap;
  std::optional<ReplyStep> next;
  std::vector<ReplyStep> alternatives;
};

// A member that is absent or null counts as absent.
const json::Value* presentMember(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member && !member->isNull() ? member : nullptr;
}

std::optional<ReplyStep> readStep(const json::Value& value) {
  if (!value.isObject()) return std::nullopt;
  const json::Value* lane = presentMember(value, "lane_id");
  const json::Value* say = presentMember(value, "say");
  if (!lane || lane->type() != json::Type::integer || !say || !say->isString()) {
    return std::nullopt;
  }
  return ReplyStep{lane->asInteger(), say->asString()};
}

std::optional<Reply> readReply(std::string_view text) {
  std::optional<json::Value> document = json::tryParse(text);
  if (!document || !document->isObject()) return std::nullopt;
  Reply reply;
  if (const json::Value* recap = presentMember(*document, "recap")) {
    if (!recap->isString()) return std::nullopt;
    reply.recap = recap->asString();
  }
  if (const json::Value* next = presentMember(*document, "next")) {
    reply.next = readStep(*next);
    if (!reply.next) return std::nullopt;
  }
  if (const json::Value* alternatives = presentMember(*document, "alternatives")) {
    if (!alternatives->isArray()) return std::nullopt;
    for (const json::Value& element : alternatives->asArray()) {
      std::optional<ReplyStep> step = readStep(element);
      if (!step) return std::nullopt;
      reply.alternatives.push_back(std::move(*step));
    }
  }
  return reply;
}

std::string trimmedReply(std::string_view text) {
  return platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
}

bool beginsWithFence(std::string_view text) { return text.substr(0, 3) == "```"; }

}  // namespace

namespace FlowStructuredText {

std::string stripFences(std::string_view reply) {
  std::string text = trimmedReply(reply);
  if (beginsWithFence(text)) {
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (true) {
      size_t feed = rest.find('\n');
      if (feed == std::string_view::npos) {
        lines.push_back(rest);
        break;
      }
      lines.push_back(rest.substr(0, feed));
      rest.remove_prefix(feed + 1);
    }
    lines.erase(lines.begin());
    if (!lines.empty() && beginsWithFence(trimBlanksAndTabs(lines.back()))) lines.pop_back();
    text = trimmedReply(platform::join(lines, "\n"));
  }
  if (!text.empty() && (text.front() == '{' || text.front() == '[')) return text;
  size_t first = text.find_first_of("{[");
  size_t last = text.find_last_of("}]");
  if (first != std::string::npos && last != std::string::npos && first < last) {
    return text.substr(first, last - first + 1);
  }
  return text;
}

}  // namespace FlowStructuredText

namespace FlowNextValidator {

std::string oneLine(std::string_view text, size_t limit) {
  std::vector<std::string_view> pieces;
  for (std::string_view piece : lineBreakPieces(text, false)) {
    std::string_view trimmed = trimBlanksAndTabs(piece);
    if (!trimmed.empty()) pieces.push_back(trimmed);
  }
  return cutToCharacters(platform::join(pieces, " "), limit);
}

FlowNextResult decode(std::string_view replyText, const FlowContextPack& pack) {
  std::string cleaned = FlowStructuredText::stripFences(replyText);
  if (cleaned.empty()) return FlowNextRefusal::malformed;
  std::optional<Reply> reply = readReply(cleaned);
  if (!reply) return FlowNextRefusal::malformed;
  std::set<int64_t> lanes(pack.laneIDs.begin(), pack.laneIDs.end());

  FlowNextAnswer answer;
  if (!reply->next) {
    if (pack.topLaneID) return FlowNextRefusal::missingNext;
  } else {
    if (!lanes.count(reply->next->laneID)) return FlowNextRefusal::laneNotInPack;
    if (!pack.topLaneID || *pack.topLaneID != reply->next->laneID) {
      return FlowNextRefusal::notRankOne;
    }
    answer.next = FlowNextChoice{reply->next->laneID, oneLine(reply->next->say, sayChars)};
  }
  for (const ReplyStep& step : reply->alternatives) {
    if (answer.alternatives.size() >= maxAlternatives) break;
    if (!lanes.count(step.laneID)) return FlowNextRefusal::laneNotInPack;
    if (answer.next && answer.next->laneID == step.laneID) continue;
    answer.alternatives.push_back({step.laneID, oneLine(step.say, sayChars)});
  }
  answer.recap = oneLine(reply->recap.value_or(""), recapChars);
  return answer;
}

}  // namespace FlowNextValidator

}  // namespace tavrel::flow
