// What every limited read of the flow store shares: a limit is a row count the caller
// chooses, never negative (SQLite would read a negative LIMIT as "no limit" and return the
// whole table to a caller that asked for a page).
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel::store {

// Throws StoreError::invalidArgument("<operation>: the limit is negative") when `limit` < 0.
void requireFlowLimit(int64_t limit, std::string_view operation);

}  // namespace tavrel::store
