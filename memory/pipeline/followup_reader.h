// Pages through follow-ups for the tools and the flow's context pack, newest first, and names
// the other party of each: the linked entity's name, else the counterpart the session's digest
// gave the same follow-up. Nothing here writes.
//
//   FollowupReader reader(store);
//   auto page = reader.list(FollowupStatus::open, 20);
//   auto next = reader.list(FollowupStatus::open, 20,
//                           store::FollowupCursor{page.back().createdAt, page.back().id});
//
// Store errors propagate; a digest that does not decode only leaves names out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/memory/followups.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

// One follow-up as the tools see it.
struct FollowupView {
  int64_t id = 0;
  store::FollowupKind kind = store::FollowupKind::todo;
  std::string text{};
  std::optional<std::string> owner{};
  std::optional<std::string> counterpart{};  // the other party's name, when found
  std::optional<std::string> dueHint{};
  std::optional<int64_t> dueAt{};
  std::optional<std::string> duePrecision{};
  store::FollowupStatus status = store::FollowupStatus::open;
  int64_t snapshotID = 0;
  std::optional<int64_t> sessionID{};  // none when the snapshot is gone
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  store::Provenance provenance = store::Provenance::inferred;

  bool operator==(const FollowupView&) const = default;
};

class FollowupReader {
 public:
  explicit FollowupReader(store::TavrelStore& store) : store_(&store) {}

  // At most `limit` follow-ups (all statuses when `status` is none), newest first, strictly
  // older than `before` (created earlier, or at the same millisecond with a smaller id).
  std::vector<FollowupView> list(std::optional<store::FollowupStatus> status, int64_t limit,
                                 std::optional<store::FollowupCursor> before = std::nullopt) const;

 private:
  store::TavrelStore* store_;
};

}  // namespace tavrel::memory
