// The digest job's steps, in order; see the header for which failures end the job.
#include "memory/digest/session_digester.h"

#include <algorithm>
#include <set>

#include "llm/chat.h"
#include "memory/digest/citation_scrubber.h"
#include "memory/digest/digest_followups.h"
#include "memory/digest/fact_writer.h"
#include "memory/digest/output_schemas.h"
#include "memory/digest/text_lines.h"
#include "memory/memory_errors.h"
#include "memory/work/work_context_writer.h"
#include "platform/log.h"
#include "platform/text.h"
#include "store/memory/followups.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"
#include "store/work/list_latency.h"
#include "store/work/work_items.h"

namespace tavrel::memory {
namespace {

const platform::Logger& digestLog() {
  static const platform::Logger log("memory");
  return log;
}

int64_t nonEmptyLines(std::string_view text) {
  return static_cast<int64_t>(lineBreakPieces(text).size());
}

std::string errorText(const std::exception& error) {
  if (const auto* e = dynamic_cast<const tavrel::Error*>(&error)) return e->description();
  return error.what();
}

}  // namespace

SessionDigester::Input SessionDigester::input(const std::vector<store::SnapshotRecord>& snapshots,
                                              int64_t limit, const PeriodCalendar& periods,
                                              const ChromeHashes& chrome,
                                              const MemoryConfig& config) {
  std::set<std::string> seen;
  std::vector<std::string> parts;
  int64_t used = 0;
  int64_t stripped = 0;
  bool cut = false;
  for (const store::SnapshotRecord& snapshot : snapshots) {
    if (!snapshot.id) continue;
    const std::string clean = ChromeDetector::strip(
        snapshot.text, chrome, config.chromeMinLineChars, config.chromeMaxLineChars);
    stripped += nonEmptyLines(snapshot.text) - nonEmptyLines(clean);
    std::string body = platform::trimmed(clean, platform::TrimSet::whitespacesAndNewlines);
    if (body.empty()) continue;
    if (!seen.insert(snapshot.textHash).second) continue;
    std::string header = "[snap:" + std::to_string(*snapshot.id) + " " +
                         periods.string(snapshot.capturedAt, "HH:mm:ss") + "]";
    if (snapshot.truncated) header += " [snapshot text was truncated at capture]";
    const int64_t headerChars = static_cast<int64_t>(platform::graphemeCount(header));
    const int64_t remaining = limit - used;
    if (headerChars + 16 >= remaining) {
      cut = true;
      break;
    }
    const int64_t room = remaining - headerChars - 1;
    bool shortened = false;
    if (static_cast<int64_t>(platform::graphemeCount(body)) > room) {
      body = std::string(platform::graphemePrefix(body, static_cast<size_t>(room)));
      shortened = true;
    }
    std::string part = header + "\n" + body;
    used += static_cast<int64_t>(platform::graphemeCount(part)) + 1;
    parts.push_back(std::move(part));
    if (shortened) {
      cut = true;
      break;
    }
  }
  std::string text = platform::join(parts, "\n\n");
  if (cut) text += "\n\n[truncated]";
  return {std::move(text), std::max<int64_t>(0, stripped)};
}

std::string SessionDigester::userTurn(int64_t sessionID,
                                      const std::vector<store::SnapshotRecord>& snapshots,
                                      const std::string& text) {
  const store::SnapshotRecord* last = snapshots.empty() ? nullptr : &snapshots.back();
  auto field = [](const std::optional<std::string>& value) { return value.value_or(""); };
  const std::string material = "window: " + (last ? field(last->windowTitle) : "") +
                               "\nurl: " + (last ? field(last->url) : "") +
                               " \u00b7 domain: " + (last ? field(last->domain) : "") + "\n\n" +
                               text;
  return llm::DataFrame::userTurn(
      material, "Return the digest for session " + std::to_string(sessionID) + " as JSON.");
}

SessionDigester::Outcome SessionDigester::digest(int64_t sessionID, int64_t now,
                                                 std::stop_token stop) {
  // 1-2. The session and its snapshots.
  std::optional<store::SessionRecord> session = store::session(store_, sessionID);
  if (!session) throw MemoryError::missingTarget("session " + std::to_string(sessionID));
  const std::vector<store::SnapshotRecord> snapshots = store::snapshotsInSession(store_, sessionID);
  Outcome outcome;
  if (snapshots.empty()) {
    store::setSessionDigest(store_, sessionID, std::nullopt, store::DigestState::skipped);
    outcome.skipped = true;
    return outcome;
  }

  // 3-5. Chrome and the session text.
  const ChromeHashes chrome =
      chromeCache_.hashes(session->appBundleID, now, store_, ChromeSettings::from(config_));
  const Input in = input(snapshots, config_.digestMaxInputChars, periods_, chrome, config_);
  outcome.chromeLinesStripped = in.chromeLinesStripped;
  if (platform::trimmed(in.text, platform::TrimSet::whitespacesAndNewlines).empty()) {
    store::setSessionDigest(store_, sessionID, std::nullopt, store::DigestState::skipped);
    digestLog().info("digest session=" + std::to_string(sessionID) + ": only boilerplate, skipped");
    outcome.skipped = true;
    return outcome;
  }

  // 6-10. Ask for the digest.
  const std::string format = "yyyy-MM-dd HH:mm:ss";
  const std::string system =
      prompts_.render("session_digest", std::nullopt,
                      {{"session_id", std::to_string(sessionID)},
                       {"app", session->appBundleID},
                       {"started_at", periods_.string(session->startedAt, format)},
                       {"ended_at", periods_.string(session->endedAt.value_or(now), format)}});
  const std::vector<llm::ChatMessage> messages{
      llm::ChatMessage::system(system),
      llm::ChatMessage::user(userTurn(sessionID, snapshots, in.text))};
  const llm::ChatResponse reply =
      client_.complete(llm::ModelRole::sessionDigest, messages,
                       config_.generation(Schemas::sessionDigest(), "session_digest"), stop);
  SessionDigest digest = SessionDigest::fromReply(reply.text, reply.finish);

  // 11-14. Check, cut, scrub and store it.
  if (platform::trimmed(digest.summary, platform::TrimSet::whitespacesAndNewlines).empty()) {
    throw MemoryError::badDigest("empty summary for session " + std::to_string(sessionID));
  }
  if (digest.entities.size() > kMaxEntities) digest.entities.resize(kMaxEntities);
  if (digest.relations.size() > kMaxRelations) digest.relations.resize(kMaxRelations);
  CitationScrubber::Allowed allowed{{CitationScrubber::Marker::snapshot, {}},
                                    {CitationScrubber::Marker::session, {sessionID}},
                                    {CitationScrubber::Marker::chronicle, {}}};
  for (const store::SnapshotRecord& s : snapshots) {
    if (s.id) allowed[CitationScrubber::Marker::snapshot].insert(*s.id);
  }
  CitationScrubber::Result scrubbed = CitationScrubber::scrub(digest.summary, allowed);
  digest.summary = std::move(scrubbed.text);
  outcome.citationsStripped = scrubbed.stripped;
  store::setSessionDigest(store_, sessionID, MemoryJSON::encode(digest), store::DigestState::done);
  outcome.digestWritten = true;

  // 15. Entities.
  EntityResolution resolution;
  try {
    resolution = neighbours_.resolve(digest, sessionID, session->startedAt, snapshots, chrome, now);
  } catch (const std::exception& error) {
    digestLog().error("entity resolution failed for session " + std::to_string(sessionID) + ": " +
                      errorText(error));
    resolution = {};
  }

  // 16. Facts.
  const FactWriter::Outcome facts =
      FactWriter(store_, client_, config_, rules_)
          .write(*session, snapshots, chrome, digest.summary, now, stop);

  // 17-21. Follow-ups.
  std::vector<store::FollowupRecord> candidates =
      facts.unserved
          ? DigestFollowups::followupRecords(digest.followups, snapshots, now)
          : DigestFollowups::enrich(facts.followups, digest.followups, snapshots, store_, now);
  DigestFollowups::Admitted admitted =
      DigestFollowups::admit(candidates, *session, snapshots, rules_);
  std::map<int64_t, int64_t> capturedAt;
  for (const store::SnapshotRecord& s : snapshots) {
    if (s.id) capturedAt[*s.id] = s.capturedAt;
  }
  std::vector<store::FollowupRecord> records =
      DigestFollowups::withDeadlines(std::move(admitted.records), rules_, capturedAt);
  records = DigestFollowups::withCounterparts(std::move(records), digest.followups,
                                              resolution.entityIDsByKey);
  records = DigestFollowups::withoutRefused(std::move(records), store_);
  const std::vector<int64_t> ids = store::replaceOpenFollowups(store_, sessionID, records);

  // 22. Promotion.
  int64_t tasks = 0;
  try {
    tasks = neighbours_.promote(records, ids, *session);
  } catch (const std::exception& error) {
    digestLog().error("work promotion failed for session " + std::to_string(sessionID) + ": " +
                      errorText(error));
  }

  // 23. Evidence stamps.
  std::vector<store::WorkEvidenceStamp> stamps;
  for (size_t i = 0; i < std::min(records.size(), ids.size()); ++i) {
    auto captured = capturedAt.find(records[i].snapshotID);
    if (ids[i] <= 0 || captured == capturedAt.end()) continue;
    const std::string key =
        records[i].textKey.empty() ? store::FactKey::make(records[i].text) : records[i].textKey;
    stamps.push_back({"followup:" + key, captured->second});
  }
  if (!stamps.empty()) store::stampWorkEvidence(store_, stamps, now);

  // 24-25. Work context and ranking.
  int64_t context = 0;
  try {
    context = WorkContextWriter(store_).run(snapshots, now).attached;
  } catch (const std::exception& error) {
    digestLog().error("work context failed for session " + std::to_string(sessionID) + ": " +
                      errorText(error));
  }
  try {
    outcome.tasksRanked = store::rankOpenWorkItems(store_, now);
  } catch (const std::exception& error) {
    digestLog().error("work ranking failed for session " + std::to_string(sessionID) + ": " +
                      errorText(error));
  }
  digestLog().info("digest session=" + std::to_string(sessionID) +
                   " ranked=" + std::to_string(outcome.tasksRanked));

  // 26-27. The outcome.
  int64_t dated = 0;
  for (const store::FollowupRecord& r : records) dated += r.dueAt.has_value();
  int64_t refusedTotal = 0;
  std::vector<std::string> refusalItems;
  for (const auto& [reason, count] : admitted.refusals) {  // a map: sorted by wire name
    refusedTotal += count;
    refusalItems.push_back(reason + "=" + std::to_string(count));
  }
  digestLog().info(
      "digest session=" + std::to_string(sessionID) + " followups=" + std::to_string(ids.size()) +
      " tasks=" + std::to_string(tasks) + " dated=" + std::to_string(dated) +
      " refused=" + std::to_string(refusedTotal) + " [" + platform::join(refusalItems, " ") +
      "] context=" + std::to_string(context) + " facts=" + std::to_string(facts.factsWritten) +
      " list_views=" + std::to_string(facts.listViewSnapshots) +
      " delegated=" + std::to_string(facts.delegated) + " model=" + reply.model.id);

  outcome.followupsInserted = static_cast<int64_t>(ids.size());
  outcome.candidateLines = facts.candidateLines;
  outcome.selectChunks = facts.chunks;
  outcome.factsWritten = facts.factsWritten;
  outcome.factsByKind = facts.factsByKind;
  outcome.coldFacts = facts.coldFacts;
  outcome.labelsWritten = facts.labelsWritten;
  outcome.selectUnserved = facts.unserved;
  outcome.listViewSnapshots = facts.listViewSnapshots;
  outcome.delegatedTasks = facts.delegated;
  outcome.entitiesLinked = resolution.linked;
  outcome.entitiesCreated = resolution.created;
  outcome.entitiesAdmitted = resolution.admitted;
  outcome.candidatesHeld = resolution.candidates;
  outcome.admissionsRefused = resolution.refusals;
  outcome.followupsRefused = admitted.refusals;
  outcome.followupsDated = dated;
  outcome.mergeSuggestionsRaised = resolution.suggestions;
  outcome.linksWritten = resolution.links;
  outcome.linksRefused = resolution.linkRefusals;
  if (client_.isBatch(llm::ModelRole::sessionDigest))
    outcome.batchRole = llm::ModelRole::sessionDigest;
  return outcome;
}

}  // namespace tavrel::memory
