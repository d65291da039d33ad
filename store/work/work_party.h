// Party sources of promoted work items: for an item promoted from a follow-up, the follow-up
// with its parties (its owner, the counterpart's name) and the captured window it was read
// from; and the titles of untouched promotions, which follow their follow-up's words until
// the person edits the title.
//
// An item counts as promoted while the link holds: its source is "followup", the follow-up
// its source id names exists, and "followup:" + that follow-up's text key is the item's key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct WorkPartySource {
  int64_t itemID = 0;
  int64_t followupID = 0;
  std::string text{};
  FollowupKind kind = FollowupKind::todo;
  std::optional<std::string> owner{};
  // The follow-up's counterpart's canonical name, else the item's counterpart's.
  std::optional<std::string> counterpart{};
  std::optional<std::string> appBundleID{};
  std::optional<std::string> url{};
  std::optional<std::string> domain{};
  std::optional<SnapshotSource> snapshotSource{};
  std::optional<std::string> windowText{};
  bool operator==(const WorkPartySource&) const = default;
};

struct UntouchedPromotionTitle {
  int64_t itemID = 0;
  std::string title{};
  // The follow-up's text.
  std::string text{};
  bool operator==(const UntouchedPromotionTitle&) const = default;
};

// The party sources of the promoted items among `ids` (400 ids a statement, one read, rows in
// the database's order); rows of an unknown follow-up kind are skipped.
std::vector<WorkPartySource> workPartySources(TavrelStore& store, const std::vector<int64_t>& ids);
// Open promoted items whose title the person never edited, newest first, at most `limit`.
std::vector<UntouchedPromotionTitle> untouchedPromotionTitles(TavrelStore& store, int64_t limit);
// Retitles a promoted item from `from` to `to` while its title is still exactly `from` and
// unedited; no touch, no other column. False when nothing changed (or `to` is empty or equal
// to `from`: no transaction).
bool retitleUntouchedPromotion(TavrelStore& store, int64_t itemID, const std::string& from,
                               const std::string& to);

}  // namespace tavrel::store
