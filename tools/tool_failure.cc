// Thrown errors to tool failures (see tool_failure.h).
#include "tools/tool_failure.h"

#include <string>

#include "platform/error_case.h"
#include "platform/log.h"
#include "platform/text.h"
#include "tools/tools_errors.h"

namespace tavrel::tools::ToolFailure {
namespace {

const platform::Logger& toolsLog() {
  static const platform::Logger log("tools");
  return log;
}

std::string textAt(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload.find(key);
  return v && v->isString() ? v->asString() : std::string();
}

std::string numberAt(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload.find(key);
  return v && v->type() == json::Type::integer ? std::to_string(v->asInteger()) : "0";
}

// The store's error by its case; none for a case this build does not know.
std::optional<ToolResult> storeFailure(const ErrorCase& error, std::string_view tool) {
  std::string name(tool);
  std::string kind = error.caseName();
  json::Value payload = error.casePayload();
  if (kind == "notFound") {
    return ToolResult::failure(
        ToolErrorCode::notFound,
        name + ": no " + textAt(payload, "table") + " row with id " + numberAt(payload, "id"));
  }
  if (kind == "builtinExclusion") {
    return ToolResult::failure(ToolErrorCode::notPermitted,
                               name + ": exclusion " + numberAt(payload, "id") +
                                   " is built in and cannot be removed; the privacy floor can be "
                                   "extended but not shrunk");
  }
  if (kind == "missingID") {
    return ToolResult::failure(ToolErrorCode::storage, name + ": a " + textAt(payload, "table") +
                                                           " row was passed without an id");
  }
  if (kind == "invalidArgument") {
    return ToolResult::failure(ToolErrorCode::invalidArguments,
                               name + ": " + textAt(payload, "reason"));
  }
  if (kind == "storageUnavailable") {
    toolsLog().debug(name + ": storage unavailable at " + textAt(payload, "path") + " (" +
                     textAt(payload, "reason") + ")");
    return ToolResult::failure(ToolErrorCode::storage, name + ": storage unavailable");
  }
  if (kind == "schemaBehind") {
    const json::Value* pending = payload.find("pending");
    size_t count = pending && pending->isArray() ? pending->asArray().size() : 0;
    return ToolResult::failure(ToolErrorCode::storage,
                               name + ": the database is behind this build (" +
                                   std::to_string(count) +
                                   " migration(s) pending); launch Tavrel.app once");
  }
  return std::nullopt;
}

// The time ledger's error by its case; none for a case this build does not know.
std::optional<ToolResult> timeFailure(const ErrorCase& error, std::string_view tool) {
  std::string name(tool);
  std::string kind = error.caseName();
  if (kind == "invalidRange") {
    json::Value payload = error.casePayload();
    return ToolResult::failure(ToolErrorCode::invalidArguments,
                               name + ": `to` (" + numberAt(payload, "to") +
                                   ") is before `from` (" + numberAt(payload, "from") + ")");
  }
  if (kind == "emptyRuleMatch") {
    return ToolResult::failure(ToolErrorCode::invalidArguments,
                               name + ": a rule matcher with no fields would match everything");
  }
  return std::nullopt;
}

}  // namespace

ToolResult map(const std::exception& error, std::string_view tool) {
  std::string name(tool);
  if (const auto* argument = dynamic_cast<const ToolArgumentError*>(&error)) {
    return ToolResult::failure(ToolErrorCode::invalidArguments, argument->description());
  }
  if (dynamic_cast<const Cancelled*>(&error)) {
    return ToolResult::failure(ToolErrorCode::internalError, name + ": cancelled");
  }
  const auto* ours = dynamic_cast<const Error*>(&error);
  if (!ours) return ToolResult::failure(ToolErrorCode::internalError, name + ": std::exception");
  std::string type = ours->typeName();
  if (const auto* withCase = dynamic_cast<const ErrorCase*>(&error)) {
    std::optional<ToolResult> known;
    if (type == "StoreError") known = storeFailure(*withCase, tool);
    if (type == "TimeError") known = timeFailure(*withCase, tool);
    if (known) return *known;
  }
  return ToolResult::failure(ToolErrorCode::internalError, name + ": " + type);
}

int64_t time(std::string_view text, std::string_view field, TimeBound bound, int64_t now) {
  const std::string trimmed = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  auto fail = [&]() -> int64_t { throw ToolArgumentError(std::string(field), timeReason); };
  if (trimmed.empty()) return fail();
  if (std::optional<int64_t> word = TimeParser::word(trimmed, now, bound, {})) return *word;
  if (std::optional<std::pair<int64_t, int64_t>> span = TimeParser::span(trimmed)) {
    int64_t back = 0;
    int64_t at = 0;
    if (__builtin_mul_overflow(span->first, span->second, &back) ||
        __builtin_sub_overflow(now, back, &at)) {
      return fail();
    }
    return at;
  }
  if (std::optional<TimeParser::CalendarDayComponents> date =
          TimeParser::calendarDayComponents(trimmed)) {
    std::optional<int64_t> at = TimeParser::calendarDay(*date, bound, {});
    return at ? *at : fail();
  }
  std::optional<int64_t> at = TimeParser::iso(trimmed, {});
  return at ? *at : fail();
}

ToolResult mapCurrent(std::string_view tool) {
  try {
    throw;
  } catch (const std::exception& e) {
    return map(e, tool);
  } catch (...) {
    return ToolResult::failure(ToolErrorCode::internalError, std::string(tool) + ": unknown error");
  }
}

}  // namespace tavrel::tools::ToolFailure
