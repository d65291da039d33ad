#include "memory/pipeline/followup_reader.h"

#include <map>
#include <unordered_map>

#include "memory/digest/digest_output.h"
#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

std::string followupMatchText(std::string_view text) {
  return platform::lowercased(platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines));
}

// Names the rows of one session from the counterparts its digest gave its follow-ups.
void nameFromDigest(store::TavrelStore& store, int64_t sessionID,
                    const std::vector<const store::FollowupRow*>& rows,
                    std::unordered_map<int64_t, std::string>& names) {
  std::optional<store::SessionRecord> session = store::session(store, sessionID);
  if (!session || !session->digestJSON) return;
  std::optional<SessionDigest> digest = MemoryJSON::decode<SessionDigest>(session->digestJSON);
  if (!digest) return;
  std::unordered_map<std::string, std::string> byText;
  std::unordered_map<std::string, std::string> byKey;
  for (const DigestFollowup& f : digest->followups) {
    if (!f.counterpart || f.counterpart->empty()) continue;
    byText[followupMatchText(f.text)] = *f.counterpart;
    std::string key = store::FactKey::make(f.text);
    if (!key.empty()) byKey[key] = *f.counterpart;
  }
  if (byText.empty()) return;
  for (const store::FollowupRow* row : rows) {
    if (auto hit = byText.find(followupMatchText(row->text)); hit != byText.end()) {
      names[row->id] = hit->second;
    } else if (auto key = byKey.find(row->textKey); !row->textKey.empty() && key != byKey.end()) {
      names[row->id] = key->second;
    }
  }
}

}  // namespace

std::vector<FollowupView> FollowupReader::list(std::optional<store::FollowupStatus> status,
                                               int64_t limit,
                                               std::optional<store::FollowupCursor> before) const {
  const std::vector<store::FollowupRow> rows = store::followups(*store_, status, limit, before);

  std::unordered_map<int64_t, std::string> names;
  std::map<int64_t, std::vector<const store::FollowupRow*>> bySession;
  for (const store::FollowupRow& row : rows) {
    if (row.counterpartEntityID) {
      if (auto entity = store::entity(*store_, *row.counterpartEntityID)) {
        names[row.id] = entity->canonicalName;
        continue;
      }
    }
    if (row.sessionID) bySession[*row.sessionID].push_back(&row);
  }
  for (const auto& [sessionID, group] : bySession) nameFromDigest(*store_, sessionID, group, names);

  std::vector<FollowupView> views;
  views.reserve(rows.size());
  for (const store::FollowupRow& row : rows) {
    std::optional<std::string> counterpart;
    if (auto name = names.find(row.id); name != names.end()) counterpart = name->second;
    views.push_back(FollowupView{.id = row.id,
                                 .kind = row.kind,
                                 .text = row.text,
                                 .owner = row.owner,
                                 .counterpart = std::move(counterpart),
                                 .dueHint = row.dueHint,
                                 .dueAt = row.dueAt,
                                 .duePrecision = row.duePrecision,
                                 .status = row.status,
                                 .snapshotID = row.snapshotID,
                                 .sessionID = row.sessionID,
                                 .createdAt = row.createdAt,
                                 .updatedAt = row.updatedAt,
                                 .provenance = row.provenance});
  }
  return views;
}

}  // namespace tavrel::memory
