// The fact writer's steps, in order: index, reuse, pack, ask, then record everything in one
// write.
#include "memory/digest/fact_writer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "memory/digest/digest_output.h"
#include "memory/digest/memory_select.h"
#include "memory/followups/followup_sentences.h"
#include "platform/log.h"
#include "platform/platform_errors.h"
#include "platform/text.h"
#include "store/labels/decision_labels.h"
#include "store/labels/label_statistics.h"
#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/memory_select_decisions.h"
#include "store/memory/self_entity.h"
#include "store/records/fact_key.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {
namespace {

using llm::JSONValue;
using store::FactKind;

const platform::Logger& factLog() {
  static const platform::Logger log("memory");
  return log;
}

std::string firstChars(std::string_view text, size_t count) {
  return std::string(platform::graphemePrefix(text, count));
}

JSONValue lineObject(const IndexedLine& line) {
  return JSONValue::object(
      {{"n", line.n}, {"o", std::string(enumText(line.origin))}, {"t", line.text}});
}

// The units one line adds to a request: its question entry and its state line, without the
// separators.
struct RequestSizer {
  int64_t base = 0;           // the request with no line
  int64_t questionUnits = 0;  // one question's JSON text

  int64_t share(const IndexedLine& line) const {
    const int64_t key = 2 + static_cast<int64_t>(MemorySelect::questionKey(line.n).size());
    return key + 1 + questionUnits + FactWriter::utf16Length(lineObject(line).jsonText());
  }
  // The whole request's size with `count` lines whose shares add up to `shares`: each of
  // the questions object and the lines array gains a comma per line after the first.
  int64_t size(int64_t shares, size_t count) const {
    return count == 0 ? base : base + shares + 2 * (static_cast<int64_t>(count) - 1);
  }
};

std::optional<FactKind> factKind(LineKind kind) {
  switch (kind) {
    case LineKind::fact:
      return FactKind::fact;
    case LineKind::decision:
      return FactKind::decision;
    case LineKind::taskMine:
      return FactKind::taskMine;
    case LineKind::taskTheirs:
      return FactKind::taskTheirs;
    case LineKind::taskAgent:
      return FactKind::taskAgent;
    case LineKind::noise:
      return std::nullopt;
  }
  return std::nullopt;
}

store::FactOrigin factOrigin(LineOrigin origin) {
  return enumFromText<store::FactOrigin>(enumText(origin)).value_or(store::FactOrigin::app);
}

}  // namespace

int64_t FactWriter::utf16Length(std::string_view text) {
  int64_t units = 0;
  for (unsigned char c : text) {
    // A lead byte starts a code point; four-byte sequences need a surrogate pair.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string FactWriter::followupText(std::string_view text) {
  if (platform::graphemeCount(text) <= kMaxFollowupChars) return std::string(text);
  const std::string_view prefix = platform::graphemePrefix(text, kMaxFollowupChars);
  if (std::optional<size_t> end = FollowupAdmission::lastSentenceEnd(prefix)) {
    return std::string(platform::graphemePrefix(prefix, *end));
  }
  return std::string(prefix);
}

JSONValue FactWriter::state(const std::string& app, const std::string& title,
                            const std::string& window, const std::string& summary,
                            const std::vector<IndexedLine>& lines) {
  JSONValue::Array objects;
  objects.reserve(lines.size());
  for (const IndexedLine& line : lines) objects.push_back(lineObject(line));
  return JSONValue::object({{"app", app},
                            {"title", title},
                            {"window", window},
                            {"summary", summary},
                            {"lines", JSONValue(std::move(objects))}});
}

JSONValue FactWriter::meta(const std::vector<IndexedLine>& lines) {
  std::vector<JSONValue::Member> members;
  members.reserve(lines.size());
  for (const IndexedLine& line : lines) {
    members.emplace_back(std::to_string(line.n),
                         JSONValue::object({{"snapshot_id", line.snapshotID},
                                            {"revision", line.revision},
                                            {"text_hash", line.textHash},
                                            {"offset", line.offset},
                                            {"length", line.length},
                                            {"origin", std::string(enumText(line.origin))}}));
  }
  return JSONValue::object(std::move(members));
}

std::vector<std::string> FactWriter::selfNames(store::TavrelStore& store) {
  std::optional<store::EntityRecord> self = store::selfEntity(store);
  if (!self) return {};
  std::vector<std::string> names{self->canonicalName};
  for (std::string& alias : MemoryJSON::strings(self->aliasesJSON))
    names.push_back(std::move(alias));
  return names;
}

bool FactWriter::isTooThin(std::string_view text) {
  const std::string trimmed = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  if (platform::graphemeCount(trimmed) <= kThinChars) return true;
  size_t at = 0;
  bool unit = false;
  while (at < trimmed.size()) {
    char32_t c = platform::nextCodePoint(trimmed, at);
    if (platform::isAlphabetic(c)) return false;
    if (c == U'$' || c == U'\u20ac' || c == U'\u00a3' || c == U'\u20b8' || c == U'\u00a5' ||
        c == U'%') {
      unit = true;
    }
  }
  return !unit;
}

bool FactWriter::isDelegated(LineOrigin origin, FactKind kind, store::SessionKind session) {
  return session == store::SessionKind::agent && origin == LineOrigin::person &&
         kind == FactKind::taskMine;
}

bool FactWriter::bearsFollowup(FactKind kind) {
  return kind == FactKind::taskMine || kind == FactKind::taskTheirs;
}

std::string FactWriter::refusalCategory(const llm::LLMError& error) {
  using K = llm::LLMError::Kind;
  switch (error.kind()) {
    case K::rateLimited:
      return "rateLimited";
    case K::limitExceeded:
      return "limitExceeded";
    case K::serverError:
      return "serverError(" + std::to_string(error.status()) + ")";
    case K::badResponse:
      return "badResponse";
    case K::contentFiltered:
      return "contentFiltered";
    case K::notSupported:
      return "notSupported";
    case K::transport:
      return "transport";
    case K::unauthorized:
      return "unauthorized";
    case K::cancelled:
      return "cancelled";
  }
  return "unknown";
}

bool FactWriter::isRefusal(const llm::LLMError& error) {
  using K = llm::LLMError::Kind;
  return (error.kind() == K::serverError && (error.status() == 400 || error.status() == 404)) ||
         error.kind() == K::badResponse || error.kind() == K::notSupported;
}

std::vector<FactWriter::Call> FactWriter::calls(const std::string& app,
                                                const std::optional<std::string>& title,
                                                store::SessionKind kind, const std::string& summary,
                                                const std::vector<IndexedLine>& lines,
                                                const std::optional<std::string>& window,
                                                const MemoryConfig& config) {
  const size_t perCall = static_cast<size_t>(std::max<int64_t>(1, config.selectLinesPerCall));
  const int64_t budget = std::max<int64_t>(1, config.selectMaxRequestChars);
  const std::string cutTitle = firstChars(title.value_or(""), kMaxTitleChars);
  const std::string cutSummary = firstChars(summary, kMaxTitleChars);
  const std::string windowText = kind == store::SessionKind::agent
                                     ? "a coding agent's terminal transcript"
                                     : window.value_or("a window the person was using");
  auto stateOf = [&](const std::vector<IndexedLine>& asked) {
    return state(app, cutTitle, windowText, cutSummary, asked);
  };
  RequestSizer sizer;
  sizer.base = utf16Length(MemorySelect::request(stateOf({}), {}).json().jsonText());
  sizer.questionUnits = utf16Length(MemorySelect::question().json().jsonText());

  std::vector<Call> out;
  std::vector<IndexedLine> chunk;
  int64_t chunkShares = 0;
  auto close = [&] {
    if (chunk.empty()) return;
    JSONValue s = stateOf(chunk);
    out.push_back({chunk, std::move(chunk), std::move(s)});
    chunk.clear();
    chunkShares = 0;
  };
  for (const IndexedLine& line : lines) {
    if (chunk.size() >= perCall) close();
    const int64_t share = sizer.share(line);
    if (sizer.size(chunkShares + share, chunk.size() + 1) <= budget) {
      chunk.push_back(line);
      chunkShares += share;
      continue;
    }
    close();
    if (sizer.size(share, 1) <= budget) {
      chunk.push_back(line);
      chunkShares = share;
      continue;
    }
    // Too long alone: the longest prefix that fits, searched by halving.
    const int64_t chars = static_cast<int64_t>(platform::graphemeCount(line.text));
    int64_t lo = std::min(chars, std::max<int64_t>(0, config.selectMinChars));
    int64_t hi = std::max(lo, chars - 1);
    auto cut = [&](int64_t k) {
      IndexedLine c = line;
      c.text = firstChars(line.text, static_cast<size_t>(k)) + "\u2026";
      return c;
    };
    auto fits = [&](int64_t k) { return sizer.size(sizer.share(cut(k)), 1) <= budget; };
    if (!fits(lo)) {
      factLog().info("memory select: line " + std::to_string(line.n) +
                     " does not fit a request even cut to " +
                     std::to_string(config.selectMinChars) + " characters (budget " +
                     std::to_string(budget) + "); no answer");
      continue;
    }
    while (lo < hi) {
      int64_t k = (lo + hi + 1) / 2;
      if (fits(k)) {
        lo = k;
      } else {
        hi = k - 1;
      }
    }
    std::vector<IndexedLine> asked{cut(lo)};
    JSONValue s = stateOf(asked);
    out.push_back({std::move(asked), {line}, std::move(s)});
  }
  close();
  return out;
}

std::map<size_t, llm::DecisionResponse> FactWriter::ask(const std::vector<Call>& calls,
                                                        const LLMClient& client,
                                                        int64_t concurrently, int64_t sessionID,
                                                        std::stop_token stop) {
  std::map<size_t, llm::DecisionResponse> answers;
  if (calls.empty()) return answers;
  const size_t width =
      std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(1, concurrently)), 1, calls.size());
  std::mutex mutex;
  std::exception_ptr failure;
  std::atomic<size_t> next{0};
  std::stop_source cancel;
  std::stop_callback forward(stop, [&] { cancel.request_stop(); });

  auto worker = [&] {
    while (!cancel.stop_requested()) {
      const size_t i = next.fetch_add(1);
      if (i >= calls.size()) return;
      const Call& call = calls[i];
      try {
        llm::DecisionRequest request = MemorySelect::request(call.state, call.asked);
        llm::DecisionResponse response = client.decide(request, cancel.get_token());
        if (std::optional<std::string> violation = response.invariantViolation(request.questions)) {
          throw llm::LLMError::badResponse("memory_select: " + *violation);
        }
        std::lock_guard lock(mutex);
        answers.emplace(i, std::move(response));
      } catch (const llm::LLMError& error) {
        if (isRefusal(error)) {
          factLog().info("memory select session=" + std::to_string(sessionID) +
                         " call=" + std::to_string(i + 1) + "/" + std::to_string(calls.size()) +
                         ": no answer (" + refusalCategory(error) + ") " + error.description());
          continue;
        }
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        cancel.request_stop();
        return;
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        cancel.request_stop();
        return;
      }
    }
  };
  if (width == 1) {
    worker();
  } else {
    std::vector<std::jthread> pool;
    pool.reserve(width);
    for (size_t i = 0; i < width; ++i) pool.emplace_back(worker);
  }
  if (failure) std::rethrow_exception(failure);
  if (stop.stop_requested()) throw Cancelled();
  return answers;
}

FactWriter::Outcome FactWriter::write(const store::SessionRecord& session,
                                      const std::vector<store::SnapshotRecord>& snapshots,
                                      const ChromeHashes& chrome, const std::string& summary,
                                      int64_t now, std::stop_token stop) const {
  Outcome outcome;
  if (!session.id) return outcome;
  const int64_t sessionID = *session.id;

  // Lines.
  const LineContext context{session.kind, selfNames(store_)};
  const std::vector<IndexedLine> candidates =
      LineIndex::candidates(snapshots, chrome, LineIndexSettings::from(config_), context);
  outcome.candidateLines = static_cast<int64_t>(candidates.size());
  outcome.listViewSnapshots = LineIndex::listViewSnapshots(snapshots);
  if (candidates.empty()) return outcome;

  // Reuse of this session's earlier labels under the same policy.
  const std::string& policy = MemorySelect::policyVersion();
  const std::map<std::string, store::DecidedLine> decided =
      store::memorySelectDecisions(store_, sessionID, policy);
  std::vector<LineIndex::Labelled> picks;
  std::vector<IndexedLine> toAsk;
  std::optional<llm::ServedBy> fallbackServedBy;
  std::string fallbackModel;
  for (const IndexedLine& line : candidates) {
    auto entry = decided.find(store::FactKey::make(line.text));
    std::optional<LineKind> kind;
    if (entry != decided.end()) kind = enumFromText<LineKind>(entry->second.kind);
    if (!kind) {
      toAsk.push_back(line);
      continue;
    }
    picks.push_back({line, *kind, entry->second.confidence.value_or(0)});
    ++outcome.reusedLines;
    if (!fallbackServedBy) {
      fallbackModel = entry->second.model;
      fallbackServedBy = llm::servedByFromRaw(entry->second.servedBy);
    }
  }

  // Ask about the rest.
  std::optional<std::string> window;
  if (!snapshots.empty()) {
    if (std::optional<std::string> c = rules_.windowClass(snapshots.back())) {
      window = rules_.windowDescription(*c);
    }
  }
  const std::vector<Call> planned =
      calls(session.appBundleID, snapshots.empty() ? std::nullopt : snapshots.back().windowTitle,
            session.kind, summary, toAsk, window, config_);
  const std::map<size_t, llm::DecisionResponse> answers =
      ask(planned, client_, config_.selectConcurrentCalls, sessionID, stop);

  // The answered calls, as batches and labels to record.
  struct Recorded {
    store::DecisionBatchRecord batch;
    std::vector<store::DecisionLabelRecord> labels;
  };
  std::vector<Recorded> recorded;
  std::string model;
  const std::string questionJSON = MemorySelect::question().json().jsonText();
  for (const auto& [index, response] : answers) {
    const Call& call = planned[index];
    ++outcome.chunks;
    outcome.servedBy = response.servedBy;
    model = response.model.id;
    std::vector<LineIndex::Labelled> callPicks = MemorySelect::decode(response, call.lines);

    Recorded r;
    r.batch.role = "memory_select";
    r.batch.sessionID = sessionID;
    r.batch.stateJSON = call.state.jsonText();
    r.batch.metaJSON = meta(call.lines).jsonText();
    std::set<int64_t> sources;
    for (const IndexedLine& line : call.lines) sources.insert(line.snapshotID);
    r.batch.sourceIDs = MemoryJSON::idArray({sources.begin(), sources.end()});
    r.batch.state = "fresh";
    r.batch.createdAt = now;
    for (const LineIndex::Labelled& pick : callPicks) {
      const std::string key = MemorySelect::questionKey(pick.line.n);
      const llm::DecisionAnswer* answer = response[key];
      store::DecisionLabelRecord label;
      label.role = "memory_select";
      label.question = key;
      label.kind = std::string(answer->typeName());
      label.targetTable = "sessions";
      label.targetID = sessionID;
      label.questionJSON = questionJSON;
      label.sourceIDs = MemoryJSON::idArray({pick.line.snapshotID});
      label.answerJSON = answer->json().jsonText();
      label.confidence = pick.confidence;
      label.servedBy = response.servedBy == llm::ServedBy::adapter ? "adapter" : "decision";
      label.model = response.model.id;
      label.applied = pick.kind != LineKind::noise;
      label.state = "fresh";
      label.createdAt = now;
      label.labelSource = "model";
      label.policyVersion = policy;
      r.labels.push_back(std::move(label));
    }
    recorded.push_back(std::move(r));
    picks.insert(picks.end(), callPicks.begin(), callPicks.end());
  }

  if (outcome.chunks < 1 && outcome.reusedLines < 1) {
    // Nothing answered: the session's facts stay as they were.
    outcome.unserved = true;
    return outcome;
  }
  if (outcome.reusedLines >= 1) {
    factLog().info("memory select session=" + std::to_string(sessionID) + ": " +
                   std::to_string(outcome.reusedLines) +
                   " line(s) reused from this session's own read, " + std::to_string(toAsk.size()) +
                   " asked");
  }
  if (!outcome.servedBy) outcome.servedBy = fallbackServedBy;
  if (model.empty()) model = fallbackModel;

  // Confidence from the model, or from the judge's ledger.
  const bool byDecision = outcome.servedBy == llm::ServedBy::decision;
  std::map<std::string, store::DecisionAnswerShare> shares;
  if (!byDecision) {
    shares = store::decisionAnswerShares(store_, "memory_select",
                                         now - config_.ledgerWindowDays * kDayMs);
  }

  // Selections.
  std::vector<LineIndex::Labelled> kept;
  for (LineIndex::Labelled& pick : picks) {
    if (pick.kind == LineKind::noise) continue;
    if (session.kind == store::SessionKind::agent && pick.line.origin == LineOrigin::person &&
        (pick.kind == LineKind::taskTheirs || pick.kind == LineKind::taskAgent)) {
      pick.kind = LineKind::taskMine;
    }
    kept.push_back(pick);
  }
  const std::vector<LineIndex::Selection> selections =
      LineIndex::merge(std::move(kept), LineIndex::kMergeSpanBytes);

  std::vector<std::string> keys;
  for (const LineIndex::Selection& s : selections) {
    const std::string text = s.text();
    keys.push_back(store::FactKey::make(text));
    keys.push_back(store::FactKey::make(followupText(text)));
  }
  const std::set<std::string> refusedKeys = store::refusedFollowupKeys(store_, keys);

  // The facts to write.
  struct Planned {
    store::FactRecord fact;
    store::FactEvidenceRecord evidence;
    std::string followupText;
    bool followup = false;
  };
  std::vector<Planned> facts;
  for (const LineIndex::Selection& s : selections) {
    const std::string text = s.text();
    if (isTooThin(text)) continue;
    const std::optional<FactKind> kind = factKind(s.kind);
    if (!kind) continue;
    const IndexedLine& first = s.lines.front();
    const bool delegated = isDelegated(first.origin, *kind, session.kind);
    double confidence = s.confidence;
    if (!byDecision) {
      auto share = shares.find(std::string(enumText(s.kind)));
      confidence = share != shares.end() && share->second.decided() >= config_.ledgerMinDecided
                       ? static_cast<double>(share->second.confirmed) /
                             static_cast<double>(share->second.decided())
                       : config_.ledgerStartConfidence;
      ++outcome.ledgerConfidences;
    }
    const std::string shortText = followupText(text);
    const bool isTask = *kind == FactKind::taskMine || *kind == FactKind::taskTheirs ||
                        *kind == FactKind::taskAgent;
    const bool refused = isTask && (refusedKeys.contains(store::FactKey::make(text)) ||
                                    refusedKeys.contains(store::FactKey::make(shortText)));
    Planned p;
    p.fact.kind = *kind;
    p.fact.origin = factOrigin(first.origin);
    p.fact.sessionID = sessionID;
    p.fact.state = refused                                   ? store::FactState::refused
                   : config_.factWarmThreshold <= confidence ? store::FactState::warm
                                                             : store::FactState::cold;
    p.fact.confidence = confidence;
    p.fact.seenCount = 1;
    p.fact.servedBy = byDecision ? "decision" : "adapter";
    p.fact.model = model;
    p.fact.textKey = store::FactKey::make(text);
    p.fact.createdAt = now;
    p.fact.updatedAt = now;
    p.fact.lastSeenAt = now;
    p.fact.readCount = 0;
    if (delegated) p.fact.delegate = std::string(enumText(store::FactDelegate::agent));
    p.fact.policyVersion = policy;
    p.evidence.snapshotID = first.snapshotID;
    p.evidence.revision = first.revision;
    p.evidence.textHash = first.textHash;
    p.evidence.offset = first.offset;
    p.evidence.length = s.length();
    p.evidence.addedAt = now;
    p.followupText = shortText;
    p.followup = !refused && bearsFollowup(*kind) && !delegated;
    facts.push_back(std::move(p));
  }

  // One write: the decisions, then the session's facts replaced.
  std::vector<int64_t> factIDs;
  store_.dbQueue().write([&](platform::Database& db) {
    for (Recorded& r : recorded) {
      const int64_t batchID = store::insertDecisionBatch(db, r.batch);
      for (store::DecisionLabelRecord& label : r.labels) {
        label.batchID = batchID;
        store::insertDecisionLabel(db, label);
      }
    }
    store::deleteFactsInSession(db, sessionID);
    factIDs.clear();
    for (const Planned& p : facts) factIDs.push_back(store::insertFact(db, p.fact, {p.evidence}));
  });
  for (const Recorded& r : recorded) outcome.labelsWritten += static_cast<int64_t>(r.labels.size());

  for (size_t i = 0; i < facts.size(); ++i) {
    const Planned& p = facts[i];
    ++outcome.factsWritten;
    ++outcome.factsByKind[p.fact.kind];
    if (p.fact.state == store::FactState::cold) ++outcome.coldFacts;
    if (p.fact.delegate) ++outcome.delegated;
    if (!p.followup) continue;
    store::FollowupRecord f;
    f.kind = p.fact.kind == FactKind::taskTheirs ? store::FollowupKind::commitment
                                                 : store::FollowupKind::todo;
    f.text = p.followupText;
    f.owner = p.fact.kind == FactKind::taskMine ? "me" : "other";
    f.status = store::FollowupStatus::open;
    f.snapshotID = p.evidence.snapshotID;
    f.createdAt = now;
    f.updatedAt = now;
    f.textKey = store::FactKey::make(p.followupText);
    f.factID = factIDs[i];
    f.seenCount = 1;
    f.lastSeenAt = now;
    f.provenance = store::Provenance::inferred;
    outcome.followups.push_back(std::move(f));
  }
  return outcome;
}

}  // namespace tavrel::memory
