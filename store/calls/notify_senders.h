// The senders of notifications ("notify_senders"): every name that asked the app to post a
// notification, whether the user lets it through, its sound, and how many requests were let
// through or refused. A request is counted in the same step that reads whether it is allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/app_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Records one request of `sender` (exact name) at `at` and returns the sender as it now
// stands: a new sender is allowed with one request sent; a known one counts the request as
// sent or blocked by its switch.
NotifySenderRecord notifySenderAsked(TavrelStore& store, const std::string& sender, int64_t at);
// Most recently seen first; 0 gives none, a negative limit every sender.
std::vector<NotifySenderRecord> notifySenders(TavrelStore& store, int64_t limit);
// Switches a sender on or off; a sender never seen is created (counts 0, seen at `at`) so
// that the choice holds from its first request. A known sender's times stay.
void setNotifySenderAllowed(TavrelStore& store, const std::string& sender, bool allowed,
                            int64_t at);
// Sets or clears the sender's sound; an unknown sender changes nothing.
void setNotifySenderSound(TavrelStore& store, const std::string& sender,
                          const std::optional<std::string>& sound);

}  // namespace tavrel::store
