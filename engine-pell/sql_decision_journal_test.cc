// The decision journal over real engine store files: statements, spend receipts, retirement,
// read-only stores, id order, provenance, and a live call's row read back with the system's
// sqlite3 shell.

#include "engine-pell/sql_decision_journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine-pell/testing/pell_rig.h"
#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using testing::TestClock;
using Kind = PellAccountingError::Kind;

constexpr double kNoon = 1710086400.0;  // 2024-03-10T16:00Z, 12:00 in New York
constexpr double kDays35 = 3024000;

struct Store {
  TempDir dir;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(kNoon, "America/New_York");
  std::shared_ptr<EngineStore> store;
  std::shared_ptr<SQLDecisionJournal> journal;

  explicit Store(EngineStoreOptions options = {}) { open(options); }
  void open(EngineStoreOptions options) {
    journal.reset();
    if (store) store->close();
    store = std::make_shared<EngineStore>(EngineStoreLayout::split(dir / "engine"), clock, "k",
                                          options);
    journal = std::make_shared<SQLDecisionJournal>(store);
  }
  void sql(const char* text) {
    store->write([&](const EngineWriter& w) { w.execute(StoreSQL::trusted(text)); });
  }
  int64_t count(const char* table) {
    return store->read([&](const EngineReader& r) {
      return *r.fetchOne(StoreSQL::trusted(std::string("SELECT COUNT(*) AS n FROM ") + table))
                  ->int_("n");
    });
  }
  std::string path() { return dir / "engine/memory.db"; }
};

PellDecisionRecord rowSqlDecisionJournal(std::optional<double> t, std::optional<double> cost,
                                         const char* hash = "h") {
  PellDecisionRecord r;
  r.t = t;
  r.costUSD = cost;
  r.inputHash = hash;
  r.purpose = "title";
  r.subject = "s";
  r.promptVersion = "title-v4";
  return r;
}

template <typename F>
void expectAccounting(Kind kind, F&& body) {
  try {
    body();
    ADD_FAILURE() << "no PellAccountingError";
  } catch (const PellAccountingError& e) {
    EXPECT_EQ(e.kind(), kind) << e.description();
  }
}

// Records the statement texts a connection runs, as written (before binding).
class StatementTrace {
 public:
  explicit StatementTrace(EngineStore& store) : store_(store) {
    store_.read([&](const EngineReader& r) {
      db_ = r.db().raw();
      sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::callback, this);
      return 0;
    });
    texts.clear();
  }
  ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  // The statements of the journal, without the store's transaction frame.
  std::vector<std::string> journalStatements() const {
    std::vector<std::string> out;
    for (const std::string& t : texts) {
      if (t.rfind("BEGIN", 0) == 0 || t.rfind("COMMIT", 0) == 0 || t.rfind("ROLLBACK", 0) == 0 ||
          t.rfind("PRAGMA", 0) == 0 || t.rfind("--", 0) == 0) {
        continue;
      }
      out.push_back(t);
    }
    return out;
  }
  std::vector<std::string> texts;

 private:
  static int callback(unsigned, void* self, void*, void* x) {
    static_cast<StatementTrace*>(self)->texts.emplace_back(static_cast<const char*>(x));
    return 0;
  }
  EngineStore& store_;
  sqlite3* db_ = nullptr;
};

std::string shell(const std::string& path, const std::string& sql) {
  std::string command = "sqlite3 -readonly '" + path + "' \"" + sql + "\"";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 512> buffer{};
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
    out += buffer.data();
  }
  return out;
}

TEST(SQLDecisionJournal, LookupsAppendAndTheExactStatements) {
  Store s;
  StatementTrace trace(*s.store);
  PellDecisionRecord failed = rowSqlDecisionJournal(kNoon, 0.5);
  failed.error = "http 503: down";
  failed.id = 99;
  EXPECT_EQ(s.journal->append(failed), 1);
  EXPECT_EQ(s.journal->append(rowSqlDecisionJournal(kNoon, 0.25)), 2);
  EXPECT_EQ(s.journal->append(rowSqlDecisionJournal(kNoon, 0.0)), 3);
  EXPECT_EQ(s.journal->firstAnswered("h")->id, 2);
  std::vector<int64_t> ids;
  for (const auto& r : s.journal->answered("h")) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(s.journal->latestAnswered("title", "s", "title-v4")->id, 3);
  EXPECT_FALSE(s.journal->latestAnswered("title", "s", "title-v5"));
  EXPECT_EQ(s.journal->record(1)->error, "http 503: down");
  EXPECT_FALSE(s.journal->record(4));
  EXPECT_DOUBLE_EQ(s.journal->spentForAdmission(kNoon - 10, kNoon + 10), 0.75);

  std::vector<std::string> appendTexts = {
      "SELECT 1 AS n FROM sqlite_master WHERE type='trigger' AND name='decisions_meter'",
      "SELECT COALESCE(MAX(id), 0) AS n FROM decisions",
      "INSERT INTO decisions(t, model, purpose, input_hash, input_refs, subject, state, "
      "state_chars, questions,\n question_ids, answers, input_tokens, output_tokens, cost_usd, "
      "latency_ms, prompt_version, error, sent,\n questions_ref, served_model, request_id, "
      "engine_version, day)\n VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      "UPDATE decisions SET producer_json=? WHERE id=?",
      "SELECT retired_before FROM pell_spend_state WHERE id=1",
      "DELETE FROM pell_spend WHERE t<?",
      "UPDATE pell_spend_state SET retired_before=? WHERE id=1",
  };
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i)
    expected.insert(expected.end(), appendTexts.begin(), appendTexts.end());
  expected.insert(
      expected.end(),
      {"SELECT * FROM decisions WHERE input_hash=? AND error IS NULL ORDER BY id LIMIT 1",
       "SELECT * FROM decisions WHERE input_hash=? AND error IS NULL ORDER BY id",
       "SELECT * FROM decisions WHERE purpose=? AND subject=? AND prompt_version=? AND error IS "
       "NULL\n ORDER BY id DESC LIMIT 1",
       "SELECT * FROM decisions WHERE purpose=? AND subject=? AND prompt_version=? AND error IS "
       "NULL\n ORDER BY id DESC LIMIT 1",
       "SELECT * FROM decisions WHERE id=?", "SELECT * FROM decisions WHERE id=?",
       "SELECT COUNT(*) AS n FROM sqlite_master WHERE type='table'\n  AND name IN "
       "('pell_spend', 'pell_spend_state')",
       "SELECT retired_before FROM pell_spend_state WHERE id=1",
       "SELECT 1 AS n FROM sqlite_master WHERE type='trigger' AND name='decisions_meter'",
       "SELECT 1 AS n FROM pell_spend WHERE t>=? AND t<? AND cost_usd IS NULL LIMIT 1",
       "SELECT cost_usd FROM pell_spend WHERE t>=? AND t<? ORDER BY rowid"});
  EXPECT_EQ(trace.journalStatements(), expected);
}

TEST(SQLDecisionJournal, ReceiptsSumWithCompensationAndZeroCostLeavesNone) {
  Store s;
  for (double cost : {0.1, 0.2, 0.3, 0.0}) s.journal->append(rowSqlDecisionJournal(kNoon, cost));
  EXPECT_EQ(s.count("pell_spend"), 3);
  EXPECT_EQ(s.journal->spent(kNoon - 1, kNoon + 1), 0.6);
  EXPECT_EQ(s.journal->spentForAdmission(kNoon - 1, kNoon + 1), 0.6);
  // Half-open: a receipt at the end of the window is not in it.
  EXPECT_EQ(s.journal->spent(kNoon - 1, kNoon), 0.0);
}

TEST(SQLDecisionJournal, WindowsThatAreNotFiniteOrEmptyAreRefusedBeforeAnyRead) {
  Store s;
  s.sql("DROP TRIGGER decisions_meter; DROP TABLE pell_spend; DROP TABLE pell_spend_state");
  double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  for (const auto& window : std::vector<std::pair<double, double>>{
           {10, 10}, {11, 10}, {nan, 10}, {0, nan}, {-inf, 10}, {0, inf}}) {
    double from = window.first, until = window.second;
    expectAccounting(Kind::invalidWindow, [&] { s.journal->spent(from, until); });
    expectAccounting(Kind::invalidWindow, [&] { s.journal->spentForAdmission(from, until); });
  }
}

TEST(SQLDecisionJournal, UnknownCostsAndTimes) {
  Store s;
  s.journal->append(
      rowSqlDecisionJournal(kNoon, std::nullopt));              // a receipt of unknown cost at noon
  s.journal->append(rowSqlDecisionJournal(std::nullopt, 1.5));  // a receipt with no time
  expectAccounting(Kind::unknownHistory, [&] { s.journal->spent(kNoon - 1, kNoon + 1); });
  expectAccounting(Kind::unknownHistory,
                   [&] { s.journal->spentForAdmission(kNoon - 1, kNoon + 1); });
  EXPECT_EQ(s.journal->spent(kNoon + 1, kNoon + 100), 0.0);
  EXPECT_EQ(shell(s.path(), "SELECT quote(t), cost_usd FROM pell_spend ORDER BY id"),
            "1710086400.0|\nNULL|1.5\n");
  // Retirement never deletes a receipt without a time.
  s.clock->set(kNoon + 100 * 86400);
  s.journal->append(rowSqlDecisionJournal(s.clock->now(), 0.0));
  EXPECT_EQ(shell(s.path(), "SELECT quote(t), cost_usd FROM pell_spend ORDER BY id"), "NULL|1.5\n");
}

TEST(SQLDecisionJournal, AppendRetiresReceiptsOlderThan35Days) {
  Store s;
  double now = kNoon;
  s.journal->append(rowSqlDecisionJournal(now - kDays35 - 10, 1.0));
  s.journal->append(rowSqlDecisionJournal(now - kDays35 + 10, 2.0));
  // The first receipt is older than the cutoff and goes at once, by its own append.
  EXPECT_EQ(s.count("pell_spend"), 1);
  double retired = *s.journal->store().read([](const EngineReader& r) {
    return r.fetchOne("SELECT retired_before FROM pell_spend_state WHERE id=1")
        ->number("retired_before");
  });
  EXPECT_EQ(retired, now - kDays35);
  EXPECT_EQ(*s.journal->spendRetentionCutoff(), now - kDays35);
  expectAccounting(Kind::retiredHistory, [&] { s.journal->spent(retired - 1, now); });
  EXPECT_EQ(s.journal->spent(retired, now), 2.0);

  // A stored retirement time beyond the new cutoff stays.
  s.sql("UPDATE pell_spend_state SET retired_before=1710000000.5 WHERE id=1");
  s.journal->append(rowSqlDecisionJournal(now, 0.0));
  EXPECT_EQ(shell(s.path(), "SELECT retired_before FROM pell_spend_state"), "1710000000.5\n");
}

TEST(SQLDecisionJournal, MissingMeterAndReadOnlyStores) {
  {
    Store s;
    s.journal->append(rowSqlDecisionJournal(kNoon, 0.5));
    s.sql("DROP TRIGGER decisions_meter");
    expectAccounting(Kind::missingMeter,
                     [&] { s.journal->append(rowSqlDecisionJournal(kNoon, 1.0)); });
    expectAccounting(Kind::missingMeter, [&] { s.journal->spent(kNoon - 1, kNoon + 1); });
    EXPECT_EQ(s.count("decisions"), 1);
    EXPECT_EQ(s.count("pell_spend"), 1);
  }
  {
    Store s;
    s.journal->append(rowSqlDecisionJournal(kNoon, 0.5));
    s.sql("DROP TABLE pell_spend_state");
    expectAccounting(Kind::missingMeter, [&] { s.journal->spent(kNoon - 1, kNoon + 1); });
  }
  {
    Store s;
    s.journal->append(rowSqlDecisionJournal(kNoon, 0.5));
    s.journal->append(rowSqlDecisionJournal(kNoon, 0.25));
    s.open(EngineStoreOptions{.readOnly = true});
    expectAccounting(Kind::readOnlyAdmission,
                     [&] { s.journal->spentForAdmission(kNoon - 1, kNoon + 1); });
    EXPECT_EQ(s.journal->spent(kNoon - 1, kNoon + 1), 0.75);
  }
  {
    // A database from before the spend tables: writable fails, read-only sums decisions.
    Store s;
    s.journal->append(rowSqlDecisionJournal(kNoon, 0.5));
    s.journal->append(rowSqlDecisionJournal(kNoon, 0.25));
    s.sql("DROP TRIGGER decisions_meter; DROP TABLE pell_spend; DROP TABLE pell_spend_state");
    expectAccounting(Kind::missingMeter, [&] { s.journal->spent(kNoon - 1, kNoon + 1); });
    s.open(EngineStoreOptions{.readOnly = true});
    EXPECT_EQ(s.journal->spent(kNoon - 1, kNoon + 1), 0.75);
    expectAccounting(Kind::readOnlyAdmission,
                     [&] { s.journal->spentForAdmission(kNoon - 1, kNoon + 1); });
  }
  {
    // Legacy: a costed row without a time anywhere makes every window unknown.
    Store s;
    s.journal->append(rowSqlDecisionJournal(std::nullopt, 0.5));
    s.sql("DROP TRIGGER decisions_meter; DROP TABLE pell_spend; DROP TABLE pell_spend_state");
    s.open(EngineStoreOptions{.readOnly = true});
    expectAccounting(Kind::unknownHistory, [&] { s.journal->spent(kNoon - 1, kNoon + 1); });
  }
}

TEST(SQLDecisionJournal, AnAppendFailingHalfWayLeavesNothing) {
  Store s;
  s.journal->append(rowSqlDecisionJournal(kNoon, 0.5));
  // The retirement step reads a stored time that is not a number, after the insert.
  s.sql("PRAGMA ignore_check_constraints=1; UPDATE pell_spend_state SET retired_before='x'");
  expectAccounting(Kind::unknownHistory,
                   [&] { s.journal->append(rowSqlDecisionJournal(kNoon, 1.0)); });
  EXPECT_EQ(s.count("decisions"), 1);
  EXPECT_EQ(s.count("pell_spend"), 1);
  EXPECT_EQ(shell(s.path(), "SELECT id, producer_json IS NOT NULL FROM decisions"), "1|1\n");
}

TEST(SQLDecisionJournal, LoadKeepsIdsInOrderAndRollsBackWhole) {
  Store s;
  PellDecisionRecord seven = rowSqlDecisionJournal(kNoon, 0.0);
  seven.id = 7;
  s.journal->load({seven});
  std::vector<PellDecisionRecord> more;
  for (int64_t id : {8, 9, 12}) {
    more.push_back(rowSqlDecisionJournal(kNoon, 0.0));
    more.back().id = id;
  }
  PellDecisionRecord again = seven;
  try {
    s.journal->load({again});
    ADD_FAILURE();
  } catch (const PellJournalError& e) {
    EXPECT_EQ(e, PellJournalError::idOutOfOrder(7));
  }
  std::vector<PellDecisionRecord> broken = more;
  broken.push_back(seven);
  EXPECT_THROW(s.journal->load(broken), PellJournalError);
  EXPECT_EQ(s.count("decisions"), 1);
  s.journal->load(more);
  std::vector<int64_t> ids;
  for (const auto& r : s.journal->records()) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{7, 8, 9, 12}));
  EXPECT_FALSE(s.journal->provenance(7));
  EXPECT_FALSE(s.journal->provenance(99));
  EXPECT_EQ(s.journal->append(rowSqlDecisionJournal(kNoon, 0.0)), 13);
  EXPECT_EQ(s.journal->provenance(13), DecisionProvenance::unknownProcess());

  // After the largest id, an append fails and writes nothing.
  PellDecisionRecord last = rowSqlDecisionJournal(kNoon, 0.0);
  last.id = std::numeric_limits<int64_t>::max();
  s.journal->load({last});
  try {
    s.journal->append(rowSqlDecisionJournal(kNoon, 1.0));
    ADD_FAILURE();
  } catch (const PellJournalError& e) {
    EXPECT_EQ(e.kind(), PellJournalError::Kind::idsExhausted);
  }
  EXPECT_EQ(s.count("decisions"), 6);
}

TEST(SQLDecisionJournal, CellsOfTheWrongKindReadAsAbsent) {
  Store s;
  s.sql(
      "INSERT INTO decisions(id, t, purpose, state_chars, answers, cost_usd, input_tokens) "
      "VALUES(1, 5, X'00', 2.5, X'7b7d', 'x', '12')");
  s.sql("INSERT INTO decisions(id, t, cost_usd, latency_ms) VALUES(2, 6, 1, 3)");
  std::vector<PellDecisionRecord> rows = s.journal->records();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].t, 5.0);
  EXPECT_FALSE(rows[0].purpose);
  EXPECT_FALSE(rows[0].stateChars);
  EXPECT_FALSE(rows[0].answers);
  EXPECT_FALSE(rows[0].costUSD);
  EXPECT_EQ(rows[0].inputTokens, 12);  // the INT column's affinity stored the text as 12
  EXPECT_EQ(rows[1].id, 2);
  EXPECT_EQ(rows[1].costUSD, 1.0);
  EXPECT_EQ(rows[1].latencyMS, 3.0);
}

TEST(SQLDecisionJournal, AJournalledLiveCallOverARealStore) {
  Store s;
  auto clock = std::make_shared<FixedClock>(kNoon, *TimeZone::named("America/New_York"));
  auto client = std::make_shared<testing::ScriptedPellClient>();
  Pell pell(s.journal, client, std::make_shared<testing::IdentityMask>(), clock, PellMode::live,
            PellBudget{2.0}, "engine-1", [] { return 0.0; });
  client->steps.push_back([](const PellRequest&) {
    PellResponse r = testing::answered(R"({"q": {"choice": "a"}})");
    r.costUSD = 1.25;
    r.inputTokens = 10;
    r.requestID = "req-1";
    return r;
  });
  PyJSON questions = PyJSON::parse(R"({"q": {"text": "which?"}})");
  PellDecision d = pell.ask("title", "title-v4", PyJSON::parse(R"({"x": 1})"), questions, "s1");
  EXPECT_FALSE(d.cached);
  EXPECT_EQ(shell(s.path(),
                  "SELECT id, purpose, subject, answers, cost_usd, request_id, day FROM decisions"),
            "1|title|s1|{\"q\":{\"choice\":\"a\"}}|1.25|req-1|2024-03-10\n");
  EXPECT_EQ(shell(s.path(), "SELECT t, cost_usd FROM pell_spend"), "1710086400.0|1.25\n");
  // The same question again is answered from the store with no call.
  EXPECT_TRUE(pell.ask("title", "title-v4", PyJSON::parse(R"({"x": 1})"), questions, "s1").cached);
  // A budget of 2.0 is passed by a second paid answer; then live calls are refused.
  client->steps.push_back([](const PellRequest&) {
    PellResponse r = testing::answered(R"({"q": {"choice": "b"}})");
    r.costUSD = 0.75;
    return r;
  });
  pell.ask("title", "title-v4", PyJSON::parse(R"({"x": 2})"), questions, "s1");
  EXPECT_EQ(pell.spentToday(), 2.0);
  try {
    pell.ask("title", "title-v4", PyJSON::parse(R"({"x": 3})"), questions, "s1");
    ADD_FAILURE();
  } catch (const PellFailure& e) {
    EXPECT_EQ(e.description(), "today's Pell spend passed $2.0");
  }
  EXPECT_EQ(shell(s.path(), "SELECT COUNT(*) FROM decisions"), "2\n");
}

}  // namespace
}  // namespace tavrel::engine
