// The command line's output: aligned text tables, label-and-value pages, JSON results on
// standard output, and errors on standard error (as a line of text, or as one pretty JSON
// object {"error": message} under --json).
//
// The results the commands print under --json are described records (platform/record.h)
// whose keys are the printed (snake-case) keys; the JSON printer sorts them. Each command's
// records sit beside the command (cli/work_commands.h, cli/memory_commands.h, ...).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace tavrel::cli {

// A text table. Widths count user-perceived characters; the last cell of a line is never
// padded; an empty table renders nothing, not even its header.
struct Table {
  struct Row {
    std::vector<std::string> cells;
    // Free text shown under the row, each line indented by four blanks, then an empty line.
    std::optional<std::string> detail;
  };
  std::vector<std::string> headers;
  std::vector<Row> rows;

  std::vector<std::string> render() const;
};

// Label-and-value lines: two blanks, the label padded to the longest, two blanks, the value.
std::vector<std::string> renderFields(
    const std::vector<std::pair<std::string, std::string>>& fields);

// A map of counts keyed by data: application names, job kinds, state names, reasons.
using Counts = std::map<std::string, int64_t>;

// A list of records as one JSON array.
template <class R>
json::Value toJSONArray(const std::vector<R>& rows) {
  json::Array elements;
  elements.reserve(rows.size());
  for (const R& row : rows) elements.push_back(row.toJSON());
  return json::Value(std::move(elements));
}

namespace Out {
// Each line and a line feed on standard output.
void lines(const std::vector<std::string>& lines);
// One text and a line feed on standard output, in one write.
void text(const std::string& text);
// The value pretty-printed with sorted keys and "/" unescaped, and a line feed, on standard
// output. Throws json::WriteError (nothing written) for a number that is not finite.
void json(const json::Value& value);
// The message and a line feed on standard error, unbuffered.
void error(const std::string& message);
// {"error": message} pretty-printed, then a line feed, on standard error.
void jsonError(const std::string& message);
}  // namespace Out

}  // namespace tavrel::cli
