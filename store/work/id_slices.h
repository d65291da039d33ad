// Id lists bound in slices: one statement per slice of at most 400 ids, so a list of any
// size stays under SQLite's parameter limit. Callers run all slices inside one transaction.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/database.h"

namespace tavrel::store {

inline constexpr size_t kWorkIDsPerStatement = 400;

// Runs `body(placeholders, arguments)` once per slice of `ids` (row ids or keys), in order,
// with "?, ?, …" for the slice and its values bound in that order. Nothing runs for an
// empty list.
template <class T, class F>
void forEachIDSlice(const std::vector<T>& ids, F&& body) {
  for (size_t start = 0; start < ids.size(); start += kWorkIDsPerStatement) {
    const size_t end = std::min(ids.size(), start + kWorkIDsPerStatement);
    std::string placeholders;
    platform::StatementArguments args;
    for (size_t i = start; i < end; ++i) {
      placeholders += i == start ? "?" : ", ?";
      args.append(ids[i]);
    }
    body(placeholders, args);
  }
}

}  // namespace tavrel::store
