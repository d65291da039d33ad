#include "flow/next_step/intent_verdicts.h"

#include <map>

#include "flow/next_step/next_step.h"
#include "platform/json.h"
#include "platform/text.h"

namespace tavrel::flow {

namespace FlowIntentVerdicts {

const std::array<std::string_view, 3> definitions = {
    "the report says this requirement was carried out.",
    "the report says something was done for this requirement, but not what was asked: a "
    "different file, a different approach, a part of it.",
    "the report says nothing about this requirement.",
};

const std::array<std::string_view, 6> judgingRules = {
    "Only what is in the report. If the report does not name a file, you do not name one. If "
    "it says \"updated the docs\", the verdict is `done` for \"update docs\" and the quote is "
    "those words \u2014 do not decide which docs.",
    "A plan is not a claim. \"I will bump the changelog next\" is not `done`.",
    "A refusal is a claim. \"I did not touch manual.md, because\u2026\" is `different`, quoted.",
    "Partial is `different`, not `done`. Three of four tests is not four tests.",
    "Words can be the work. When the requirement asks for an answer, an idea, a plan, a text, "
    "an explanation or a review, and the report gives it, that is `done`: the person asked "
    "for words and got them.",
    "Be conservative. A row the person has to double-check is better than a row that says "
    "`done` about something that was not.",
};

}  // namespace FlowIntentVerdicts

namespace {

FlowIntentRow unmentioned(int64_t spanID) { return {spanID, FlowIntentVerdict::notMentioned}; }

struct DraftRow {
  int64_t spanID = 0;
  std::string verdict;
  std::optional<std::string> quote;
};

const json::Value* nonNullMember(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member && !member->isNull() ? member : nullptr;
}

std::optional<std::vector<DraftRow>> readDraftRows(const json::Value& array) {
  if (!array.isArray()) return std::nullopt;
  std::vector<DraftRow> rows;
  for (const json::Value& element : array.asArray()) {
    if (!element.isObject()) return std::nullopt;
    const json::Value* span = nonNullMember(element, "span_id");
    const json::Value* verdict = nonNullMember(element, "verdict");
    const json::Value* quote = nonNullMember(element, "quote");
    if (!span || span->type() != json::Type::integer || !verdict || !verdict->isString()) {
      return std::nullopt;
    }
    if (quote && !quote->isString()) return std::nullopt;
    rows.push_back({span->asInteger(), verdict->asString(),
                    quote ? std::optional<std::string>(quote->asString()) : std::nullopt});
  }
  return rows;
}

// An optional sign followed by decimal digits and nothing else.
std::optional<int64_t> wholeNumber(std::string_view text) {
  size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    at = 1;
  }
  if (at == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    if (value > (INT64_MAX - (text[at] - '0')) / 10) return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

void writeSpan(json::Writer& w, const RequirementSpan& span) {
  w.beginObject();
  w.key("id");
  w.integer(span.id);
  w.key("length");
  w.integer(span.length);
  w.key("offset");
  w.integer(span.offset);
  w.endObject();
}

void writeRow(json::Writer& w, const FlowIntentRow& row) {
  w.beginObject();
  if (row.claimLength) {
    w.key("claim_length");
    w.integer(*row.claimLength);
  }
  if (row.claimOffset) {
    w.key("claim_offset");
    w.integer(*row.claimOffset);
  }
  w.key("span_id");
  w.integer(row.spanID);
  w.key("verdict");
  w.string(enumText(row.verdict));
  w.endObject();
}

std::optional<int64_t> integerMember(const json::Value& object, std::string_view key) {
  const json::Value* member = nonNullMember(object, key);
  if (!member || member->type() != json::Type::integer) return std::nullopt;
  return member->asInteger();
}

// The elements of a stored array, each read by `read`; none when the text is no array or
// any element fails.
template <class T, class Read>
std::vector<T> readStoredArray(std::string_view text, Read read) {
  std::optional<json::Value> document = json::tryParse(text);
  if (!document || !document->isArray()) return {};
  std::vector<T> out;
  for (const json::Value& element : document->asArray()) {
    if (!element.isObject()) return {};
    std::optional<T> value = read(element);
    if (!value) return {};
    out.push_back(std::move(*value));
  }
  return out;
}

}  // namespace

std::optional<std::string> FlowIntentRow::claim(std::string_view report) const {
  if (!claimOffset || !claimLength) return std::nullopt;
  return decodedRange(report, *claimOffset, *claimLength);
}

FlowIntentReport FlowIntentReport::number(std::string_view report, int64_t limit) {
  FlowIntentReport numbered;
  for (ByteRange line : RequirementSplitter::lineRanges(report)) {
    if (line.length > 0 && report[static_cast<size_t>(line.offset + line.length - 1)] == '\n') {
      --line.length;
    }
    numbered.lines.push_back(line);
  }
  auto size = static_cast<int64_t>(report.size());
  size_t first = 0;
  while (numbered.lines.size() - first > 1 && size - numbered.lines[first].offset > limit) ++first;
  numbered.truncated = first > 0;
  numbered.lines.erase(numbered.lines.begin(),
                       numbered.lines.begin() + static_cast<std::ptrdiff_t>(first));
  return numbered;
}

std::string FlowIntentReport::text(size_t index, std::string_view report) const {
  if (index >= lines.size()) return {};
  return decodedRange(report, lines[index].offset, lines[index].length).value_or("");
}

namespace FlowIntentValidator {

std::string verdictKey(int64_t spanID) { return "verdict_" + std::to_string(spanID); }
std::string claimKey(int64_t spanID) { return "claim_" + std::to_string(spanID); }

DraftResult decode(std::string_view answer, const std::vector<RequirementSpan>& spans,
                   std::string_view report) {
  std::string cleaned = FlowStructuredText::stripFences(answer);
  if (cleaned.empty()) return FlowIntentRefusal::malformed;
  std::optional<json::Value> document = json::tryParse(cleaned);
  if (!document) return FlowIntentRefusal::malformed;
  std::optional<std::vector<DraftRow>> draft;
  if (document->isObject()) {
    if (const json::Value* rows = document->find("rows")) draft = readDraftRows(*rows);
  }
  if (!draft) draft = readDraftRows(*document);
  if (!draft) return FlowIntentRefusal::malformed;

  std::map<int64_t, FlowIntentRow> kept;
  for (const DraftRow& row : *draft) {
    bool known = false;
    for (const RequirementSpan& span : spans) known = known || span.id == row.spanID;
    if (!known || kept.count(row.spanID)) continue;
    std::optional<FlowIntentVerdict> verdict = enumFromText<FlowIntentVerdict>(row.verdict);
    if (!verdict) continue;
    FlowIntentRow out = unmentioned(row.spanID);
    if (*verdict != FlowIntentVerdict::notMentioned && row.quote) {
      if (std::optional<int64_t> at = FlowByteSpan::firstIndex(*row.quote, report)) {
        out = {row.spanID, *verdict, *at, static_cast<int64_t>(row.quote->size())};
      }
    }
    kept.emplace(row.spanID, out);
  }
  std::vector<FlowIntentRow> rows;
  for (const RequirementSpan& span : spans) {
    auto found = kept.find(span.id);
    rows.push_back(found != kept.end() ? found->second : unmentioned(span.id));
  }
  return rows;
}

std::optional<std::string> mostProbable(const llm::DecisionAnswer& answer,
                                        std::string_view excluded) {
  if (answer.type() == llm::DecisionAnswer::Type::noul) return std::nullopt;
  const std::map<std::string, double>* probabilities = answer.probabilities();
  std::optional<std::string> best;
  double bestProbability = 0;
  if (probabilities) {
    // Ascending key order: a later word of equal probability replaces an earlier one.
    for (const auto& [word, probability] : *probabilities) {
      if (word == excluded) continue;
      if (!best || probability >= bestProbability) {
        best = word;
        bestProbability = probability;
      }
    }
  }
  if (best) return best;
  if (answer.type() == llm::DecisionAnswer::Type::choice) return answer.choice();
  return std::nullopt;
}

std::vector<FlowIntentRow> decodeDecision(const llm::DecisionResponse& decision,
                                          const std::vector<RequirementSpan>& spans,
                                          const std::vector<ByteRange>& lines) {
  std::vector<FlowIntentRow> rows;
  for (const RequirementSpan& span : spans) {
    rows.push_back([&]() -> FlowIntentRow {
      auto verdictAnswer = decision.answers.find(verdictKey(span.id));
      if (verdictAnswer == decision.answers.end() ||
          verdictAnswer->second.type() != llm::DecisionAnswer::Type::choice) {
        return unmentioned(span.id);
      }
      std::optional<FlowIntentVerdict> verdict =
          enumFromText<FlowIntentVerdict>(verdictAnswer->second.choice().value_or(""));
      if (!verdict || *verdict == FlowIntentVerdict::notMentioned) return unmentioned(span.id);
      auto claimAnswer = decision.answers.find(claimKey(span.id));
      if (claimAnswer == decision.answers.end()) return unmentioned(span.id);
      std::optional<std::string> option = mostProbable(claimAnswer->second, noneOption);
      if (!option || *option == noneOption) return unmentioned(span.id);
      std::optional<int64_t> number = wholeNumber(*option);
      if (!number || *number < 1 || *number > static_cast<int64_t>(lines.size())) {
        return unmentioned(span.id);
      }
      const ByteRange& line = lines[static_cast<size_t>(*number - 1)];
      if (line.length < 1) return unmentioned(span.id);
      return {span.id, *verdict, line.offset, line.length};
    }());
  }
  return rows;
}

}  // namespace FlowIntentValidator

namespace FlowIntent {

std::string encodeSpans(const std::vector<RequirementSpan>& spans) {
  std::string out;
  json::Writer w(out, json::WriteOptions::compact());
  w.beginArray();
  for (const RequirementSpan& span : spans) writeSpan(w, span);
  w.endArray();
  return out;
}

std::string encodeRows(const std::vector<FlowIntentRow>& rows) {
  std::string out;
  json::Writer w(out, json::WriteOptions::compact());
  w.beginArray();
  for (const FlowIntentRow& row : rows) writeRow(w, row);
  w.endArray();
  return out;
}

std::vector<RequirementSpan> decodeSpans(std::string_view text) {
  return readStoredArray<RequirementSpan>(
      text, [](const json::Value& element) -> std::optional<RequirementSpan> {
        std::optional<int64_t> id = integerMember(element, "id");
        std::optional<int64_t> offset = integerMember(element, "offset");
        std::optional<int64_t> length = integerMember(element, "length");
        if (!id || !offset || !length) return std::nullopt;
        return RequirementSpan{*id, *offset, *length};
      });
}

std::vector<FlowIntentRow> decodeRows(std::string_view text) {
  return readStoredArray<FlowIntentRow>(
      text, [](const json::Value& element) -> std::optional<FlowIntentRow> {
        std::optional<int64_t> span = integerMember(element, "span_id");
        const json::Value* verdictText = nonNullMember(element, "verdict");
        if (!span || !verdictText || !verdictText->isString()) return std::nullopt;
        std::optional<FlowIntentVerdict> verdict =
            enumFromText<FlowIntentVerdict>(verdictText->asString());
        if (!verdict) return std::nullopt;
        FlowIntentRow row{*span, *verdict};
        for (auto [key, field] : {std::pair{"claim_offset", &row.claimOffset},
                                  std::pair{"claim_length", &row.claimLength}}) {
          const json::Value* member = nonNullMember(element, key);
          if (!member) continue;
          if (member->type() != json::Type::integer) return std::nullopt;
          *field = member->asInteger();
        }
        return row;
      });
}

std::optional<std::string> redoText(const std::vector<RequirementSpan>& spans,
                                    const std::vector<int64_t>& ids, std::string_view request) {
  std::map<int64_t, const RequirementSpan*> byID;
  for (const RequirementSpan& span : spans) byID.emplace(span.id, &span);
  std::vector<std::string> texts;
  for (int64_t id : ids) {
    auto found = byID.find(id);
    if (found == byID.end()) continue;
    std::optional<std::string> text = found->second->text(request);
    if (!text) continue;
    std::string trimmed = platform::trimmed(*text, platform::TrimSet::whitespacesAndNewlines);
    if (!trimmed.empty()) texts.push_back("- " + trimmed);
  }
  if (texts.empty()) return std::nullopt;
  return "Redo:\n" + platform::join(texts, "\n");
}

}  // namespace FlowIntent

}  // namespace tavrel::flow
