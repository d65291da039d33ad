#include "memory/followups/followup_triage.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "memory/digest/digest_output.h"
#include "memory/digest/fact_writer.h"
#include "memory/memory_errors.h"
#include "platform/log.h"
#include "platform/platform_errors.h"
#include "platform/text.h"
#include "store/labels/decision_labels.h"
#include "store/records/entity_naming.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

namespace {

using llm::JSONValue;

constexpr std::string_view kRole = "followup_triage";
constexpr std::string_view kDuplicateKey = "duplicate_of";
constexpr std::string_view kIsTaskKey = "is_task";
constexpr std::string_view kOwnerKey = "owner";
constexpr std::string_view kOpenedFormat = "yyyy-MM-dd";

const std::vector<std::string>& triageRules() {
  static const std::vector<std::string> rules = {
      "Two items are one loop when doing one would close the other: the same deliverable, the "
      "same person, the same question. A shorter or longer wording of one thing is one thing.",
      "Two items are two loops when they name different deliverables, different people or "
      "different dates, however similar the words.",
      "A commitment has a doer and a thing to do. A heading, a form field, a button label, a "
      "menu entry, a page title or a sentence describing what a page shows is not a task, "
      "whatever the digest called it.",
      "A line an agent printed about its own progress is the agent's task; a line the user "
      "typed to an agent is the user's task handed to the agent (`agent`), not an open loop "
      "of the user's.",
      "A question addressed to the user by somebody else is `other`; a question the user asked "
      "is `me`.",
      "When in doubt: `none` for the duplicate, a middling `is_task`, and `unknown` for the "
      "owner \u2014 the review folds and dismisses only on clear answers."};
  return rules;
}

JSONValue instructionsWithRules(std::string question) {
  JSONValue::Array rules;
  for (const std::string& rule : triageRules()) rules.emplace_back(rule);
  return JSONValue::object(
      {{"question", JSONValue(std::move(question))}, {"rules", JSONValue(std::move(rules))}});
}

std::string fid(int64_t id) { return "f" + std::to_string(id); }

// The words of a text of at least 3 characters, as a set.
std::unordered_set<std::string> triageWords(std::string_view text) {
  std::unordered_set<std::string> out;
  for (std::string& word : store::EntityNaming::tokens(text)) {
    if (platform::graphemeCount(word) >= FollowupTriage::kMinWordChars) out.insert(std::move(word));
  }
  return out;
}

// The probability of the chosen option, or the answer's confidence without it.
double choiceProbability(const llm::DecisionAnswer& answer) {
  if (const std::optional<std::string> choice = answer.choice()) {
    if (const std::optional<double> p = answer.probability(*choice)) return *p;
  }
  return answer.confidence().value_or(0);
}

// A label's confidence for an answer of any type.
double labelConfidence(const llm::DecisionAnswer& answer) {
  switch (answer.type()) {
    case llm::DecisionAnswer::Type::choice:
      return choiceProbability(answer);
    case llm::DecisionAnswer::Type::score:
      return answer.confidence().value_or(0);
    case llm::DecisionAnswer::Type::noul:
      return answer.noul().value_or(0);
  }
  return 0;
}

// The decimal id after "f" of a choice, when it is one.
std::optional<int64_t> followupIDOf(const std::string& choice) {
  if (choice.size() < 2 || choice[0] != 'f') return std::nullopt;
  int64_t value = 0;
  for (size_t i = 1; i < choice.size(); ++i) {
    const char c = choice[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The first 6 by overlap descending, then id ascending.
std::vector<store::FollowupRow> topCandidates(
    std::vector<std::pair<double, const store::FollowupRow*>> scored) {
  const size_t kept = std::min(scored.size(), FollowupTriage::kMaxCandidates);
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept),
                    scored.end(), [](const auto& a, const auto& b) {
                      return a.first != b.first ? a.first > b.first : a.second->id < b.second->id;
                    });
  std::vector<store::FollowupRow> out;
  for (size_t i = 0; i < kept; ++i) out.push_back(*scored[i].second);
  return out;
}

bool isConfirmed(const store::FollowupRow& row) {
  return row.provenance == store::Provenance::confirmed;
}

}  // namespace

// ---- Conditional writes ---------------------------------------------------------------------

bool foldFollowupIfOpen(store::TavrelStore& store, int64_t id, int64_t into, int64_t now) {
  if (id == into) return false;
  return store.dbQueue().write([&](platform::Database& db) {
    if (!db.fetchInt64("SELECT 1 FROM followups WHERE id = ?", {into})) return false;
    const int64_t seen =
        db.fetchInt64("SELECT seen_count FROM followups WHERE id = ?", {id}).value_or(1);
    db.execute(
        "UPDATE followups SET status = 'dismissed', dismiss_reason = 'duplicate', updated_at = ? "
        "WHERE id = ? AND status IN ('open', 'possibly_done') AND provenance <> 'confirmed'",
        {now, id});
    if (db.changesCount() == 0) return false;
    db.execute(
        "UPDATE followups SET seen_count = seen_count + ?, last_seen_at = ?, updated_at = ? "
        "WHERE id = ?",
        {seen, now, now, into});
    return true;
  });
}

bool dismissFollowupIfOpen(store::TavrelStore& store, int64_t id, const std::string& reason,
                           int64_t now) {
  return store.dbQueue().write([&](platform::Database& db) {
    db.execute(
        "UPDATE followups SET status = 'dismissed', dismiss_reason = ?, updated_at = ? "
        "WHERE id = ? AND status = 'open' AND provenance <> 'confirmed'",
        {reason, now, id});
    return db.changesCount() > 0;
  });
}

bool setFollowupOwnerIfUnknown(store::TavrelStore& store, int64_t id, const std::string& owner,
                               int64_t now) {
  return store.dbQueue().write([&](platform::Database& db) {
    db.execute(
        "UPDATE followups SET owner = ?, updated_at = ? "
        "WHERE id = ? AND (owner IS NULL OR owner = 'unknown')",
        {owner, now, id});
    return db.changesCount() > 0;
  });
}

// ---- The pure parts -------------------------------------------------------------------------

namespace FollowupTriage {

double duplicateThreshold() { return MemoryTau::held("DUPLICATE_OF", 0.8); }

std::vector<store::FollowupRow> candidates(const store::FollowupRow& row,
                                           const std::vector<store::FollowupRow>& pool) {
  const std::unordered_set<std::string> words = triageWords(row.text);
  if (words.empty()) return {};
  std::vector<std::pair<double, const store::FollowupRow*>> scored;
  for (const store::FollowupRow& other : pool) {
    if (other.id == row.id) continue;
    const std::unordered_set<std::string> theirs = triageWords(other.text);
    if (theirs.empty()) continue;
    size_t shared = 0;
    for (const std::string& w : theirs) shared += words.count(w);
    const double overlap =
        static_cast<double>(shared) / static_cast<double>(std::min(words.size(), theirs.size()));
    if (overlap >= kMinOverlap) scored.emplace_back(overlap, &other);
  }
  return topCandidates(std::move(scored));
}

CandidateIndex::CandidateIndex(const std::vector<store::FollowupRow>& pool)
    : pool_(pool), words_(pool.size()), removed_(pool.size(), false), shared_(pool.size(), 0) {
  std::unordered_map<std::string, uint32_t> numbers;
  for (size_t i = 0; i < pool.size(); ++i) {
    for (const std::string& word : triageWords(pool[i].text)) {
      const auto [it, added] = numbers.emplace(word, static_cast<uint32_t>(postings_.size()));
      if (added) postings_.emplace_back();
      words_[i].push_back(it->second);
      postings_[it->second].push_back(static_cast<uint32_t>(i));
    }
    std::sort(words_[i].begin(), words_[i].end());
  }
}

void CandidateIndex::remove(int64_t id) {
  for (size_t i = 0; i < pool_.size(); ++i) {
    if (pool_[i].id == id) removed_[i] = true;
  }
}

std::vector<store::FollowupRow> CandidateIndex::candidates(size_t index) const {
  const std::vector<uint32_t>& mine = words_[index];
  if (mine.empty()) return {};
  // Shared word counts of every row that shares a word with this one, in a count per row
  // that is zero again on return.
  std::vector<uint32_t>& shared = shared_;
  std::vector<uint32_t> touched;
  for (uint32_t word : mine) {
    for (uint32_t other : postings_[word]) {
      if (shared[other]++ == 0) touched.push_back(other);
    }
  }
  std::vector<std::pair<double, const store::FollowupRow*>> scored;
  for (uint32_t other : touched) {
    const uint32_t count = shared[other];
    shared[other] = 0;
    if (removed_[other] || pool_[other].id == pool_[index].id) continue;
    const double overlap = static_cast<double>(count) /
                           static_cast<double>(std::min(mine.size(), words_[other].size()));
    if (overlap >= kMinOverlap) scored.emplace_back(overlap, &pool_[other]);
  }
  return topCandidates(std::move(scored));
}

JSONValue state(const Subject& subject, const std::vector<Candidate>& candidates) {
  std::vector<JSONValue::Member> followup = {
      {"id", JSONValue(fid(subject.id))},
      {"kind", JSONValue(std::string(enumText(subject.kind)))},
      {"text", JSONValue(subject.text)},
      {"opened", JSONValue(subject.opened)},
      {"seen", JSONValue(subject.seenCount)}};
  if (subject.owner) followup.emplace_back("owner", JSONValue(*subject.owner));
  if (subject.dueHint && !subject.dueHint->empty())
    followup.emplace_back("due", JSONValue(*subject.dueHint));
  if (subject.app) followup.emplace_back("app", JSONValue(*subject.app));
  std::vector<JSONValue::Member> members = {{"followup", JSONValue::object(std::move(followup))}};
  if (!candidates.empty()) {
    JSONValue::Array similar;
    for (const Candidate& c : candidates) {
      std::vector<JSONValue::Member> item = {{"id", JSONValue(fid(c.id))},
                                             {"kind", JSONValue(std::string(enumText(c.kind)))},
                                             {"text", JSONValue(c.text)},
                                             {"opened", JSONValue(c.opened)}};
      if (c.owner) item.emplace_back("owner", JSONValue(*c.owner));
      similar.push_back(JSONValue::object(std::move(item)));
    }
    members.emplace_back("similar", JSONValue(std::move(similar)));
  }
  return JSONValue::object(std::move(members));
}

llm::DecisionQuestions questions(const std::vector<Candidate>& candidates) {
  llm::DecisionQuestions out;
  if (!candidates.empty()) {
    std::vector<llm::DecisionOption> options;
    for (const Candidate& c : candidates)
      options.push_back({fid(c.id), "the similar entry whose id is " + std::to_string(c.id)});
    options.push_back({"none", std::string("a different loop")});
    out.emplace_back(
        std::string(kDuplicateKey),
        llm::DecisionQuestion::makeChoice(
            instructionsWithRules(
                "The state's `similar` items share words with this one. Is one of them the same "
                "open loop \u2014 the same thing to do, for the same people, said another way "
                "\u2014 and which? `none` when they are different loops."),
            std::move(options)));
  }
  out.emplace_back(
      std::string(kIsTaskKey),
      llm::DecisionQuestion::makeNoul(
          instructionsWithRules("Is this an open loop at all \u2014 a commitment, a todo, a "
                                "question awaiting an answer, a blocker \u2014 rather than a "
                                "description of a page, a heading, a menu item, a log line or a "
                                "fact?"),
          std::string("an open loop: a commitment, a todo, a question awaiting an answer, a "
                      "blocker"),
          std::string("a description, a heading, a label, a log line, a fact \u2014 nothing to "
                      "do")));
  out.emplace_back(
      std::string(kOwnerKey),
      llm::DecisionQuestion::choice(
          "Whose loop is it? The user's own, somebody else's toward the user, a coding agent's, "
          "or the words do not say.",
          {{"me", std::string("the user's own commitment or todo \u2014 something they said they "
                              "would do or must do")},
           {"other",
            std::string("somebody else's commitment to the user, or a thing the user is waiting "
                        "on")},
           {"agent", std::string("a coding agent's task in a terminal or an agent window \u2014 "
                                 "the agent is doing it")},
           {"unknown", std::string("the words do not say whose it is")}}));
  return out;
}

std::optional<Reading> read(const llm::DecisionResponse& response) {
  const llm::DecisionAnswer* isTask = response[std::string(kIsTaskKey)];
  const llm::DecisionAnswer* owner = response[std::string(kOwnerKey)];
  if (!isTask || isTask->type() != llm::DecisionAnswer::Type::noul) return std::nullopt;
  if (!owner || owner->type() != llm::DecisionAnswer::Type::choice) return std::nullopt;
  Reading reading;
  reading.isTask = isTask->noul().value_or(0);
  reading.owner = owner->choice().value_or("");
  reading.ownerProbability = choiceProbability(*owner);
  const llm::DecisionAnswer* duplicate = response[std::string(kDuplicateKey)];
  if (duplicate && duplicate->type() == llm::DecisionAnswer::Type::choice) {
    const std::string choice = duplicate->choice().value_or("none");
    if (choice != "none") {
      if (const std::optional<int64_t> id = followupIDOf(choice)) {
        reading.duplicateOf = id;
        reading.duplicateProbability = choiceProbability(*duplicate);
      }
    }
  }
  return reading;
}

}  // namespace FollowupTriage

// ---- The pass -------------------------------------------------------------------------------

FollowupTriagePass::Applied FollowupTriagePass::triage(const store::FollowupRow& row,
                                                       const std::vector<store::FollowupRow>& pool,
                                                       int64_t now, bool dryRun) const {
  return ask(row, FollowupTriage::candidates(row, pool), now, dryRun);
}

FollowupTriagePass::Applied FollowupTriagePass::ask(const store::FollowupRow& row,
                                                    const std::vector<store::FollowupRow>& similar,
                                                    int64_t now, bool dryRun) const {
  using namespace FollowupTriage;

  Subject subject{row.id,        row.kind,    row.text,
                  row.owner,     row.dueHint, periods.string(row.createdAt, kOpenedFormat),
                  row.seenCount, std::nullopt};
  if (row.sessionID) {
    if (const std::optional<store::SessionRecord> session = store::session(store, *row.sessionID))
      subject.app = session->appBundleID;
  }
  std::vector<Candidate> offered;
  for (const store::FollowupRow& c : similar)
    offered.push_back({c.id, c.kind, c.text, c.owner, periods.string(c.createdAt, kOpenedFormat)});

  llm::DecisionRequest request;
  request.role = llm::ModelRole::followupTriage;
  request.state = state(subject, offered);
  request.questions = questions(offered);
  const llm::DecisionResponse response = client.decide(request);
  if (const std::optional<std::string> violation = response.invariantViolation(request.questions)) {
    throw llm::LLMError::badResponse(std::string(kRole) + ": " + *violation);
  }
  const std::optional<Reading> reading = read(response);
  if (!reading)
    throw llm::LLMError::badResponse(std::string(kRole) + ": no is_task or owner in the answer");

  Applied applied;
  applied.servedBy = response.servedBy;
  const std::string sources = MemoryJSON::idArray({row.snapshotID});
  store::DecisionBatchRecord batch;
  batch.role = std::string(kRole);
  batch.sessionID = row.sessionID;
  batch.stateJSON = request.state.jsonText();
  batch.metaJSON = JSONValue::object({{"followup_id", JSONValue(row.id)}}).jsonText();
  batch.sourceIDs = sources;
  batch.state = "fresh";
  batch.createdAt = now;
  const int64_t batchID = store::insertDecisionBatch(store, batch);
  for (const auto& [key, question] : request.questions) {
    const llm::DecisionAnswer* answer = response[key];
    if (!answer) continue;
    store::DecisionLabelRecord label;
    label.role = std::string(kRole);
    label.question = key;
    label.kind = std::string(answer->typeName());
    label.targetTable = "followups";
    label.targetID = row.id;
    label.stateJSON = "";
    label.questionJSON = question.json().jsonText();
    label.sourceIDs = sources;
    label.answerJSON = answer->json().jsonText();
    label.confidence = labelConfidence(*answer);
    label.servedBy = std::string(llm::rawValue(response.servedBy));
    label.model = response.model.id;
    label.applied = !dryRun;
    label.state = "fresh";
    label.createdAt = now;
    label.batchID = batchID;
    label.labelSource = "model";
    store::insertDecisionLabel(store, label);
    ++applied.labels;
  }
  if (dryRun) return applied;

  if (reading->duplicateOf && reading->duplicateProbability >= duplicateThreshold()) {
    const auto match = std::find_if(similar.begin(), similar.end(),
                                    [&](const auto& c) { return c.id == *reading->duplicateOf; });
    if (match != similar.end()) {
      const bool candidateSurvives = isConfirmed(*match) || match->createdAt < row.createdAt ||
                                     (match->createdAt == row.createdAt && match->id < row.id);
      const int64_t survivor = candidateSurvives ? match->id : row.id;
      const int64_t loser = candidateSurvives ? row.id : match->id;
      if (foldFollowupIfOpen(store, loser, survivor, now)) {
        applied.folded = true;
        applied.foldedAway = loser;
      }
      return applied;
    }
  }
  if (reading->isTask < kNotATaskBelow) {
    applied.dismissed = dismissFollowupIfOpen(store, row.id, "not_a_task", now);
    return applied;
  }
  if (reading->ownerProbability >= kOwnerAtLeast && reading->owner != "unknown" &&
      (!row.owner || *row.owner == "unknown")) {
    applied.ownerSet = setFollowupOwnerIfUnknown(store, row.id, reading->owner, now);
  }
  return applied;
}

FollowupTriagePass::Outcome FollowupTriagePass::run(int64_t now, int64_t limit, bool dryRun) const {
  Outcome outcome;
  if (limit < 1) return outcome;
  const std::vector<store::FollowupRow> pool =
      store::followups(store, store::FollowupStatus::open, kMaxPool);
  std::vector<size_t> subjects;
  for (size_t i = 0; i < pool.size(); ++i) {
    if (!isConfirmed(pool[i])) subjects.push_back(i);
  }
  std::stable_sort(subjects.begin(), subjects.end(), [&](size_t a, size_t b) {
    const store::FollowupRow& x = pool[a];
    const store::FollowupRow& y = pool[b];
    return x.updatedAt != y.updatedAt ? x.updatedAt < y.updatedAt : x.id < y.id;
  });
  if (subjects.size() > static_cast<size_t>(limit)) subjects.resize(static_cast<size_t>(limit));

  // The handled ids: skipped as subjects and left out of later pools.
  std::set<int64_t> handled;
  FollowupTriage::CandidateIndex index(pool);
  auto handle = [&](int64_t id) {
    handled.insert(id);
    index.remove(id);
  };
  for (size_t at : subjects) {
    const store::FollowupRow* subject = &pool[at];
    if (handled.count(subject->id) > 0) continue;
    Applied applied;
    try {
      applied = ask(*subject, index.candidates(at), now, dryRun);
    } catch (const llm::LLMError& error) {
      if (!FactWriter::isRefusal(error)) throw;
      platform::Logger("memory").info("followup triage: unserved (" + error.description() + ")");
      outcome.unserved = true;
      return outcome;
    } catch (const Cancelled&) {
      throw;  // a requested stop ends the pass
    } catch (const std::exception& error) {
      outcome.errors.push_back("followup " + std::to_string(subject->id) + ": " + describe(error));
      if (outcome.errors.size() >= kMaxErrors) return outcome;
      continue;
    }
    ++outcome.asked;
    ++outcome.calls;
    outcome.labels += applied.labels;
    outcome.servedBy = applied.servedBy;
    if (applied.folded) {
      ++outcome.folded;
      // The row the store dismissed leaves the run; the survivor stays a candidate.
      if (applied.foldedAway) handle(*applied.foldedAway);
    }
    if (applied.dismissed) {
      ++outcome.notTasks;
      handle(subject->id);
    }
    if (applied.ownerSet) ++outcome.ownersSet;
  }
  return outcome;
}

}  // namespace tavrel::memory
