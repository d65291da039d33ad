#include "store/memory/fact_review.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/civil_days.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/memory/followup_edits.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

// Ids are bound this many at a time.
constexpr size_t kIdsPerStatement = 400;
// Longest chain of assignments followed when resolving a folded fact's survivor.
constexpr int kMaxResolveSteps = 64;

// A live keyed fact as the plan reads it.
struct Live {
  int64_t id = 0;
  std::string kind;
  std::string textKey;
};

int warmth(std::string_view state) {
  if (state == "warm") return 1;
  if (state == "hot") return 2;
  return 0;
}

std::string marks(const std::vector<int64_t>& ids) { return placeholders(ids.size()); }

int64_t evidenceCount(Database& db, const std::vector<int64_t>& folded) {
  int64_t n = 0;
  for (const auto& chunk : chunks(folded, kIdsPerStatement)) {
    n += db.fetchInt64("SELECT COUNT(*) FROM fact_evidence WHERE fact_id IN (" + marks(chunk) + ")",
                       platform::idArguments(chunk))
             .value_or(0);
  }
  return n;
}

// The plan: for each survivor the facts folded into it, and every fact the folding names (the
// survivors among them) as the plan read it.
struct StickPlan {
  std::unordered_map<int64_t, Live> facts;
  std::map<int64_t, std::vector<int64_t>> merged;

  // The planned fact with that id, or null.
  const Live* fact(int64_t id) const {
    auto it = facts.find(id);
    return it == facts.end() ? nullptr : &it->second;
  }
};

StickPlan planSticking(Database& db) {
  StickPlan plan;
  // The rows come in key order; a group is a run of rows of one kind and key, its first row
  // the survivor (oldest, then lowest id). Only the group being read and the one before it
  // are held.
  struct Group {
    std::string kind, key;
    std::vector<int64_t> ids;
  };
  Group previous, current;
  bool hasPrevious = false;
  std::unordered_map<int64_t, int64_t> assigned;
  // Keeps a fact the folding names, as the plan read it.
  auto note = [&](int64_t id, const Group& g) {
    plan.facts.try_emplace(id, Live{id, g.kind, g.key});
  };
  // Prefix groups: neighbours of one kind in key order, where the longer key continues the
  // shorter one after a blank. Keys hold only letters, numbers and single blanks, so every
  // key that continues K after a blank sorts right after K. Run when the current group ends.
  auto endGroup = [&] {
    if (hasPrevious && previous.kind == current.kind && current.key.size() > previous.key.size() &&
        keyCovers(previous.key, current.key)) {
      for (int64_t id : previous.ids) {
        assigned[id] = current.ids.front();
        note(id, previous);
      }
      note(current.ids.front(), current);
    }
    std::swap(previous, current);
    hasPrevious = true;
  };
  db.forEachRow(
      "SELECT id, kind, text_key, state, created_at FROM facts\n"
      "WHERE state IN ('warm', 'hot', 'cold') AND text_key <> ''\n"
      "ORDER BY kind, text_key, created_at, id",
      {}, [&](const platform::Statement& st) {
        const int64_t id = st.cell(0).int64("id");
        const std::string_view kind = st.cell(1).optionalText("kind").value_or("");
        const std::string_view key = st.cell(2).optionalText("text_key").value_or("");
        // The other columns are checked as they always were: a malformed one fails the plan.
        st.cell(3).optionalText("state");
        st.cell(4).optionalInt64("created_at");
        if (!current.ids.empty() && current.kind == kind && current.key == key) {
          // An exact duplicate folds into its group's survivor.
          assigned[id] = current.ids.front();
          note(current.ids.front(), current);
          note(id, current);
          current.ids.push_back(id);
          return;
        }
        if (!current.ids.empty()) endGroup();
        current.kind.assign(kind);
        current.key.assign(key);
        current.ids.assign(1, id);
      });
  if (!current.ids.empty()) endGroup();

  for (const auto& [id, to] : assigned) {
    int64_t at = to;
    for (int step = 0; step < kMaxResolveSteps; ++step) {
      auto next = assigned.find(at);
      if (next == assigned.end() || next->second == at) break;
      at = next->second;
    }
    if (at != id) plan.merged[at].push_back(id);
  }
  for (auto& [root, ids] : plan.merged) std::sort(ids.begin(), ids.end());
  return plan;
}

// The planned facts (the root among them) that are still live with their planned kind and
// key, read inside the write.
std::set<int64_t> stillAsPlanned(Database& db, const StickPlan& plan,
                                 const std::vector<int64_t>& ids) {
  std::set<int64_t> ok;
  for (const auto& chunk : chunks(ids, kIdsPerStatement)) {
    for (const Row& row : db.fetchAll(
             "SELECT id, kind, text_key, state FROM facts WHERE id IN (" + marks(chunk) + ")",
             platform::idArguments(chunk))) {
      const Live* planned = plan.fact(row.getInt64("id"));
      const std::string state = row.getOptionalString("state").value_or("");
      if (planned != nullptr && (state == "cold" || state == "warm" || state == "hot") &&
          row.getOptionalString("kind") == planned->kind &&
          row.getOptionalString("text_key") == planned->textKey) {
        ok.insert(planned->id);
      }
    }
  }
  return ok;
}

// Folds `folded` into `root` (steps: evidence, links, counters, state, retirement).
void foldFactReview(Database& db, int64_t root, const std::vector<int64_t>& folded, int64_t now,
                    FactStickOutcome& outcome) {
  int64_t seen = 0, reads = 0;
  std::optional<int64_t> seenAt, readAt;
  std::optional<double> confidence;
  std::string state;
  int bestWarmth = -1;
  for (const auto& chunk : chunks(folded, kIdsPerStatement)) {
    const std::string in = "(" + marks(chunk) + ")";
    outcome.evidenceMoved +=
        db.fetchInt64("SELECT COUNT(*) FROM fact_evidence WHERE fact_id IN " + in,
                      platform::idArguments(chunk))
            .value_or(0);
    db.execute("UPDATE fact_evidence SET fact_id = ? WHERE fact_id IN " + in,
               platform::idArguments(chunk, {root}));
    outcome.linksMoved += db.fetchInt64("SELECT COUNT(*) FROM fact_links WHERE fact_id IN " + in,
                                        platform::idArguments(chunk))
                              .value_or(0);
    db.execute(
        "INSERT OR IGNORE INTO fact_links (fact_id, entity_id, relation)\n"
        "SELECT ?, entity_id, relation FROM fact_links WHERE fact_id IN " +
            in,
        platform::idArguments(chunk, {root}));
    db.execute("DELETE FROM fact_links WHERE fact_id IN " + in, platform::idArguments(chunk));
    std::optional<Row> sums = db.fetchOne(
        "SELECT COALESCE(SUM(seen_count), 0) AS seen, COALESCE(SUM(read_count), 0) AS reads,\n"
        "       MAX(last_seen_at) AS seen_at, MAX(last_read_at) AS read_at,\n"
        "       MAX(confidence) AS confidence\n"
        "FROM facts WHERE id IN " +
            in,
        platform::idArguments(chunk));
    if (sums) {
      seen += sums->getInt64("seen");
      reads += sums->getInt64("reads");
      auto keepMax = [](auto& into, auto value) {
        if (value && (!into || *value > *into)) into = value;
      };
      keepMax(seenAt, sums->getOptionalInt64("seen_at"));
      keepMax(readAt, sums->getOptionalInt64("read_at"));
      keepMax(confidence, sums->getOptionalDouble("confidence"));
    }
    StatementArguments stateArguments = platform::idArguments(chunk);
    stateArguments.append(root);
    for (const Row& row :
         db.fetchAll("SELECT state FROM facts WHERE id IN " + in + " OR id = ?", stateArguments)) {
      std::string s = row.getOptionalString(0).value_or("");
      if (warmth(s) > bestWarmth) {
        bestWarmth = warmth(s);
        state = s;
      }
    }
  }
  if (bestWarmth < 0) state = "warm";
  db.execute(
      "UPDATE facts SET\n"
      "  seen_count = seen_count + ?,\n"
      "  read_count = read_count + ?,\n"
      "  last_seen_at = MAX(last_seen_at, COALESCE(?, 0)),\n"
      "  last_read_at = MAX(COALESCE(last_read_at, 0), COALESCE(?, 0)),\n"
      "  confidence = MAX(confidence, COALESCE(?, 0)),\n"
      "  state = ?,\n"
      "  updated_at = ?\n"
      "WHERE id = ?",
      {seen, reads, platform::dbValue(seenAt), platform::dbValue(readAt),
       platform::dbValue(confidence), state, now, root});
  db.execute("UPDATE facts SET last_read_at = NULL WHERE id = ? AND last_read_at = 0", {root});
  for (const auto& chunk : chunks(folded, kIdsPerStatement)) {
    db.execute(
        "UPDATE facts SET state = 'gone', merged_into = ?, text_key = '', updated_at = ?\n"
        "WHERE id IN (" +
            marks(chunk) + ")",
        platform::idArguments(chunk, {root, now}));
  }
}

}  // namespace

const MemoryReviewPolicy& MemoryReviewPolicy::defaultPolicy() {
  static const MemoryReviewPolicy policy{};
  return policy;
}

int64_t FactStickOutcome::stuck() const {
  int64_t n = 0;
  for (const auto& [root, ids] : merged) n += static_cast<int64_t>(ids.size());
  return n;
}

FactStickOutcome stickFacts(TavrelStore& store, int64_t now, bool dryRun) {
  StickPlan plan = store.dbQueue().read([&](Database& db) { return planSticking(db); });
  FactStickOutcome outcome;
  if (plan.merged.empty()) return outcome;
  if (dryRun) {
    outcome.merged = plan.merged;
    store.dbQueue().read([&](Database& db) {
      for (const auto& [root, folded] : plan.merged) {
        outcome.evidenceMoved += evidenceCount(db, folded);
      }
    });
    return outcome;
  }
  store.dbQueue().write([&](Database& db) {
    outcome = FactStickOutcome{};
    for (const auto& [root, planned] : plan.merged) {
      std::vector<int64_t> all = planned;
      all.push_back(root);
      std::set<int64_t> ok = stillAsPlanned(db, plan, all);
      if (!ok.count(root)) continue;
      std::vector<int64_t> folded;
      for (int64_t id : planned) {
        if (ok.count(id)) folded.push_back(id);
      }
      if (folded.empty()) continue;
      foldFactReview(db, root, folded, now, outcome);
      outcome.merged[root] = folded;
    }
  });
  return outcome;
}

FactCoolOutcome coolFacts(TavrelStore& store, int64_t now, const MemoryReviewPolicy& policy,
                          bool dryRun) {
  const int64_t retireCut = now - policy.goneAfterDays * platform::kDayMs;
  const int64_t staleCut = now - policy.coldToStaleDays * platform::kDayMs;
  const int64_t coldCut = now - policy.warmToColdDays * platform::kDayMs;
  const int64_t hotCut = now - policy.hotWindowDays * platform::kDayMs;
  const std::string retire = "state IN ('refused', 'stale') AND updated_at < ?";
  const std::string stale = "state = 'cold' AND MAX(last_seen_at, COALESCE(last_read_at, 0)) < ?";
  const std::string coolWarm =
      "state = 'warm' AND MAX(last_seen_at, COALESCE(last_read_at, 0)) < ?";
  const std::string coolHot = "state = 'hot' AND MAX(last_seen_at, COALESCE(last_read_at, 0)) < ?";
  const std::string warmUp =
      "state = 'warm' AND read_count >= ? AND COALESCE(last_read_at, 0) >= ?";
  const std::string retiredEvidence =
      "FROM fact_evidence WHERE fact_id IN (SELECT id FROM facts WHERE " + retire + ")";

  FactCoolOutcome out;
  if (dryRun) {
    store.dbQueue().read([&](Database& db) {
      auto count = [&](const std::string& sql, const StatementArguments& a) {
        return db.fetchInt64(sql, a).value_or(0);
      };
      out.gone = count("SELECT COUNT(*) FROM facts WHERE " + retire, {retireCut});
      out.evidenceDropped = count("SELECT COUNT(*) " + retiredEvidence, {retireCut});
      out.staled = count("SELECT COUNT(*) FROM facts WHERE " + stale, {staleCut});
      out.cooled = count("SELECT COUNT(*) FROM facts WHERE " + coolWarm, {coldCut}) +
                   count("SELECT COUNT(*) FROM facts WHERE " + coolHot, {hotCut});
      out.warmed = count("SELECT COUNT(*) FROM facts WHERE " + warmUp, {policy.hotReads, hotCut});
    });
    return out;
  }
  store.dbQueue().write([&](Database& db) {
    out = FactCoolOutcome{};
    db.execute("DELETE " + retiredEvidence, {retireCut});
    out.evidenceDropped = db.changesCount();
    db.execute("UPDATE facts SET state = 'gone', text_key = '', updated_at = ? WHERE " + retire,
               {now, retireCut});
    out.gone = db.changesCount();
    db.execute("UPDATE facts SET state = 'stale', updated_at = ? WHERE " + stale, {now, staleCut});
    out.staled = db.changesCount();
    db.execute("UPDATE facts SET state = 'cold', updated_at = ? WHERE " + coolWarm, {now, coldCut});
    out.cooled = db.changesCount();
    db.execute("UPDATE facts SET state = 'warm', updated_at = ? WHERE " + coolHot, {now, hotCut});
    out.cooled += db.changesCount();
    db.execute("UPDATE facts SET state = 'hot', updated_at = ? WHERE " + warmUp,
               {now, policy.hotReads, hotCut});
    out.warmed = db.changesCount();
  });
  return out;
}

void markFactsRead(TavrelStore& store, const std::vector<int64_t>& ids, int64_t now) {
  if (ids.empty()) return;
  store.dbQueue().write([&](Database& db) {
    for (const auto& chunk : chunks(ids, kIdsPerStatement)) {
      db.execute(
          "UPDATE facts SET read_count = read_count + 1, last_read_at = ?\n"
          "WHERE id IN (" +
              marks(chunk) + ")",
          platform::idArguments(chunk, {now}));
    }
  });
}

int64_t recordMemoryReview(TavrelStore& store, const MemoryReviewRecord& record) {
  return store.dbQueue().write([&](Database& db) {
    MemoryReviewRecord row = record;
    insertRecord(db, row);
    return *row.id;
  });
}

std::vector<MemoryReviewRecord> memoryReviews(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<MemoryReviewRecord>(
        db, "SELECT * FROM memory_reviews ORDER BY started_at DESC, id DESC LIMIT ?", {limit});
  });
}

std::map<FactState, int64_t> factStateCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::map<FactState, int64_t> counts;
    for (const Row& row : db.fetchAll("SELECT state, COUNT(*) AS n FROM facts GROUP BY state")) {
      std::optional<std::string> text = row.getOptionalString("state");
      std::optional<FactState> s = text ? enumFromText<FactState>(*text) : std::nullopt;
      if (s) counts[*s] = row.getInt64("n");
    }
    return counts;
  });
}

int64_t factEvidenceCount(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT COUNT(*) FROM fact_evidence").value_or(0);
  });
}

}  // namespace tavrel::store
