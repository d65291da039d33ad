// The decision journal over the engine store: statement texts, record coding, spend reads
// and receipt retirement.

#include "engine-pell/sql_decision_journal.h"

#include <cmath>
#include <limits>

#include "engine-core/py_number.h"
#include "engine-store/engine_store.h"
#include "platform/database.h"

namespace tavrel::engine {

namespace {

using Kind = PellAccountingError::Kind;

constexpr double kRetention = 3024000;    // 35 days, in seconds
constexpr double kRetentionDay = 172800;  // two days back must be representable too

const StoreSQL kFirstAnswered =
    "SELECT * FROM decisions WHERE input_hash=? AND error IS NULL ORDER BY id LIMIT 1";
const StoreSQL kAnswered =
    "SELECT * FROM decisions WHERE input_hash=? AND error IS NULL ORDER BY id";
const StoreSQL kLatestAnswered =
    "SELECT * FROM decisions WHERE purpose=? AND subject=? AND prompt_version=? AND error IS NULL\n"
    " ORDER BY id DESC LIMIT 1";
const StoreSQL kRecord = "SELECT * FROM decisions WHERE id=?";
const StoreSQL kRecords = "SELECT * FROM decisions ORDER BY id";
const StoreSQL kProvenance = "SELECT producer_json FROM decisions WHERE id=?";
const StoreSQL kHasMeter =
    "SELECT 1 AS n FROM sqlite_master WHERE type='trigger' AND name='decisions_meter'";
const StoreSQL kLastID = "SELECT COALESCE(MAX(id), 0) AS n FROM decisions";
const StoreSQL kAppend =
    "INSERT INTO decisions(t, model, purpose, input_hash, input_refs, subject, state, state_chars, "
    "questions,\n"
    " question_ids, answers, input_tokens, output_tokens, cost_usd, latency_ms, prompt_version, "
    "error, sent,\n"
    " questions_ref, served_model, request_id, engine_version, day)\n"
    " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const StoreSQL kLoad =
    "INSERT INTO decisions(id, t, model, purpose, input_hash, input_refs, subject, state, "
    "state_chars,\n"
    " questions, question_ids, answers, input_tokens, output_tokens, cost_usd, latency_ms, "
    "prompt_version,\n"
    " error, sent, questions_ref, served_model, request_id, engine_version, day)\n"
    " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const StoreSQL kStamp = "UPDATE decisions SET producer_json=? WHERE id=?";
const StoreSQL kRetired = "SELECT retired_before FROM pell_spend_state WHERE id=1";
const StoreSQL kRetire = "DELETE FROM pell_spend WHERE t<?";
const StoreSQL kSetRetired = "UPDATE pell_spend_state SET retired_before=? WHERE id=1";
const StoreSQL kSpendTables =
    "SELECT COUNT(*) AS n FROM sqlite_master WHERE type='table'\n"
    "  AND name IN ('pell_spend', 'pell_spend_state')";
const StoreSQL kUnknownCost =
    "SELECT 1 AS n FROM pell_spend WHERE t>=? AND t<? AND cost_usd IS NULL LIMIT 1";
const StoreSQL kCosts = "SELECT cost_usd FROM pell_spend WHERE t>=? AND t<? ORDER BY rowid";
const StoreSQL kReceipt = "INSERT INTO pell_spend(t, cost_usd) VALUES(?, ?)";
const StoreSQL kLegacyUnknown =
    "SELECT 1 AS n FROM decisions WHERE\n"
    "  (COALESCE(cost_usd=0 AND typeof(cost_usd) IN ('integer','real'),0)=0 AND\n"
    "    (t IS NULL OR typeof(t) NOT IN ('integer','real') OR\n"
    "     t NOT BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308)) OR\n"
    "  (t>=? AND t<? AND (cost_usd IS NULL OR typeof(cost_usd) NOT IN ('integer','real') OR\n"
    "     cost_usd NOT BETWEEN 0 AND 1.7976931348623157e308)) LIMIT 1";
const StoreSQL kLegacySum =
    "SELECT COALESCE(SUM(cost_usd),0) AS spent FROM decisions WHERE t>=? AND t<?";

StoreValue textSqlDecisionJournal(const std::optional<std::string>& s) {
  return s ? StoreValue(MaskedText::alreadyMasked(*s)) : StoreValue();
}
StoreValue text(const std::string& s) { return StoreValue(MaskedText::alreadyMasked(s)); }

std::optional<std::string> textCell(const StoreCell& cell) {
  if (const MaskedText* t = cell.textValue()) return t->string();
  return std::nullopt;
}

std::optional<int64_t> intCell(const StoreCell& cell) {
  if (const int64_t* i = cell.intValue()) return *i;
  return std::nullopt;
}

bool finiteWindow(double from, double until) {
  return std::isfinite(from) && std::isfinite(until) && from < until;
}

// The stored retirement time: none while nothing was retired; a cell that is not a
// finite number is unknown history.
std::optional<double> retiredBefore(const StoreRow& row) {
  const StoreCell& cell = row.cell("retired_before");
  if (cell.isNull()) return std::nullopt;
  std::optional<double> v = cell.number();
  if (!v || !std::isfinite(*v)) throw PellAccountingError(Kind::unknownHistory);
  return v;
}

// The lookups run on the connection's kept statements: one of them precedes every model
// call. Afterwards the arguments are reset to NULLs, so the statement keeps no copy of them.
template <typename Body>
void forEachKeptRow(const EngineReader& reader, const StoreSQL& sql,
                    std::vector<platform::DatabaseValue> args, Body&& body) {
  platform::Statement& stmt = reader.db().cachedStatement(sql.text());
  size_t count = args.size();
  auto clear = [&] {
    try {
      stmt.bind(platform::StatementArguments(std::vector<platform::DatabaseValue>(count)));
    } catch (...) {
      reader.db().clearSchemaCache();
    }
  };
  try {
    stmt.bind(platform::StatementArguments(std::move(args)));
    while (stmt.step()) {
      if (!body(StoreAccess::row(stmt.row()))) break;
    }
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

std::optional<PellDecisionRecord> firstRecord(const EngineReader& reader, const StoreSQL& sql,
                                              std::vector<platform::DatabaseValue> args) {
  std::optional<PellDecisionRecord> out;
  forEachKeptRow(reader, sql, std::move(args), [&](const StoreRow& row) {
    out = SQLDecisionJournal::decode(row);
    return false;
  });
  return out;
}

}  // namespace

SQLDecisionJournal::SQLDecisionJournal(std::shared_ptr<EngineStore> store,
                                       std::optional<DecisionProvenance> provenance)
    : store_(std::move(store)),
      provenance_(provenance ? std::move(provenance) : DecisionProvenance::unknownProcess()) {}

std::shared_ptr<SQLDecisionJournal> SQLDecisionJournal::loading(
    std::shared_ptr<EngineStore> store, const std::vector<PellDecisionRecord>& records) {
  auto journal = std::make_shared<SQLDecisionJournal>(std::move(store));
  journal->load(records);
  return journal;
}

PellDecisionRecord SQLDecisionJournal::decode(const StoreRow& row) {
  PellDecisionRecord r;
  r.id = intCell(row.cell("id")).value_or(0);
  r.t = row.cell("t").number();
  r.model = textCell(row.cell("model"));
  r.purpose = textCell(row.cell("purpose"));
  r.inputHash = textCell(row.cell("input_hash"));
  r.inputRefs = textCell(row.cell("input_refs"));
  r.subject = textCell(row.cell("subject"));
  r.state = textCell(row.cell("state"));
  r.stateChars = intCell(row.cell("state_chars"));
  r.questions = textCell(row.cell("questions"));
  r.questionIDs = textCell(row.cell("question_ids"));
  r.answers = textCell(row.cell("answers"));
  r.inputTokens = intCell(row.cell("input_tokens"));
  r.outputTokens = intCell(row.cell("output_tokens"));
  r.costUSD = row.cell("cost_usd").number();
  r.latencyMS = row.cell("latency_ms").number();
  r.promptVersion = textCell(row.cell("prompt_version"));
  r.error = textCell(row.cell("error"));
  r.sent = textCell(row.cell("sent"));
  r.questionsRef = textCell(row.cell("questions_ref"));
  r.servedModel = textCell(row.cell("served_model"));
  r.requestID = textCell(row.cell("request_id"));
  r.engineVersion = textCell(row.cell("engine_version"));
  r.day = textCell(row.cell("day"));
  return r;
}

std::vector<StoreValue> SQLDecisionJournal::values(const PellDecisionRecord& r) {
  return {StoreValue::doubleOrNull(r.t),          textSqlDecisionJournal(r.model),
          textSqlDecisionJournal(r.purpose),      textSqlDecisionJournal(r.inputHash),
          textSqlDecisionJournal(r.inputRefs),    textSqlDecisionJournal(r.subject),
          textSqlDecisionJournal(r.state),        StoreValue::intOrNull(r.stateChars),
          textSqlDecisionJournal(r.questions),    textSqlDecisionJournal(r.questionIDs),
          textSqlDecisionJournal(r.answers),      StoreValue::intOrNull(r.inputTokens),
          StoreValue::intOrNull(r.outputTokens),  StoreValue::doubleOrNull(r.costUSD),
          StoreValue::doubleOrNull(r.latencyMS),  textSqlDecisionJournal(r.promptVersion),
          textSqlDecisionJournal(r.error),        textSqlDecisionJournal(r.sent),
          textSqlDecisionJournal(r.questionsRef), textSqlDecisionJournal(r.servedModel),
          textSqlDecisionJournal(r.requestID),    textSqlDecisionJournal(r.engineVersion),
          textSqlDecisionJournal(r.day)};
}

std::optional<PellDecisionRecord> SQLDecisionJournal::firstAnswered(const std::string& inputHash) {
  return store_->read(
      [&](const EngineReader& r) { return firstRecord(r, kFirstAnswered, {inputHash}); });
}

std::vector<PellDecisionRecord> SQLDecisionJournal::answered(const std::string& inputHash) {
  return store_->read([&](const EngineReader& r) {
    std::vector<PellDecisionRecord> out;
    forEachKeptRow(r, kAnswered, {inputHash}, [&](const StoreRow& row) {
      out.push_back(decode(row));
      return true;
    });
    return out;
  });
}

std::optional<PellDecisionRecord> SQLDecisionJournal::latestAnswered(
    const std::string& purpose, const std::string& subject, const std::string& promptVersion) {
  return store_->read([&](const EngineReader& r) {
    return firstRecord(r, kLatestAnswered, {purpose, subject, promptVersion});
  });
}

std::optional<PellDecisionRecord> SQLDecisionJournal::record(int64_t id) {
  return store_->read([&](const EngineReader& r) { return firstRecord(r, kRecord, {id}); });
}

std::vector<PellDecisionRecord> SQLDecisionJournal::records() {
  return store_->read([&](const EngineReader& r) {
    std::vector<PellDecisionRecord> out;
    r.forEachRow(kRecords, {}, [&](const StoreRow& row) { out.push_back(decode(row)); });
    return out;
  });
}

std::optional<DecisionProvenance> SQLDecisionJournal::provenance(int64_t id) {
  std::optional<std::string> json = store_->read([&](const EngineReader& r) {
    auto row = r.fetchOne(kProvenance, {StoreValue(id)});
    return row ? textCell(row->cell("producer_json")) : std::nullopt;
  });
  if (!json) return std::nullopt;
  return DecisionProvenance::fromJSON(*json);
}

void SQLDecisionJournal::load(const std::vector<PellDecisionRecord>& records) {
  store_->write([&](const EngineWriter& w) {
    auto row = w.fetchOne(kLastID);
    int64_t last = row ? intCell(row->cell("n")).value_or(0) : 0;
    for (const PellDecisionRecord& record : records) {
      if (record.id <= last) throw PellJournalError::idOutOfOrder(record.id);
      std::vector<StoreValue> args = values(record);
      args.insert(args.begin(), StoreValue(record.id));
      w.execute(kLoad, args);
      last = record.id;
    }
  });
}

std::optional<double> SQLDecisionJournal::spendRetentionCutoff() const {
  const EngineClock& clock = store_->clock();
  double now = clock.now();
  if (!std::isfinite(now)) return std::nullopt;
  EngineDay day = clock.day();
  if (!day.localIfRepresentable(now) || !day.localIfRepresentable(now - kRetentionDay)) {
    return std::nullopt;
  }
  double start;
  try {
    start = day.dayRange(day.dayOf(now)).first;
  } catch (const EngineDayError&) {
    return std::nullopt;
  }
  double cutoff = std::min(start, now - kRetention);
  if (!std::isfinite(cutoff)) return std::nullopt;
  return cutoff;
}

void SQLDecisionJournal::retireSpend(const EngineWriter& writer, double before) {
  auto row = writer.fetchOne(kRetired);
  if (!row) throw PellAccountingError(Kind::missingMeter);
  if (std::optional<double> retired = retiredBefore(*row)) before = std::max(before, *retired);
  writer.execute(kRetire, {StoreValue(before)});
  writer.execute(kSetRetired, {StoreValue(before)});
}

int64_t SQLDecisionJournal::append(const PellDecisionRecord& record) {
  std::optional<double> cutoff = spendRetentionCutoff();
  std::optional<std::string> producer;
  if (provenance_) producer = provenance_->json();
  return store_->write([&](const EngineWriter& w) {
    if (!w.fetchOne(kHasMeter)) throw PellAccountingError(Kind::missingMeter);
    // SQLite picks a random unused id after the largest one; the journal's ids only grow.
    auto last = w.fetchOne(kLastID);
    int64_t lastID = last ? intCell(last->cell("n")).value_or(0) : 0;
    if (lastID == std::numeric_limits<int64_t>::max()) {
      throw PellJournalError::idsExhausted(lastID);
    }
    w.execute(kAppend, values(record));
    int64_t id = w.lastInsertedRowID();
    if (producer) w.execute(kStamp, {text(*producer), StoreValue(id)});
    if (cutoff) retireSpend(w, *cutoff);
    return id;
  });
}

void SQLDecisionJournal::appendSpend(double t, double costUSD) {
  std::optional<double> time;
  if (std::isfinite(t)) time = t;
  std::optional<double> cost;
  if (std::isfinite(costUSD) && costUSD >= 0) cost = costUSD;
  store_->write([&](const EngineWriter& w) {
    if (!w.fetchOne(kRetired)) throw PellAccountingError(Kind::missingMeter);
    w.execute(kReceipt, {StoreValue::doubleOrNull(time), StoreValue::doubleOrNull(cost)});
  });
}

double SQLDecisionJournal::legacySpend(const EngineReader& reader, double from, double until) {
  if (reader.fetchOne(kLegacyUnknown, {StoreValue(from), StoreValue(until)})) {
    throw PellAccountingError(Kind::unknownHistory);
  }
  auto row = reader.fetchOne(kLegacySum, {StoreValue(from), StoreValue(until)});
  if (!row) throw PellAccountingError(Kind::unknownHistory);
  std::optional<double> spent = row->cell("spent").number();
  if (!spent || !std::isfinite(*spent) || *spent < 0) {
    throw PellAccountingError(Kind::unknownHistory);
  }
  return *spent;
}

double SQLDecisionJournal::readSpend(EngineStore& store, double from, double until,
                                     bool admission) {
  if (!finiteWindow(from, until)) throw PellAccountingError(Kind::invalidWindow);
  bool readOnly = store.options().readOnly;
  if (admission && readOnly) throw PellAccountingError(Kind::readOnlyAdmission);
  return store.read([&](const EngineReader& r) {
    auto tables = r.fetchOne(kSpendTables);
    std::optional<int64_t> n = tables ? intCell(tables->cell("n")) : std::nullopt;
    if (n && *n != 0 && *n != 2) throw PellAccountingError(Kind::missingMeter);
    if (!n || *n == 0) {
      if (readOnly && !admission) return legacySpend(r, from, until);
      throw PellAccountingError(Kind::missingMeter);
    }
    auto state = r.fetchOne(kRetired);
    if (!state) throw PellAccountingError(Kind::missingMeter);
    if (!readOnly && !r.fetchOne(kHasMeter)) throw PellAccountingError(Kind::missingMeter);
    if (std::optional<double> retired = retiredBefore(*state); retired && from < *retired) {
      throw PellAccountingError(Kind::retiredHistory);
    }
    std::vector<StoreValue> window{StoreValue(from), StoreValue(until)};
    if (r.fetchOne(kUnknownCost, window)) throw PellAccountingError(Kind::unknownHistory);
    // A cell that is not a number makes the sum NaN: unknown history.
    std::vector<double> costs;
    r.forEachRow(kCosts, window, [&](const StoreRow& row) {
      costs.push_back(row[0].number().value_or(std::numeric_limits<double>::quiet_NaN()));
    });
    double sum = PyNumber::sum(costs);
    if (!std::isfinite(sum) || sum < 0) throw PellAccountingError(Kind::unknownHistory);
    return sum;
  });
}

double SQLDecisionJournal::spent(double from, double until) {
  return readSpend(*store_, from, until, false);
}

double SQLDecisionJournal::spentForAdmission(double from, double until) {
  return readSpend(*store_, from, until, true);
}

}  // namespace tavrel::engine
