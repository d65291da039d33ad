// Turning what a tool throws into the tool vocabulary.
//
// `ToolFailure::map` gives the failure result a caller sees for any error a tool's
// invocation throws; the registry applies it to every error, and tools let store and
// argument errors pass to it. Errors are told apart by `Error::typeName()` and, for the
// store's and the time ledger's errors, by their case (platform/error_case.h), so this
// library words them without linking either. The messages:
//
//   ToolArgumentError(field, reason)        invalid_arguments  "<field>: <reason>"
//   StoreError notFound(table, id)          not_found          "<tool>: no <table> row with id
//   <id>" StoreError builtinExclusion(id)         not_permitted      "<tool>: exclusion <id> is
//   built in
//                                                              and cannot be removed; ..."
//   StoreError missingID(table)             storage            "<tool>: a <table> row was passed
//                                                              without an id"
//   StoreError invalidArgument(reason)      invalid_arguments  "<tool>: <reason>"
//   StoreError storageUnavailable(path, r)  storage            "<tool>: storage unavailable"
//   StoreError schemaBehind(pending)        storage            "<tool>: the database is behind
//                                                              this build (<n> migration(s)
//                                                              pending); launch Tavrel.app once"
//   TimeError invalidRange(from, to)        invalid_arguments  "<tool>: `to` (<to>) is before
//                                                              `from` (<from>)"
//   TimeError emptyRuleMatch                invalid_arguments  "<tool>: a rule matcher with no
//                                                              fields would match everything"
//   Cancelled                               internal_error     "<tool>: cancelled"
//   anything else                           internal_error     "<tool>: <typeName()>"
//
// A storage failure never shows its path: the path and the reason go only to the debug log
// of the category "tools". The catch-all names the error's type, never its description (which
// may quote captured text), and never a compiler's type name: a standard library exception
// is "std::exception", anything else thrown "unknown error".
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "tools/time_arguments.h"
#include "tools/tool_values.h"

namespace tavrel::tools::ToolFailure {

// The failure result for `error`, thrown by the tool named `tool`. Never throws.
ToolResult map(const std::exception& error, std::string_view tool);
// The same for the exception being handled (call it inside a catch block), whatever its type.
ToolResult mapCurrent(std::string_view tool);

// The reason every unreadable time argument gives.
inline constexpr const char* timeReason =
    "not a time. Accepted: ISO 8601 (2026-09-06T09:30:00+02:00, or no offset for local time), a "
    "plain date (2026-09-06 \u2014 `from` its first moment, `to` its last), a span back from "
    "now (45m, 12h, 3d, 2w), or today, yesterday or now";

// Reads one time argument (tools/time_arguments.h) in the process's current zone: the text
// trimmed of white space and line breaks, then a word, a span back from `now`, a plain date
// (which, once it has the date's shape, is the only form tried), or an ISO form. Throws
// `ToolArgumentError(field, timeReason)` for an empty or unreadable text and for a span that
// reaches beyond the 64-bit range.
int64_t time(std::string_view text, std::string_view field, TimeBound bound, int64_t now);

}  // namespace tavrel::tools::ToolFailure
