#include "store/records/call_records.h"

#include <utility>

#include "platform/record_coding.h"
#include "platform/text.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(CallRecord)
TAVREL_DEFINE_STORED_RECORD(CallSpeakerRecord)
TAVREL_DEFINE_STORED_RECORD(CallSegmentRecord)

namespace {

template <class E>
E readOr(std::string_view text, E fallback) {
  return enumFromText<E>(text).value_or(fallback);
}

}  // namespace

std::optional<std::string> storedMaskedKinds(const std::set<std::string>& kinds) {
  if (kinds.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& kind : kinds) {  // std::set<std::string> orders by bytes
    if (!joined.empty()) joined += ',';
    joined += kind;
  }
  return joined;
}

CallRecord CallRecord::make(const Init& init) {
  CallRecord r;
  r.id = init.id;
  r.sessionID = init.sessionID;
  r.startedAt = init.startedAt;
  r.endedAt = init.endedAt;
  r.venue = std::string(enumText(init.venue));
  r.appBundleID = init.appBundleID;
  r.title = init.title;
  r.url = init.url;
  r.calendarEventID = init.calendarEventID;
  r.state = std::string(enumText(init.state));
  r.tracks = std::string(enumText(init.tracks));
  r.speakerCount = init.speakerCount;
  r.durationMs = init.durationMs;
  r.audioSeconds = init.audioSeconds;
  r.lostSeconds = init.lostSeconds;
  r.summaryMd = init.summaryMd;
  r.decisionsJSON = init.decisionsJSON;
  r.notesState = std::string(enumText(init.notesState));
  r.maskedKinds = storedMaskedKinds(init.maskedKinds);
  r.error = init.error;
  r.createdAt = init.createdAt;
  r.updatedAt = init.updatedAt;
  return r;
}

CallVenue CallRecord::callVenue() const { return readOr(venue, CallVenue::other); }
CallState CallRecord::callState() const { return readOr(state, CallState::failed); }
CallTracks CallRecord::callTracks() const { return readOr(tracks, CallTracks::both); }
DigestState CallRecord::notes() const { return readOr(notesState, DigestState::pending); }

CallSpeakerRecord CallSpeakerRecord::make(std::optional<int64_t> id, int64_t callID,
                                          std::string displayName, std::optional<int64_t> entityID,
                                          SpeakerTrack track, std::optional<std::string> clusterKey,
                                          Provenance attribution, int64_t spokeMs,
                                          std::optional<int64_t> firstHeardAt,
                                          std::optional<int64_t> lastHeardAt) {
  CallSpeakerRecord r;
  r.id = id;
  r.callID = callID;
  r.displayName = std::move(displayName);
  r.entityID = entityID;
  r.track = std::string(enumText(track));
  r.clusterKey = std::move(clusterKey);
  r.attribution = std::string(enumText(attribution));
  r.spokeMs = spokeMs;
  r.firstHeardAt = firstHeardAt;
  r.lastHeardAt = lastHeardAt;
  return r;
}

SpeakerTrack CallSpeakerRecord::speakerTrack() const {
  return track == "near" ? SpeakerTrack::near : SpeakerTrack::far;
}
Provenance CallSpeakerRecord::provenance() const {
  return readOr(attribution, Provenance::inferred);
}

std::optional<std::string> CallTurn::slice(std::string_view text, int64_t offset, int64_t length) {
  if (offset < 0 || length < 0) return std::nullopt;
  const auto size = static_cast<int64_t>(text.size());
  if (offset > size || length > size - offset) return std::nullopt;
  std::string_view span = text.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  if (!platform::isWellFormedUTF8(span)) return std::nullopt;
  return std::string(span);
}

}  // namespace tavrel::store
