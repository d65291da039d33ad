// The session digester: the memory job that turns one finished capture session into a
// stored digest, resolved entities, facts, follow-ups and work items.
//
// `digest` reads the session and its snapshots, strips the app's window chrome, asks the
// session_digest role for the digest (summary, topics, entities, relations, follow-ups,
// salience) under its closed schema, keeps the first 12 entities and 8 relations, removes
// citations to ids the model was not given, and stores the digest as sorted-key JSON with
// state done. Then it resolves the digest's entities, has the fact writer rewrite the
// session's facts, turns the follow-ups into admitted, dated, linked records without the
// person's refused ones, stores them, and drives the work list: promotion, evidence stamps,
// context rows and re-ranking. It returns the counts the job runner adds to its report.
//
// Failures: a missing session is `MemoryError::missingTarget`; an empty summary is
// `MemoryError::badDigest`; model and store errors pass through. Nothing is written before
// the model has answered. After the digest is stored, an entity resolution, promotion,
// context or ranking failure is logged and counted as nothing; a fact-writer, follow-up or
// evidence-stamp failure fails the job with the digest left stored.
//
// Entity resolution and work promotion live in other areas of the memory; the digester
// reaches them through `DigestNeighbours`, whose plain form resolves and promotes nothing.
// A digester holds references to everything it uses; the caller keeps them alive and runs
// one session's digest under that session's lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "llm/models.h"
#include "memory/digest/chrome_detector.h"
#include "memory/digest/digest_output.h"
#include "memory/digest/digest_refusals.h"
#include "memory/digest/followup_rules.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "memory/period_calendar.h"
#include "memory/prompt_library.h"
#include "store/records/chronicle_records.h"
#include "store/records/fact_records.h"
#include "store/records/snapshot_records.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::memory {

// What resolving a digest's entities gave.
struct EntityResolution {
  int64_t linked = 0;
  int64_t created = 0;
  int64_t suggestions = 0;
  int64_t mentions = 0;
  int64_t links = 0;
  int64_t admitted = 0;
  int64_t candidates = 0;
  ReasonCounts<AdmissionRefusal> refusals{};
  ReasonCounts<LinkRefusal> linkRefusals{};
  // Normalised name → entity id of every resolved entity.
  std::map<std::string, int64_t> entityIDsByKey{};
  bool operator==(const EntityResolution&) const = default;
};

// The passes of other memory areas that a digest runs.
class DigestNeighbours {
 public:
  virtual ~DigestNeighbours() = default;
  // Admits or refuses the digest's entities and writes its relations as links.
  virtual EntityResolution resolve(const SessionDigest& digest, int64_t sessionID,
                                   int64_t startedAt,
                                   const std::vector<store::SnapshotRecord>& snapshots,
                                   const ChromeHashes& chrome, int64_t now) = 0;
  // Turns stored follow-ups (with their ids; 0 or less is skipped) into work items; returns
  // how many it wrote.
  virtual int64_t promote(const std::vector<store::FollowupRecord>& records,
                          const std::vector<int64_t>& ids, const store::SessionRecord& session) = 0;
};

// Resolves and promotes nothing.
class NoDigestNeighbours : public DigestNeighbours {
 public:
  EntityResolution resolve(const SessionDigest&, int64_t, int64_t,
                           const std::vector<store::SnapshotRecord>&, const ChromeHashes&,
                           int64_t) override {
    return {};
  }
  int64_t promote(const std::vector<store::FollowupRecord>&, const std::vector<int64_t>&,
                  const store::SessionRecord&) override {
    return 0;
  }
};

class SessionDigester {
 public:
  struct Input {
    std::string text;
    int64_t chromeLinesStripped = 0;
    bool operator==(const Input&) const = default;
  };

  struct Outcome {
    bool digestWritten = false;
    int64_t followupsInserted = 0;
    bool skipped = false;
    int64_t candidateLines = 0;
    int64_t selectChunks = 0;
    int64_t factsWritten = 0;
    std::map<store::FactKind, int64_t> factsByKind{};
    int64_t coldFacts = 0;
    int64_t labelsWritten = 0;
    bool selectUnserved = false;
    int64_t listViewSnapshots = 0;
    int64_t delegatedTasks = 0;
    int64_t entitiesLinked = 0;
    int64_t entitiesCreated = 0;
    int64_t entitiesAdmitted = 0;
    int64_t candidatesHeld = 0;
    ReasonCounts<AdmissionRefusal> admissionsRefused{};
    FollowupRefusals followupsRefused{};
    int64_t followupsDated = 0;
    int64_t mergeSuggestionsRaised = 0;
    int64_t linksWritten = 0;
    ReasonCounts<LinkRefusal> linksRefused{};
    int64_t chromeLinesStripped = 0;
    int64_t citationsStripped = 0;
    std::optional<llm::ModelRole> batchRole{};
    int64_t tasksRanked = 0;
    bool operator==(const Outcome&) const = default;
  };

  static constexpr size_t kMaxEntities = 12;
  static constexpr size_t kMaxRelations = 8;

  SessionDigester(store::TavrelStore& store, const LLMClient& client, const PromptLibrary& prompts,
                  const MemoryConfig& config, const PeriodCalendar& periods,
                  ChromeCache& chromeCache, const FollowupRules& rules,
                  DigestNeighbours& neighbours)
      : store_(store),
        client_(client),
        prompts_(prompts),
        config_(config),
        periods_(periods),
        chromeCache_(chromeCache),
        rules_(rules),
        neighbours_(neighbours) {}

  // The job body for one session.
  Outcome digest(int64_t sessionID, int64_t now, std::stop_token stop = {});

  // The session text given to the model: each snapshot with an id and new text once, its
  // chrome stripped, under a "[snap:ID HH:mm:ss]" header, within about `limit` characters;
  // "\n\n[truncated]" closes a text that was cut.
  static Input input(const std::vector<store::SnapshotRecord>& snapshots, int64_t limit,
                     const PeriodCalendar& periods, const ChromeHashes& chrome,
                     const MemoryConfig& config);

  // The user turn: the last window's title, address and domain, then the session text,
  // fenced; then the ask.
  static std::string userTurn(int64_t sessionID,
                              const std::vector<store::SnapshotRecord>& snapshots,
                              const std::string& text);

 private:
  store::TavrelStore& store_;
  const LLMClient& client_;
  const PromptLibrary& prompts_;
  const MemoryConfig& config_;
  const PeriodCalendar& periods_;
  ChromeCache& chromeCache_;
  const FollowupRules& rules_;
  DigestNeighbours& neighbours_;
};

}  // namespace tavrel::memory
