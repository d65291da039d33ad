// The status line of a task's card.
#include "memory/work/work_card_status.h"

#include <algorithm>
#include <optional>

namespace tavrel::memory::WorkCardStatus {

Status of(const store::WorkItemRecord& item, bool promised,
          const std::vector<store::WorkCompletionRecord>& completions) {
  using store::WorkState;
  if (item.state != WorkState::queued && item.state != WorkState::doing &&
      item.state != WorkState::waiting) {
    return None{};
  }
  if (item.state == WorkState::waiting) return WaitingOnSomeoneElse{};
  std::optional<int64_t> latest;
  for (const auto& row : completions) {
    if (row.decided == "asked" && !row.outcome) latest = std::max(latest.value_or(row.at), row.at);
  }
  if (!latest) {
    if (promised) return NotConfirmed{item.createdAt};
    return None{};
  }
  return AskedDone{*latest};
}

}  // namespace tavrel::memory::WorkCardStatus
