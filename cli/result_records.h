// What the command line's result records share. Each result record is a described record
// (platform/record.h) whose keys are the printed (snake-case) keys; the command line's JSON
// printer sorts them. Optional members are left out when absent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/record.h"

namespace tavrel::cli {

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

}  // namespace tavrel::cli
