// The capture, exclusion, deletion and identity tools (see control_tools.h).
#include "tools/catalogue/control_tools.h"

#include "platform/enum_texts.h"
#include "platform/text.h"
#include "platform/zone_days.h"
#include "store/capture/capture_state.h"
#include "store/cascades/forgetting.h"
#include "store/entities/identity_facts.h"
#include "store/labels/session_index.h"
#include "store/records/entity_naming.h"
#include "store/records/fact_records.h"
#include "store/store_errors.h"
#include "tools/schema.h"
#include "tools/time_arguments.h"
#include "tools/tool_failure.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {
namespace {

constexpr const char* kPauseDescription =
    "Use when the user wants Tavrel to stop recording for a while \u2014 \"stop capturing\", "
    "\"pause for an hour\", \"I'm doing something private\". Stops capture until the chosen "
    "moment (or until resumed) and returns when it will come back; nothing captured before the "
    "pause is affected, and nothing is recorded while it holds. Requires confirmation: the first "
    "call returns a prompt to show the user, and only a repeat call with confirmed set actually "
    "pauses.";
constexpr const char* kResumeDescription =
    "Use to start capturing again after a pause, including a pause that was set to last until "
    "tomorrow. Clears the pause immediately and returns nothing else; it does not recover "
    "anything that happened while capture was off, because that was never recorded. Requires "
    "confirmation.";
constexpr const char* kAddExclusionDescription =
    "Use when the user wants an app, a website or a kind of window kept out of memory from now "
    "on \u2014 \"never record my banking app\", \"ignore anything with Payroll in the title\". "
    "Adds the rule and returns its id; from then on matching states are dropped before anything "
    "is written, so nothing new lands on disk. Forward-looking only: use delete_memory to remove "
    "what was already captured. Requires confirmation.";
constexpr const char* kRemoveExclusionDescription =
    "Use to undo an exclusion the user added, so that app or site is captured again. Removes "
    "the rule by id \u2014 get ids from list_exclusions \u2014 and takes effect on the next "
    "capture. Built-in exclusions (password managers, banking, auth pages) are the privacy floor "
    "and cannot be removed: the call is refused. Requires confirmation.";
constexpr const char* kListExclusionsDescription =
    "Use before adding or removing an exclusion, and to answer \"what is Tavrel not "
    "recording?\". Returns every rule with its id, kind, pattern and whether it is built in; "
    "built-in rules are the privacy floor and only ones with builtin: false can be removed. "
    "Reads only, so no confirmation is needed.";
constexpr const char* kDeleteDescription =
    "Use when the user wants captured memory gone \u2014 \"delete everything from yesterday\", "
    "\"forget what you saw on that site\". Deletes the snapshots matching every filter given and "
    "marks everything derived from them stale; it is permanent and cannot be undone. At least "
    "one of from, to, app or domain is required, so an empty call cannot wipe the database by "
    "accident. Requires confirmation, and the prompt states how many snapshots the filters "
    "match, so read it back to the user before they approve.";
constexpr const char* kIdentityDescription =
    "Use when the user states something durable about themselves, or corrects something Tavrel "
    "inferred \u2014 \"I'm a founder\", \"I don't work on that project any more\", \"call me "
    "Mira\", \"I prefer short replies\". Stores it as a confirmed, locked fact in the About You "
    "profile, where it outranks everything the weekly identity job infers and can never be "
    "overwritten by it. Only for standing facts the user asserted about themselves in this "
    "conversation: never something you inferred from their screen, never a one-off preference "
    "about the current message, never anyone else. Requires confirmation: the first call "
    "returns a prompt to show the user, and only a repeat call with confirmed set writes the "
    "fact.";

ToolDefinition controlDefinition(std::string name, std::string description, ToolJSON schema,
                                 bool requiresConfirmation = true) {
  ToolDefinition d;
  d.name = std::move(name);
  d.description = std::move(description);
  d.inputSchema = std::move(schema);
  d.kind = ToolKind::control;
  d.requiresConfirmation = requiresConfirmation;
  return d;
}

// The string under `key`, or none when absent or not a string.
std::optional<std::string> textArgument(const ToolJSON& arguments, std::string_view key) {
  const ToolJSON* value = member(arguments, key);
  const std::string* text = value ? stringValue(*value) : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

ToolJSON optionalText(const std::optional<std::string>& text) { return optionalString(text); }

// A tool made of a definition and one function.
class FunctionTool : public MemoryTool {
 public:
  using Body = std::function<ToolResult(const ToolJSON&, const ToolContext&)>;
  FunctionTool(ToolDefinition definition, Body body)
      : definition_(std::move(definition)), body_(std::move(body)) {}
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override {
    return body_(arguments, context);
  }

 private:
  ToolDefinition definition_;
  Body body_;
};

ToolJSON exclusionRow(const ExclusionEntry& entry) {
  return object({{"id", optionalInt(entry.id)},
                 {"kind", entry.kind},
                 {"pattern", entry.pattern},
                 {"builtin", entry.builtin},
                 {"removable", entry.id.has_value() && !entry.builtin}});
}

}  // namespace

// ---- StoreControlSurface -------------------------------------------------------------------

StoreControlSurface::StoreControlSurface(store::TavrelStore& store, std::function<int64_t()> clock)
    : store_(store), clock_(std::move(clock)) {}

void StoreControlSurface::pauseCapture(std::optional<int64_t> until) {
  store::setPausedUntil(store_, until.value_or(-1));
}

void StoreControlSurface::resumeCapture() { store::setPausedUntil(store_, std::nullopt); }

int64_t StoreControlSurface::addExclusion(const std::string& kind, const std::string& pattern) {
  std::optional<store::ExclusionKind> parsed = store::parseExclusionKind(kind);
  if (!parsed) throw store::StoreError::invalidArgument("unknown exclusion kind: " + kind);
  store::ExclusionRecord rule;
  rule.kind = *parsed;
  rule.pattern = pattern;
  rule.addedAt = clock_ ? clock_() : 0;
  return store::addExclusion(store_, rule);
}

void StoreControlSurface::removeExclusion(int64_t id) { store::removeExclusion(store_, id); }

std::vector<ExclusionEntry> StoreControlSurface::listExclusions() {
  std::vector<ExclusionEntry> entries;
  for (const store::ExclusionRecord& rule : store::exclusions(store_)) {
    entries.push_back({rule.id, std::string(enumText(rule.kind)), rule.pattern, rule.builtin});
  }
  return entries;
}

int64_t StoreControlSurface::deleteMemory(std::optional<int64_t> from, std::optional<int64_t> to,
                                          const std::optional<std::string>& app,
                                          const std::optional<std::string>& domain) {
  return store::deleteSnapshots(store_, from, to, app, domain, true).deleted;
}

// ---- Capture and exclusions ----------------------------------------------------------------

std::optional<int64_t> PauseCaptureTool::deadline(std::string_view duration, int64_t now,
                                                  std::string_view timeZone) {
  if (duration == "15m") return now + 900'000;
  if (duration == "1h") return now + 3'600'000;
  if (duration == "tomorrow") {
    platform::ZoneDays days(timeZone);
    std::optional<int64_t> start = days.dayStart(now);
    std::optional<int64_t> next = start ? days.nextDayStart(*start) : std::nullopt;
    return next ? *next : now + 86'400'000;
  }
  if (duration == "indefinite") return std::nullopt;
  throw ToolArgumentError("duration", "must be one of 15m, 1h, tomorrow, indefinite");
}

std::vector<std::shared_ptr<MemoryTool>> controlTools(std::shared_ptr<ControlSurface> control) {
  std::vector<std::shared_ptr<MemoryTool>> tools;
  tools.push_back(std::make_shared<FunctionTool>(
      controlDefinition(
          "pause_capture", kPauseDescription,
          Schema::object(
              {{"duration",
                Schema::string("How long to stay paused: 15m, 1h, tomorrow (until local "
                               "midnight), or indefinite (until the user resumes).",
                               "indefinite",
                               std::vector<std::string>{"15m", "1h", "tomorrow", "indefinite"})}})),
      [control](const ToolJSON& arguments, const ToolContext& context) {
        const std::string duration = textArgument(arguments, "duration").value_or("indefinite");
        const std::optional<int64_t> until = PauseCaptureTool::deadline(duration, context.now, {});
        if (!context.confirmed) {
          return ToolResult::needsConfirmation(
              "Pause capture " +
              (until ? "until " + TimeFormatting::iso(*until, {})
                     : std::string("indefinitely, until you resume it")) +
              "? Nothing on screen will be recorded until then. Memory already stored is "
              "untouched.");
        }
        control->pauseCapture(until);
        return ToolResult::success(
            object({{"paused", true},
                    {"duration", duration},
                    {"until", until ? ToolJSON(TimeFormatting::iso(*until, {})) : ToolJSON()},
                    {"until_ms", optionalInt(until)}}),
            "capture paused (" + duration + ")");
      }));
  tools.push_back(std::make_shared<FunctionTool>(
      controlDefinition("resume_capture", kResumeDescription, Schema::none()),
      [control](const ToolJSON&, const ToolContext& context) {
        if (!context.confirmed) {
          return ToolResult::needsConfirmation(
              "Resume capture now? Tavrel will start recording screen text again.");
        }
        control->resumeCapture();
        return ToolResult::success(object({{"capturing", true}}), "capture resumed");
      }));
  tools.push_back(std::make_shared<FunctionTool>(
      controlDefinition(
          "add_exclusion", kAddExclusionDescription,
          Schema::object(
              {{"kind", Schema::string("What the pattern matches: app (bundle id), domain (host, "
                                       "subdomains included), or title_pattern (substring of the "
                                       "window title).",
                                       std::nullopt,
                                       std::vector<std::string>{"app", "domain", "title_pattern"})},
               {"pattern", Schema::string("The bundle id, domain or title substring to exclude.",
                                          std::nullopt, std::nullopt, 1)}},
              {"kind", "pattern"})),
      [control](const ToolJSON& arguments, const ToolContext& context) {
        std::optional<std::string> kind = textArgument(arguments, "kind");
        std::optional<std::string> pattern = textArgument(arguments, "pattern");
        if (!kind || !pattern) throw ToolArgumentError("pattern", "is required");
        if (*kind != "app" && *kind != "domain" && *kind != "title_pattern") {
          throw ToolArgumentError("kind", "must be one of app, domain, title_pattern");
        }
        if (!context.confirmed) {
          return ToolResult::needsConfirmation(
              "Stop capturing anything matching " + *kind + " '" + *pattern +
              "' from now on? Memory already stored is not deleted \u2014 use delete_memory for "
              "that.");
        }
        const int64_t id = control->addExclusion(*kind, *pattern);
        return ToolResult::success(object({{"id", id}, {"kind", *kind}, {"pattern", *pattern}}),
                                   "exclusion " + std::to_string(id) + " added (" + *kind + ")");
      }));
  tools.push_back(std::make_shared<FunctionTool>(
      controlDefinition(
          "remove_exclusion", kRemoveExclusionDescription,
          Schema::object({{"id", object({{"type", "integer"},
                                         {"description", "Exclusion id, from list_exclusions."},
                                         {"minimum", 1}})}},
                         {"id"})),
      [control](const ToolJSON& arguments, const ToolContext& context) {
        const ToolJSON* value = member(arguments, "id");
        std::optional<int64_t> id = value ? intValue(*value) : std::nullopt;
        if (!id) throw ToolArgumentError("id", "is required");
        const std::vector<ExclusionEntry> entries = control->listExclusions();
        const ExclusionEntry* found = nullptr;
        for (const ExclusionEntry& entry : entries) {
          if (entry.id == id) {
            found = &entry;
            break;
          }
        }
        const std::string number = std::to_string(*id);
        if (!found) {
          return ToolResult::failure(ToolErrorCode::notFound,
                                     "remove_exclusion: no exclusion with id " + number);
        }
        if (found->builtin) {
          return ToolResult::failure(ToolErrorCode::notPermitted,
                                     "remove_exclusion: exclusion " + number +
                                         " is built in and cannot be removed; the privacy floor "
                                         "can be extended but not shrunk");
        }
        if (!context.confirmed) {
          return ToolResult::needsConfirmation("Remove the exclusion on " + found->kind + " '" +
                                               found->pattern +
                                               "'? Tavrel will start capturing it again.");
        }
        control->removeExclusion(*id);
        return ToolResult::success(
            object({{"removed", *id}, {"kind", found->kind}, {"pattern", found->pattern}}),
            "exclusion " + number + " removed");
      }));
  tools.push_back(std::make_shared<FunctionTool>(
      controlDefinition("list_exclusions", kListExclusionsDescription, Schema::none(), false),
      [control](const ToolJSON&, const ToolContext&) {
        const std::vector<ExclusionEntry> entries = control->listExclusions();
        json::Array rows;
        int64_t builtin = 0;
        for (const ExclusionEntry& entry : entries) {
          rows.push_back(exclusionRow(entry));
          if (entry.builtin) ++builtin;
        }
        const int64_t count = static_cast<int64_t>(entries.size());
        return ToolResult::success(
            object({{"count", count}, {"exclusions", std::move(rows)}}),
            std::to_string(count) + " exclusion(s), " + std::to_string(builtin) + " built in");
      }));
  return tools;
}

// ---- delete_memory -------------------------------------------------------------------------

std::string DeleteMemoryTool::describe(std::optional<int64_t> from, std::optional<int64_t> to,
                                       const std::optional<std::string>& app,
                                       const std::optional<std::string>& domain) {
  std::string phrase;
  if (!from && !to) {
    phrase = "captures from all time";
  } else if (!from) {
    phrase = "captures up to " + TimeFormatting::iso(*to, {});
  } else if (!to) {
    phrase = "captures from " + TimeFormatting::iso(*from, {}) + " onwards";
  } else {
    phrase = "captures between " + TimeFormatting::iso(*from, {}) + " and " +
             TimeFormatting::iso(*to, {});
  }
  if (app) phrase += " in app " + *app;
  if (domain) phrase += " on domain " + *domain;
  return phrase;
}

std::shared_ptr<MemoryTool> deleteMemoryTool(store::TavrelStore& store,
                                             std::shared_ptr<ControlSurface> control,
                                             MemoryDeletionCount previewCount) {
  ToolJSON schema = Schema::object(
      {{"from", Schema::string("Delete captures at or after this time. ISO 8601 "
                               "(2026-09-06T09:30:00+02:00, or no offset for local time), a plain "
                               "date (2026-09-06 \u2014 `from` its first moment, `to` its last), "
                               "a span back from now (45m, 12h, 3d, 2w), or today, yesterday or "
                               "now.")},
       {"to", Schema::string("Delete captures at or before this time. Same forms as `from`.")},
       {"app", Schema::string("Restrict to one app bundle id, e.g. com.apple.Safari.")},
       {"domain", Schema::string("Restrict to one domain, e.g. example.com.")}});
  return std::make_shared<FunctionTool>(
      controlDefinition("delete_memory", kDeleteDescription, std::move(schema)),
      [&store, control, previewCount](const ToolJSON& arguments, const ToolContext& context) {
        const std::optional<std::string> fromText = textArgument(arguments, "from");
        const std::optional<std::string> toText = textArgument(arguments, "to");
        const std::optional<std::string> app = textArgument(arguments, "app");
        const std::optional<std::string> domain = textArgument(arguments, "domain");
        std::optional<int64_t> from, to;
        if (fromText) from = ToolFailure::time(*fromText, "from", TimeBound::start, context.now);
        if (toText) to = ToolFailure::time(*toText, "to", TimeBound::end, context.now);
        auto blank = [](const std::optional<std::string>& text) {
          return text &&
                 platform::trimmed(*text, platform::TrimSet::whitespacesAndNewlines).empty();
        };
        if (blank(app)) throw ToolArgumentError("app", "must not be blank");
        if (blank(domain)) throw ToolArgumentError("domain", "must not be blank");
        if (!from && !to && !app && !domain) {
          return ToolResult::failure(
              ToolErrorCode::invalidArguments,
              "delete_memory: needs at least one filter \u2014 from, to, app or domain. Deleting "
              "everything is done in Settings, not through a tool.");
        }
        if (from && to && *to < *from) throw ToolArgumentError("to", "is before `from`");
        if (context.confirmed) {
          const int64_t deleted = control->deleteMemory(from, to, app, domain);
          return ToolResult::success(object({{"deleted", deleted},
                                             {"from_ms", optionalInt(from)},
                                             {"to_ms", optionalInt(to)},
                                             {"app", optionalText(app)},
                                             {"domain", optionalText(domain)}}),
                                     "deleted " + std::to_string(deleted) + " snapshot(s)");
        }
        const int64_t count = previewCount ? previewCount(from, to, app, domain)
                                           : store::countSnapshots(store, from, to, app, domain);
        if (count < 0) {
          return ToolResult::failure(ToolErrorCode::storage,
                                     "delete_memory: snapshot count is unavailable");
        }
        return ToolResult::needsConfirmation(
            "Permanently delete " + std::to_string(count) + " snapshot(s) currently matching " +
            DeleteMemoryTool::describe(from, to, app, domain) +
            "? Summaries and pages built from them are marked stale. This cannot be undone.");
      });
}

// ---- set_identity_fact ---------------------------------------------------------------------

std::shared_ptr<MemoryTool> setIdentityFactTool(store::TavrelStore& store) {
  std::vector<std::string> categories;
  for (store::IdentityCategory c : enumCases<store::IdentityCategory>()) {
    categories.emplace_back(enumText(c));
  }
  ToolJSON schema = Schema::object(
      {{"category",
        Schema::string("Which part of the profile it belongs to.", std::nullopt, categories)},
       {"fact", Schema::string("One durable sentence, in the user's own terms. \"Works as a solo "
                               "founder on Tavrel\", not \"said they were busy today\".",
                               std::nullopt, std::nullopt, 1)}},
      {"category", "fact"});
  return std::make_shared<FunctionTool>(
      controlDefinition("set_identity_fact", kIdentityDescription, std::move(schema)),
      [&store, categories](const ToolJSON& arguments, const ToolContext& context) {
        const std::optional<std::string> categoryText = textArgument(arguments, "category");
        std::optional<store::IdentityCategory> category =
            categoryText ? enumFromText<store::IdentityCategory>(*categoryText) : std::nullopt;
        if (!category) {
          std::string names;
          for (const std::string& name : categories) names += (names.empty() ? "" : ", ") + name;
          throw ToolArgumentError("category", "must be one of " + names);
        }
        const std::optional<std::string> rawFact = textArgument(arguments, "fact");
        if (!rawFact) throw ToolArgumentError("fact", "is required");
        const std::string fact =
            platform::trimmed(*rawFact, platform::TrimSet::whitespacesAndNewlines);
        if (fact.empty()) throw ToolArgumentError("fact", "must not be blank");
        const std::string name(enumText(*category));

        std::optional<store::IdentityFactRecord> existing;
        const std::string key = store::EntityNaming::normalize(fact);
        if (!key.empty()) {
          for (const store::IdentityFactRecord& stored :
               store::identityFacts(store, 0, category, 200)) {
            if (store::EntityNaming::normalize(stored.fact) == key) {
              existing = stored;
              break;
            }
          }
        }
        if (!context.confirmed) {
          if (existing) {
            return ToolResult::needsConfirmation(
                "Replace the " + name + " fact \u201c" + existing->fact + "\u201d with \u201c" +
                fact +
                "\u201d? It will be marked as something you told me, and nothing automatic will "
                "change it.");
          }
          return ToolResult::needsConfirmation(
              "Remember, as something you told me: \u201c" + fact + "\u201d (" + name +
              ")? It will outrank anything Tavrel infers, and you can edit or delete it in About "
              "You.");
        }
        int64_t id = 0;
        if (existing && existing->id) {
          store::lockIdentityFact(store, *existing->id, fact, context.now);
          id = *existing->id;
        } else {
          store::IdentityFactRecord record;
          record.category = *category;
          record.fact = fact;
          record.provenance = store::Provenance::confirmed;
          record.confidence = 1.0;
          record.userLocked = true;
          record.updatedAt = context.now;
          std::optional<int64_t> written = store::upsertIdentityFact(store, record);
          if (!written) {
            return ToolResult::failure(ToolErrorCode::storage,
                                       "set_identity_fact: the profile already holds a locked "
                                       "fact that could not be updated");
          }
          id = *written;
        }
        return ToolResult::success(
            object({{"id", id},
                    {"category", name},
                    {"fact", fact},
                    {"provenance", "confirmed"},
                    {"user_locked", true},
                    {"replaced", existing.has_value()},
                    {"next_step",
                     "Stored as something the user told you. Say it back in their "
                     "words; it now outranks anything inferred from their screen."}}),
            "identity fact stored (" + name + ")");
      });
}

}  // namespace tavrel::tools
