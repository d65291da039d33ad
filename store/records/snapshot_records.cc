#include "store/records/snapshot_records.h"

#include <algorithm>

#include "platform/record_coding.h"
#include "platform/sha.h"
#include "platform/text.h"

namespace tavrel::store {

std::string TextHash::sha256(std::string_view text) { return platform::sha256Hex(text); }

std::optional<std::string> MaskedKindsCodec::encode(const std::vector<std::string>& kinds) {
  // Sort by the NFC form, stably, so that of equivalent texts the first given is kept.
  std::vector<std::pair<std::string, const std::string*>> keyed;
  keyed.reserve(kinds.size());
  for (const std::string& kind : kinds) keyed.emplace_back(platform::nfc(kind), &kind);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Array array;
  const std::string* previous = nullptr;
  for (const auto& [composed, original] : keyed) {
    if (previous != nullptr && *previous == composed) continue;
    previous = &composed;
    array.emplace_back(*original);
  }
  if (array.empty()) return std::nullopt;
  return json::write(json::Value(std::move(array)), json::WriteOptions::compact());
}

std::vector<std::string> MaskedKindsCodec::decode(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  std::optional<json::Value> value = json::tryParse(*text);
  if (!value || !value->isArray()) return {};
  std::vector<std::string> kinds;
  for (const json::Value& element : value->asArray()) {
    if (!element.isString()) return {};
    kinds.push_back(element.asString());
  }
  return kinds;
}

SnapshotRecord SnapshotRecord::make(Init init) {
  SnapshotRecord r;
  r.id = init.id;
  r.sessionID = init.sessionID;
  r.capturedAt = init.capturedAt;
  r.lastSeenAt = init.lastSeenAt.value_or(init.capturedAt);
  r.durationMs = init.durationMs ? *init.durationMs : r.lastSeenAt - r.capturedAt;
  r.appBundleID = std::move(init.appBundleID);
  r.appName = std::move(init.appName);
  r.windowTitle = std::move(init.windowTitle);
  r.url = std::move(init.url);
  r.documentPath = std::move(init.documentPath);
  r.domain = std::move(init.domain);
  r.textHash = init.textHash ? std::move(*init.textHash) : TextHash::sha256(init.text);
  r.text = std::move(init.text);
  r.focusedRole = std::move(init.focusedRole);
  r.focusedLabel = std::move(init.focusedLabel);
  r.focusedValue = std::move(init.focusedValue);
  r.focusedPath = std::move(init.focusedPath);
  r.selectedText = std::move(init.selectedText);
  r.maskedKinds = std::move(init.maskedKinds);
  r.source = init.source;
  r.revision = init.revision;
  r.truncated = init.truncated;
  r.editedAt = init.editedAt;
  return r;
}

TAVREL_DEFINE_STORED_RECORD(SnapshotRecord)
TAVREL_DEFINE_STORED_RECORD(SessionRecord)

}  // namespace tavrel::store
