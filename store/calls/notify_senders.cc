#include "store/calls/notify_senders.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;

NotifySenderRecord notifySenderAsked(TavrelStore& store, const std::string& sender, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    std::optional<NotifySenderRecord> found = platform::fetchRecord<NotifySenderRecord>(
        db, "SELECT * FROM notify_senders WHERE sender = ?", {sender});
    if (found) {
      if (found->allowed) {
        ++found->sentCount;
      } else {
        ++found->blockedCount;
      }
      found->lastSeenAt = at;
      platform::updateRecord(db, *found);
      return *found;
    }
    NotifySenderRecord fresh{.sender = sender,
                             .allowed = true,
                             .firstSeenAt = at,
                             .lastSeenAt = at,
                             .sentCount = 1,
                             .blockedCount = 0};
    platform::insertRecord(db, fresh);
    return fresh;
  });
}

std::vector<NotifySenderRecord> notifySenders(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<NotifySenderRecord>(
        db, "SELECT * FROM notify_senders ORDER BY last_seen_at DESC LIMIT ?", {limit});
  });
}

void setNotifySenderAllowed(TavrelStore& store, const std::string& sender, bool allowed,
                            int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE notify_senders SET allowed = ? WHERE sender = ?",
               {platform::dbValue(allowed), sender});
    if (db.changesCount() > 0) return;
    NotifySenderRecord fresh{
        .sender = sender, .allowed = allowed, .firstSeenAt = at, .lastSeenAt = at};
    platform::insertRecord(db, fresh);
  });
}

void setNotifySenderSound(TavrelStore& store, const std::string& sender,
                          const std::optional<std::string>& sound) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE notify_senders SET sound = ? WHERE sender = ?",
               {platform::dbValue(sound), sender});
  });
}

}  // namespace tavrel::store
