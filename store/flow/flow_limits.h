// What every limited read of the flow store shares: a limit is a row count the caller
// chooses, never negative (SQLite would read a negative LIMIT as "no limit" and return the
// whole table to a caller that asked for a page); lists of ids are bound a slice at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrel::store {

// Ids bound in one statement, at most (well under SQLite's parameter limit).
inline constexpr size_t kFlowIDsPerStatement = 500;

// Throws StoreError::invalidArgument("<operation>: the limit is negative") when `limit` < 0.
void requireFlowLimit(int64_t limit, std::string_view operation);

}  // namespace tavrel::store
