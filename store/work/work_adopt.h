// Adopting outside work items: an outside source (a list app, a mail account) takes over a
// work item by giving it its own key and external id, so that later reads from that source
// find the item instead of adding a second one; and the account a task came from is kept
// beside it (`work_items.origin_account`). The title key of screen lists is
// store/records/work_identity.h's `screenKey`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/tavrel_store.h"

namespace tavrel::store {

// Gives item `id` the primary key `key` and the external id, in one write. False, nothing
// changed, when any item (this one included) already has `key` or no item has the id. Extra
// keys are not consulted.
bool adoptWorkItem(TavrelStore& store, int64_t id, const std::string& key,
                   const std::string& externalID, int64_t at);
// Stores the account (trimmed of white space and line breaks) on the item of that primary
// key; an account that trims to nothing writes nothing.
void setOriginAccount(TavrelStore& store, const std::string& key, const std::string& accountID);
// The account of the item of that primary key; none when missing or empty.
std::optional<std::string> originAccount(TavrelStore& store, const std::string& key);

}  // namespace tavrel::store
