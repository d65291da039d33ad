// Today's plan refined by a model and checked against the list and the sentence.
#include "memory/work/work_plan_refiner.h"

#include <exception>
#include <set>

#include "llm/chat.h"
#include "llm/structured_decoding.h"
#include "memory/work/said_types.h"
#include "memory/work/work_text.h"
#include "platform/icu_regex.h"
#include "platform/platform_errors.h"
#include "platform/text.h"
#include "privacy/mask_engine.h"
#include "privacy/masker.h"

namespace tavrel::memory::WorkPlanRefiner {

namespace {

using llm::JSONValue;

[[noreturn]] void refinerMismatch(std::vector<std::string> path) {
  throw DecodingError(DecodingError::Kind::typeMismatch, std::move(path), "unexpected type");
}

std::optional<int64_t> refinerWhole(const JSONValue& v) {
  std::optional<double> d = v.doubleValue();
  std::optional<int64_t> n = v.intValue();
  if (!d || !n || static_cast<double>(*n) != *d) return std::nullopt;
  return n;
}

bool refinerPlaceholder(const std::string& text) {
  static const auto placeholder = platform::Regex::compile(R"(\[[A-Z_]{3,}\])");
  try {
    return placeholder->search(std::string_view(text));
  } catch (const platform::RegexError&) {
    return true;
  }
}

}  // namespace

const JSONValue& schema() {
  static const JSONValue value = [] {
    JSONValue entry = JSONValue::object(
        {{"type", "object"},
         {"properties",
          JSONValue::object(
              {{"id",
                JSONValue::object(
                    {{"type", JSONValue(JSONValue::Array{"integer", "null"})},
                     {"description", "A task's id, exactly as listed. Null for an added task."}})},
               {"add",
                JSONValue::object({{"type", JSONValue(JSONValue::Array{"string", "null"})},
                                   {"description",
                                    "Words copied from the person's sentence naming a task "
                                    "that is not on the list. Null for a listed task."}})}})},
         {"required", JSONValue(JSONValue::Array{"id", "add"})},
         {"additionalProperties", false}});
    return JSONValue::object(
        {{"type", "object"},
         {"properties",
          JSONValue::object(
              {{"order",
                JSONValue::object({{"type", "array"},
                                   {"description",
                                    "Today, in order; the first is started now. Each entry "
                                    "is a task on the list by its id, or a task the person "
                                    "named that is not on the list, in their words."},
                                   {"items", entry}})},
               {"deferred",
                JSONValue::object(
                    {{"type", "array"},
                     {"description", "Ids of listed tasks the person said are not for today."},
                     {"items", JSONValue::object({{"type", "integer"}})}})}})},
         {"required", JSONValue(JSONValue::Array{"order", "deferred"})},
         {"additionalProperties", false}});
  }();
  return value;
}

Output decode(const JSONValue& value) {
  if (!value.objectValue()) refinerMismatch({});
  const JSONValue* order = value["order"];
  const JSONValue* deferred = value["deferred"];
  if (!order || !deferred) throw DecodingError(DecodingError::Kind::keyNotFound, {}, "missing");
  if (!order->arrayValue()) refinerMismatch({"order"});
  if (!deferred->arrayValue()) refinerMismatch({"deferred"});
  Output out;
  for (const JSONValue& e : *order->arrayValue()) {
    if (!e.objectValue()) refinerMismatch({"order"});
    Output::Entry entry;
    if (const JSONValue* id = e["id"]; id && !id->isNull()) {
      entry.id = refinerWhole(*id);
      if (!entry.id) refinerMismatch({"order", "id"});
    }
    if (const JSONValue* add = e["add"]; add && !add->isNull()) {
      if (!add->stringValue()) refinerMismatch({"order", "add"});
      entry.add = *add->stringValue();
    }
    out.order.push_back(std::move(entry));
  }
  for (const JSONValue& d : *deferred->arrayValue()) {
    auto id = refinerWhole(d);
    if (!id) refinerMismatch({"deferred"});
    out.deferred.push_back(*id);
  }
  return out;
}

std::map<std::string, std::string> variables(const WorkPlan::Day& day) {
  return {{"today", day.today}, {"part", std::string(enumText(day.part))}};
}

std::string material(const std::vector<WorkPlan::Item>& items, const WorkPlan::Plan& rules,
                     const WorkPlan::Day& day) {
  std::vector<std::string> lines = {"## The list, in Tavrel's order", ""};
  std::vector<WorkPlan::Item> ranked = WorkPlan::rank(items, day);
  for (size_t i = 0; i < ranked.size() && i < 40; ++i) {
    const WorkPlan::Item& item = ranked[i];
    std::string line = "id " + std::to_string(item.id) + " · " + item.title;
    if (item.state == store::WorkState::doing) line += " · already started";
    if (item.dueAt) line += *item.dueAt <= day.endOfDay ? " · due today" : " · due later";
    if (item.scheduledFor && *item.scheduledFor == day.today) line += " · put on today";
    if (item.partOfDay && *item.partOfDay != store::WorkPartOfDay::any) {
      line += " · usually " + std::string(enumText(*item.partOfDay)) + "s";
    }
    lines.push_back(std::move(line));
  }
  lines.emplace_back();
  lines.push_back("## The plan Tavrel's rules made from the sentence");
  lines.emplace_back();
  for (const store::WorkPlanEntry& e : rules.order) {
    if (const auto* item = std::get_if<store::WorkPlanEntry::Item>(&e.value)) {
      std::string title;
      for (const WorkPlan::Item& i : items) {
        if (i.id == item->id) {
          title = i.title;
          break;
        }
      }
      lines.push_back("id " + std::to_string(item->id) + " · " + title);
    } else {
      lines.push_back("new · " + std::get<store::WorkPlanEntry::Added>(e.value).title);
    }
  }
  if (!rules.deferred.empty()) {
    std::vector<std::string> ids;
    for (int64_t id : rules.deferred) ids.push_back(std::to_string(id));
    lines.push_back("not today: " + platform::join(ids, ", "));
  }
  return platform::join(lines, "\n");
}

std::string normalise(std::string_view text) {
  std::string lower = platform::lowercased(text);
  std::vector<std::string> pieces;
  std::string piece;
  auto flush = [&] {
    std::string t = WorkText::punctuationTrimmed(piece);
    if (!t.empty()) pieces.push_back(std::move(t));
    piece.clear();
  };
  size_t offset = 0;
  while (offset < lower.size()) {
    size_t start = offset;
    char32_t c = platform::nextCodePoint(lower, offset);
    if (platform::isWhiteSpace(c)) {
      flush();
    } else {
      piece.append(lower, start, offset - start);
    }
  }
  flush();
  return platform::join(pieces, " ");
}

std::optional<WorkPlan::Plan> accept(const Output& output, const std::vector<WorkPlan::Item>& items,
                                     std::string_view sentence) {
  std::set<int64_t> listed;
  for (const WorkPlan::Item& i : items) listed.insert(i.id);
  std::string said = normalise(sentence);
  WorkPlan::Plan plan;
  std::set<int64_t> taken;
  std::set<std::string> addedForms;
  for (const Output::Entry& e : output.order) {
    std::optional<int64_t> id = e.id;
    if (e.add) {
      std::string text = platform::trimmed(*e.add, platform::TrimSet::whitespacesAndNewlines);
      if (!id) {
        std::string form = normalise(text);
        if (text.empty() || platform::graphemeCount(text) > 140 ||
            said.find(form) == std::string::npos || addedForms.count(form) ||
            refinerPlaceholder(text)) {
          return std::nullopt;
        }
        addedForms.insert(form);
        plan.order.push_back(store::WorkPlanEntry::added(WorkSay::upperFirst(text)));
        continue;
      }
      if (!text.empty()) return std::nullopt;
    }
    if (!id) return std::nullopt;
    if (!listed.count(*id) || taken.count(*id)) return std::nullopt;
    taken.insert(*id);
    plan.order.push_back(store::WorkPlanEntry::item(*id));
  }
  if (plan.order.empty() || plan.order.size() > 12) return std::nullopt;
  std::set<int64_t> deferred;
  for (int64_t id : output.deferred) {
    if (!listed.count(id) || taken.count(id) || deferred.count(id)) return std::nullopt;
    deferred.insert(id);
    plan.deferred.push_back(id);
  }
  plan.fromSentence = true;
  return plan;
}

std::optional<WorkPlan::Plan> refine(const LLMClient& client, const llm::PromptTemplate& prompt,
                                     const std::vector<WorkPlan::Item>& items,
                                     std::string_view sentence, const WorkPlan::Day& day,
                                     const WorkPlan::Plan& rules) {
  std::string trimmed = platform::trimmed(sentence, platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  if (items.empty() && rules.order.empty()) return std::nullopt;
  // The titles and the sentence are free text: the model sees them masked.
  privacy::Masker masker({}, true, privacy::MaskDefaults::maskEmail());
  std::vector<WorkPlan::Item> masked = items;
  for (WorkPlan::Item& i : masked) i.title = masker.mask(i.title).text;
  WorkPlan::Plan maskedRules = rules;
  for (store::WorkPlanEntry& e : maskedRules.order) {
    if (auto* added = std::get_if<store::WorkPlanEntry::Added>(&e.value)) {
      added->title = masker.mask(added->title).text;
    }
  }
  std::string said = masker.mask(trimmed).text;
  std::string ask = "The person was asked what they want to focus on today, and wrote:\n\n" + said +
                    "\n\nReturn today's plan as JSON.";
  std::vector<llm::ChatMessage> messages = {
      llm::ChatMessage::system(prompt.render(variables(day))),
      llm::ChatMessage::user(llm::DataFrame::userTurn(material(masked, maskedRules, day), ask))};
  llm::GenerationOptions options;
  options.jsonSchema = schema();
  options.schemaName = "work_plan";
  try {
    llm::ChatResponse reply = client.complete(role, messages, options);
    Output output =
        llm::StructuredDecoding::decode<Output>("a plan", reply.text, reply.finish, decode);
    return accept(output, items, said);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tavrel::memory::WorkPlanRefiner
