// The live read's steps, in order: eligibility, new lines, the decision under its deadline,
// then what a usable answer writes.
#include "memory/digest/live_read.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "memory/digest/digest_followups.h"
#include "memory/digest/digest_output.h"
#include "memory/digest/fact_writer.h"
#include "memory/digest/memory_select.h"
#include "memory/digest/session_baseline.h"
#include "platform/log.h"
#include "platform/platform_errors.h"
#include "platform/text.h"
#include "store/labels/decision_labels.h"
#include "store/labels/label_statistics.h"
#include "store/labels/session_index.h"
#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/memory_select_decisions.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"
#include "store/work/list_latency.h"
#include "store/work/work_items.h"

namespace tavrel::memory {
namespace {

using store::FactKind;

const platform::Logger& liveLog() {
  static const platform::Logger log("memory");
  return log;
}

// The first answer of a decision and its deadline: settled once, by whichever comes first.
class FirstAnswer {
 public:
  void settle(std::optional<llm::DecisionResponse> answer) {
    std::lock_guard lock(mutex_);
    if (settled_) return;
    settled_ = true;
    promise_.set_value(std::move(answer));
  }
  std::future<std::optional<llm::DecisionResponse>> future() { return promise_.get_future(); }

 private:
  std::mutex mutex_;
  bool settled_ = false;
  std::promise<std::optional<llm::DecisionResponse>> promise_;
};

LiveReadReport emptyReport(int64_t sessionID, LiveReadReport::Outcome outcome) {
  LiveReadReport r;
  r.sessionID = sessionID;
  r.outcome = outcome;
  return r;
}

std::string workKey(const store::FollowupRecord& r) {
  return "followup:" + (r.textKey.empty() ? store::FactKey::make(r.text) : r.textKey);
}

}  // namespace

std::optional<llm::DecisionResponse> LiveRead::decide(const llm::DecisionRequest& request,
                                                      const LLMClient& client, int64_t deadlineMs) {
  auto first = std::make_shared<FirstAnswer>();
  auto future = first->future();
  // The call runs on its own thread; the deadline is the wait below. A call still running
  // at the deadline is asked to stop, and the thread is joined before returning, so it never
  // outlives the client it calls.
  std::jthread call([first, &request, &client](std::stop_token token) {
    std::optional<llm::DecisionResponse> answer;
    if (!token.stop_requested()) {
      try {
        answer = client.decide(request, token);
      } catch (...) {
        answer.reset();
      }
    }
    first->settle(std::move(answer));
  });
  const auto deadline = std::chrono::milliseconds(std::max<int64_t>(1, deadlineMs));
  if (future.wait_for(deadline) != std::future_status::ready) {
    first->settle(std::nullopt);
    call.request_stop();
  }
  return future.get();
}

std::string LiveRead::unusableDetail(const llm::DecisionResponse& response,
                                     const llm::DecisionRequest& request) {
  const std::vector<std::string> keys = request.questionKeys();
  const std::set<std::string> asked(keys.begin(), keys.end());
  for (const auto& [key, answer] : response.answers) {
    if (!asked.contains(key)) return "unasked_answer";
  }
  if (response.answers.empty()) return "missing_answer";
  for (const std::string& key : keys) {
    if (!response.answers.contains(key)) return "missing_answer";
  }
  return "bad_answer";
}

LiveReadReport LiveRead::readLive(SessionLocks& locks, int64_t sessionID, int64_t firstChangeAt,
                                  int64_t now, int64_t decisionDeadlineMs) {
  SessionLocks::Hold hold(locks, sessionID);
  return run(sessionID, firstChangeAt, now, decisionDeadlineMs);
}

LiveReadReport LiveRead::run(int64_t sessionID, int64_t firstChangeAt, int64_t now,
                             int64_t decisionDeadlineMs) {
  try {
    return read(sessionID, firstChangeAt, now, decisionDeadlineMs);
  } catch (const std::exception& error) {
    const auto* typed = dynamic_cast<const tavrel::Error*>(&error);
    liveLog().info("live read session=" + std::to_string(sessionID) + ": failed (" +
                   (typed ? typed->typeName() : std::string("std::exception")) + ")");
    return emptyReport(sessionID, LiveReadReport::Outcome::failed);
  }
}

LiveReadReport LiveRead::read(int64_t sessionID, int64_t firstChangeAt, int64_t now,
                              int64_t decisionDeadlineMs) {
  const LiveReadReport notEligible = emptyReport(sessionID, LiveReadReport::Outcome::notEligible);
  // 1-3. An open screen session whose newest window is a conversation.
  std::optional<store::SessionRecord> session = store::session(store_, sessionID);
  if (!session || session->endedAt || session->kind != store::SessionKind::screen) {
    return notEligible;
  }
  const std::vector<store::SnapshotRecord> snapshots =
      store::snapshotsInSession(store_, sessionID, 3);
  if (snapshots.empty()) return notEligible;
  if (rules_.windowClass(snapshots.back()) != std::optional<std::string>("conversation")) {
    return notEligible;
  }

  // 4-8. The lines not read before.
  const std::string& policy = MemorySelect::policyVersion();
  std::set<std::string> alreadyRead;
  for (const std::string& line : SessionBaseline::lines(*session, store_)) {
    alreadyRead.insert(store::FactKey::make(line));
  }
  for (const auto& [key, decided] : store::memorySelectDecisions(store_, sessionID, policy)) {
    alreadyRead.insert(key);
  }
  alreadyRead.erase("");
  const ChromeHashes chrome =
      chromeCache_.hashes(session->appBundleID, now, store_, ChromeSettings::from(config_));
  const LineContext context{session->kind, FactWriter::selfNames(store_)};
  const LiveLines::Reading reading =
      LiveLines::read(snapshots, alreadyRead, chrome, LineIndexSettings::from(config_), context);

  // 9-10. The lines to ask.
  std::set<int64_t> sentLines;
  for (const IndexedLine& line : reading.sent) sentLines.insert(line.n);
  std::vector<IndexedLine> joined = reading.received;
  joined.insert(joined.end(), reading.sent.begin(), reading.sent.end());
  std::stable_sort(joined.begin(), joined.end(),
                   [](const IndexedLine& a, const IndexedLine& b) { return a.n < b.n; });
  if (joined.empty()) return emptyReport(sessionID, LiveReadReport::Outcome::nothingNew);
  const size_t askedCount = std::min(joined.size(), LiveReadLimits::maxLinesPerRead);
  const std::vector<IndexedLine> asked(joined.begin(),
                                       joined.begin() + static_cast<std::ptrdiff_t>(askedCount));
  const int64_t linesLeft = static_cast<int64_t>(joined.size() - askedCount);

  // 11-13. Ask.
  std::vector<IndexedLine> stateLines = reading.context;
  stateLines.insert(stateLines.end(), asked.begin(), asked.end());
  const llm::JSONValue state =
      FactWriter::state(session->appBundleID, snapshots.back().windowTitle.value_or(""),
                        rules_.windowDescription("conversation"), "", stateLines);
  const llm::DecisionRequest request = MemorySelect::request(state, asked);
  std::optional<llm::DecisionResponse> answer = decide(request, client_, decisionDeadlineMs);

  LiveReadReport failed = emptyReport(sessionID, LiveReadReport::Outcome::failed);
  failed.calls = 1;
  failed.questions = static_cast<int64_t>(askedCount);
  failed.linesLeft = linesLeft;
  if (!answer) return failed;
  if (answer->invariantViolation(request.questions)) {
    liveLog().info("live read session=" + std::to_string(sessionID) + ": unusable answer (" +
                   unusableDetail(*answer, request) + ") questions=" + std::to_string(askedCount) +
                   " answers=" + std::to_string(answer->answers.size()));
    return failed;
  }
  return write(*answer, request, state, asked, sentLines, linesLeft, *session, snapshots, policy,
               firstChangeAt, now);
}

LiveReadReport LiveRead::write(const llm::DecisionResponse& response,
                               const llm::DecisionRequest& request, const llm::JSONValue& state,
                               const std::vector<IndexedLine>& asked,
                               const std::set<int64_t>& sentLines, int64_t linesLeft,
                               const store::SessionRecord& session,
                               const std::vector<store::SnapshotRecord>& snapshots,
                               const std::string& policy, int64_t firstChangeAt, int64_t now) {
  (void)request;
  if (!session.id) return emptyReport(0, LiveReadReport::Outcome::notEligible);
  const int64_t sessionID = *session.id;

  // 2-4. The decision batch and its labels.
  std::vector<LineIndex::Labelled> selections = MemorySelect::decode(response, asked);
  store::DecisionBatchRecord batch;
  batch.role = "memory_select";
  batch.sessionID = sessionID;
  batch.stateJSON = state.jsonText();
  batch.metaJSON = FactWriter::meta(asked).jsonText();
  std::set<int64_t> sources;
  for (const IndexedLine& line : asked) sources.insert(line.snapshotID);
  batch.sourceIDs = MemoryJSON::idArray({sources.begin(), sources.end()});
  batch.state = "fresh";
  batch.createdAt = now;
  const int64_t batchID = store::insertDecisionBatch(store_, batch);
  const std::string questionJSON = MemorySelect::question().json().jsonText();
  const bool byAdapter = response.servedBy == llm::ServedBy::adapter;
  for (const LineIndex::Labelled& s : selections) {
    const llm::DecisionAnswer* answer = response[MemorySelect::questionKey(s.line.n)];
    if (answer == nullptr) continue;
    store::DecisionLabelRecord label;
    label.role = "memory_select";
    label.question = MemorySelect::questionKey(s.line.n);
    label.kind = std::string(answer->typeName());
    label.targetTable = "sessions";
    label.targetID = sessionID;
    label.questionJSON = questionJSON;
    label.sourceIDs = MemoryJSON::idArray({s.line.snapshotID});
    label.answerJSON = answer->json().jsonText();
    label.confidence = s.confidence;
    label.servedBy = byAdapter ? "adapter" : "decision";
    label.model = response.model.id;
    label.applied = s.kind != LineKind::noise;
    label.state = "fresh";
    label.createdAt = now;
    label.batchID = batchID;
    label.labelSource = "model";
    label.policyVersion = policy;
    store::insertDecisionLabel(store_, label);
  }

  // 5-7. Shares, merged task selections, refused keys.
  std::map<std::string, store::DecisionAnswerShare> shares;
  if (byAdapter) {
    shares = store::decisionAnswerShares(store_, "memory_select",
                                         now - config_.ledgerWindowDays * FactWriter::kDayMs);
  }
  std::erase_if(selections, [](const LineIndex::Labelled& s) { return s.kind == LineKind::noise; });
  const std::vector<LineIndex::Selection> merged =
      LineIndex::merge(std::move(selections), LineIndex::kMergeSpanBytes);
  std::vector<std::string> keys;
  for (const LineIndex::Selection& s : merged) {
    keys.push_back(store::FactKey::make(s.text()));
    keys.push_back(store::FactKey::make(FactWriter::followupText(s.text())));
  }
  const std::set<std::string> refusedKeys = store::refusedFollowupKeys(store_, keys);

  // 8. Task facts and their follow-ups.
  std::vector<store::FollowupRecord> followups;
  std::map<int64_t, std::vector<int64_t>> linesOfFact;
  for (const LineIndex::Selection& s : merged) {
    if (s.kind != LineKind::taskMine && s.kind != LineKind::taskTheirs &&
        s.kind != LineKind::taskAgent) {
      continue;
    }
    const std::string text = s.text();
    if (FactWriter::isTooThin(text)) continue;
    const FactKind kind = *enumFromText<FactKind>(enumText(s.kind));
    const IndexedLine& first = s.lines.front();
    const bool delegated = FactWriter::isDelegated(first.origin, kind, session.kind);
    double confidence = s.confidence;
    if (byAdapter) {
      auto share = shares.find(std::string(enumText(s.kind)));
      confidence = share != shares.end() && share->second.decided() >= config_.ledgerMinDecided
                       ? static_cast<double>(share->second.confirmed) /
                             static_cast<double>(share->second.decided())
                       : config_.ledgerStartConfidence;
    }
    const std::string shortened = FactWriter::followupText(text);
    const bool refused = refusedKeys.contains(store::FactKey::make(text)) ||
                         refusedKeys.contains(store::FactKey::make(shortened));
    store::FactRecord fact;
    fact.kind = kind;
    fact.origin =
        enumFromText<store::FactOrigin>(enumText(first.origin)).value_or(store::FactOrigin::app);
    fact.sessionID = sessionID;
    fact.state = refused                                   ? store::FactState::refused
                 : confidence >= config_.factWarmThreshold ? store::FactState::warm
                                                           : store::FactState::cold;
    fact.confidence = confidence;
    fact.seenCount = 1;
    fact.servedBy = byAdapter ? "adapter" : "decision";
    fact.model = response.model.id;
    fact.textKey = store::FactKey::make(text);
    fact.createdAt = now;
    fact.updatedAt = now;
    fact.lastSeenAt = now;
    if (delegated) fact.delegate = std::string(enumText(store::FactDelegate::agent));
    fact.policyVersion = policy;
    store::FactEvidenceRecord evidence;
    evidence.snapshotID = first.snapshotID;
    evidence.revision = first.revision;
    evidence.textHash = first.textHash;
    evidence.offset = first.offset;
    evidence.length = s.length();
    evidence.addedAt = now;
    const int64_t factID = store::insertFact(store_, fact, {evidence});
    if (refused || !FactWriter::bearsFollowup(kind) || delegated) continue;
    for (const IndexedLine& line : s.lines) linesOfFact[factID].push_back(line.n);
    store::FollowupRecord f;
    f.kind =
        kind == FactKind::taskTheirs ? store::FollowupKind::commitment : store::FollowupKind::todo;
    f.text = shortened;
    f.owner = kind == FactKind::taskMine ? "me" : kind == FactKind::taskTheirs ? "other" : "agent";
    f.status = store::FollowupStatus::open;
    f.snapshotID = first.snapshotID;
    f.createdAt = now;
    f.updatedAt = now;
    f.textKey = store::FactKey::make(shortened);
    f.lastSeenAt = now;
    f.factID = factID;
    f.seenCount = 1;
    f.provenance = store::Provenance::inferred;
    followups.push_back(std::move(f));
  }

  // 9-10. Admit, date, drop refused, stick.
  std::vector<store::FollowupRecord> kept =
      DigestFollowups::admit(followups, session, snapshots, rules_).records;
  std::map<int64_t, int64_t> capturedAt;
  for (const store::SnapshotRecord& s : snapshots) {
    if (s.id) capturedAt[*s.id] = s.capturedAt;
  }
  kept = DigestFollowups::withDeadlines(std::move(kept), rules_, capturedAt);
  kept = DigestFollowups::withoutRefused(std::move(kept), store_);
  std::vector<int64_t> ids;
  for (const store::FollowupRecord& r : kept) ids.push_back(store::stickFollowup(store_, r).id);

  // 11-13. Promotion, work items per line, stamps.
  std::set<std::string> existedBefore;
  for (const store::FollowupRecord& r : kept) {
    if (store::workItemByKey(store_, workKey(r))) existedBefore.insert(workKey(r));
  }
  LiveReadReport report = emptyReport(sessionID, LiveReadReport::Outcome::read);
  report.tasksWritten = neighbours_.promote(kept, ids, session);
  std::vector<store::WorkEvidenceStamp> stamps;
  std::map<int64_t, std::pair<int64_t, ListEvent::Effect>> itemOfLine;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (ids[i] < 1) continue;
    const std::string key = workKey(kept[i]);
    stamps.push_back({key, firstChangeAt});
    auto lines = kept[i].factID ? linesOfFact.find(*kept[i].factID) : linesOfFact.end();
    if (lines == linesOfFact.end()) continue;
    std::optional<store::WorkItemRecord> item = store::workItemByKey(store_, key);
    if (!item || !item->id) continue;
    const ListEvent::Effect effect =
        existedBefore.contains(key) ? ListEvent::Effect::joined : ListEvent::Effect::created;
    for (int64_t n : lines->second) itemOfLine[n] = {*item->id, effect};
  }
  if (!stamps.empty()) store::stampWorkEvidence(store_, stamps, now);

  // 14-15. One event per asked line.
  const std::vector<std::string> selfNames = FactWriter::selfNames(store_);
  for (const IndexedLine& line : asked) {
    ListEvent e;
    e.kind = sentLines.contains(line.n) ? ListEvent::Kind::replySent : ListEvent::Kind::messageIn;
    e.id = ListEvent::messageID(e.kind, line.text, selfNames);
    e.source = "screen:" + session.appBundleID;
    e.occurredAt = firstChangeAt;
    e.seenAt = now;
    e.threadKey = session.key;
    e.sessionID = sessionID;
    e.evidence =
        ListEventEvidence{line.snapshotID, line.revision, line.textHash, line.offset, line.length};
    e.text = line.text;
    if (auto item = itemOfLine.find(line.n); item != itemOfLine.end()) {
      e.workItemID = item->second.first;
      e.effect = item->second.second;
    }
    report.events.push_back(std::move(e));
  }
  report.calls = 1;
  report.questions = static_cast<int64_t>(asked.size());
  report.linesLeft = linesLeft;
  liveLog().info("live read session=" + std::to_string(sessionID) + " questions=" +
                 std::to_string(report.questions) + " left=" + std::to_string(linesLeft) +
                 " followups=" + std::to_string(kept.size()) +
                 " tasks=" + std::to_string(report.tasksWritten) +
                 " events=" + std::to_string(report.events.size()));
  return report;
}

}  // namespace tavrel::memory
