// The raw append: plan on the store's connection, insert on a native connection of its own.
#include "engine-store/raw_append.h"

#include <algorithm>
#include <limits>

#include "engine-store/owned_queue.h"
#include "engine-store/store_access.h"
#include "engine-store/store_temp.h"
#include "platform/files.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "platform/uuid.h"
#include "store/ownership/lock_file.h"
#include "store/ownership/ownership_errors.h"

namespace tavrel::engine {

namespace {

using platform::Database;

constexpr int64_t kMaxRows = 512;
constexpr int64_t kMaxPayload = 1048576;
constexpr int64_t kCacheCap = 2097152;  // bytes of page cache and spill threshold
constexpr int64_t kMaxText = 2147483647;

int64_t pragmaInt(Database& db, const std::string& sql, const std::string& name) {
  std::optional<platform::Row> row = db.fetchOne(sql);
  if (!row || row->size() == 0) {
    throw StoreRawAppendFailure::unavailable("raw append policy unavailable: " + name);
  }
  if (auto v = row->getOptionalInt64(size_t{0})) return *v;
  throw StoreRawAppendFailure::unavailable("raw append policy unavailable: " + name);
}

// A JSON value becomes its canonical text; the payload measure of one value.
StoreValue bindable(const StoreValue& v) {
  if (const MaskedJSON* j = v.jsonValue()) return StoreValue(j->jdump());
  return v;
}

int64_t measure(const StoreValue& v) {
  if (const MaskedText* t = v.textValue()) {
    int64_t n = static_cast<int64_t>(t->string().size());
    if (n > kMaxText) throw StoreRawAppendFailure::invalidBatch();
    return n;
  }
  return 8;
}

void add(int64_t& total, int64_t n) {
  if (total > std::numeric_limits<int64_t>::max() - n) throw StoreRawAppendFailure::invalidBatch();
  total += n;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- Native statements

struct NativeStatement {
  sqlite3_stmt* stmt = nullptr;
  ~NativeStatement() { sqlite3_finalize(stmt); }
};

int bindNative(sqlite3_stmt* stmt, int index, const StoreValue& v) {
  if (const int64_t* i = v.intValue()) return sqlite3_bind_int64(stmt, index, *i);
  if (const double* d = v.doubleValue()) return sqlite3_bind_double(stmt, index, *d);
  if (const MaskedText* t = v.textValue()) {
    const std::string& s = t->string();
    if (static_cast<int64_t>(s.size()) > kMaxText) throw StoreRawAppendFailure::invalidBatch();
    return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (v.jsonValue()) throw StoreRawAppendFailure::invalidBatch();
  return sqlite3_bind_null(stmt, index);
}

int64_t readInt(sqlite3* h, const std::string& sql) {
  NativeStatement s;
  int rc = sqlite3_prepare_v2(h, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("read policy", rc);
  rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_ROW) throw StoreRawAppendFailure::sqlite("read policy", rc);
  return sqlite3_column_int64(s.stmt, 0);
}

std::string readText(sqlite3* h, const std::string& sql) {
  NativeStatement s;
  int rc = sqlite3_prepare_v2(h, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("read policy", rc);
  rc = sqlite3_step(s.stmt);
  const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(s.stmt, 0) : nullptr;
  if (text == nullptr) throw StoreRawAppendFailure::sqlite("read policy", rc);
  return reinterpret_cast<const char*>(text);
}

// The tombstone matcher handed to SQLite as the guard function's user data.
struct StoreRawAppendTombstones {
  TombstoneMatcher matcher;
};

void tombHit(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* box = static_cast<StoreRawAppendTombstones*>(sqlite3_user_data(ctx));
  if (argc < 1 || box == nullptr || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string text(p ? p : "", p ? static_cast<size_t>(sqlite3_value_bytes(argv[0])) : 0);
  if (!platform::isWellFormedUTF8(text)) text = PyUnicode::decodeUTF8(text).string();
  sqlite3_result_int(ctx, box->matcher.holds(text) ? 1 : 0);
}

void dropBox(void* p) { delete static_cast<StoreRawAppendTombstones*>(p); }

}  // namespace

// ---- Policy and plan

StoreRawAppendPolicy StoreRawAppendPolicy::snapshot(Database& db, const std::string& target) {
  StoreIdentifier::validating(target);
  StoreRawAppendPolicy p;
  std::string mode = lower(db.fetchString("PRAGMA " + target + ".journal_mode").value_or(""));
  if (mode != "wal")
    throw StoreRawAppendFailure::unavailable("raw append requires an existing WAL file");
  std::optional<int64_t> pageSize = db.fetchInt64("PRAGMA " + target + ".page_size");
  if (!pageSize || *pageSize < 1) {
    throw StoreRawAppendFailure::unavailable("raw append page size unavailable");
  }
  for (const char* name :
       {"secure_delete", "synchronous", "cache_size", "page_size", "cache_spill"}) {
    int64_t v = pragmaInt(db, "PRAGMA " + target + "." + name, name);
    const std::string n = name;
    if (n == "cache_size")
      v = v >= 1 ? std::min(v, kCacheCap / *pageSize) : std::max(v, int64_t{-2048});
    if (n == "cache_spill" && v > 0) v = std::min(v, kCacheCap / *pageSize);
    p.settings.push_back({n, v});
  }
  if (auto mmap = db.fetchInt64("PRAGMA " + target + ".mmap_size"))
    p.settings.push_back({"mmap_size", *mmap});
  for (const char* name : {"wal_autocheckpoint", "foreign_keys", "reverse_unordered_selects",
                           "busy_timeout", "temp_store"}) {
    p.settings.push_back({name, pragmaInt(db, std::string("PRAGMA ") + name, name)});
  }
  p.journalMode = "wal";
  return p;
}

StoreRawAppendPlan StoreRawAppendWork::prepare(Database& db, const std::string& rawTarget,
                                               const std::vector<std::string>& rawSources,
                                               const StoreRawAppendRequest& request,
                                               const TombstoneMatcher& tombstones,
                                               const std::vector<StoreRawAppendFile>& files) {
  auto fileOf = [&](const std::string& schema) -> const StoreRawAppendFile* {
    for (const auto& f : files) {
      if (f.schema == schema) return &f;
    }
    return nullptr;
  };
  // 1, 2. Size and target.
  if (static_cast<int64_t>(request.rows.size()) > kMaxRows)
    throw StoreRawAppendFailure::invalidBatch();
  const StoreRawAppendFile* target = fileOf(rawTarget);
  if (target == nullptr ||
      std::find(rawSources.begin(), rawSources.end(), rawTarget) == rawSources.end()) {
    throw StoreRawAppendFailure::invalidBatch();
  }
  // 3. The other sources.
  std::vector<std::string> others;
  for (const std::string& s : rawSources) {
    if (s == rawTarget) continue;
    if (fileOf(s) == nullptr || s == "main" || s == "temp") {
      throw StoreRawAppendFailure::unavailable("raw append source identity unavailable");
    }
    StoreIdentifier::validating(s);
    others.push_back(s);
  }
  StoreRawAppendPlan plan;
  plan.requestID = request.id;
  plan.target = *target;
  plan.allFiles = files;
  plan.tombstones = tombstones;
  plan.inputRows = static_cast<int64_t>(request.rows.size());
  // 4. Run owners.
  if (request.run) {
    StoreRawAppendRequest::Run run = *request.run;
    if (run.tLast) run.tLast = bindable(*run.tLast);
    plan.run = run;
    std::vector<StoreRawAppendFile> owners;
    for (const std::string& s : rawSources) {
      const StoreRawAppendFile* f = fileOf(s);
      if (f == nullptr) throw StoreRawAppendFailure::admissionChanged();
      StoreIdentifier::validating(s);
      auto row = db.fetchOne(
          "SELECT EXISTS(SELECT 1 FROM " + platform::quoteIdentifier(s) + ".runs WHERE run_id=?)",
          {run.id.string()});
      if (row && row->getOptionalInt64(size_t{0}) == 1) owners.push_back(*f);
    }
    bool onlyTarget = std::all_of(owners.begin(), owners.end(),
                                  [&](const auto& o) { return o.schema == rawTarget; });
    plan.insertRun = onlyTarget;
    if (onlyTarget && owners.empty()) owners.push_back(*target);
    for (size_t i = 0; i < owners.size(); ++i) {
      bool isTarget = owners[i].schema == rawTarget;
      plan.runOwners.push_back({owners[i], isTarget ? "main" : "raw_run_owner_" + std::to_string(i),
                                StoreRawAppendPolicy::snapshot(db, owners[i].schema)});
    }
  }
  // 5-7. Rows and the payload measure.
  int64_t payload = 0;
  std::vector<std::vector<StoreValue>> rows;
  for (const StoreRawBlock& b : request.rows) {
    std::vector<StoreValue> r = {bindable(b.blockID), bindable(b.kind), bindable(b.text),
                                 bindable(b.label)};
    for (const StoreValue& v : r) add(payload, measure(v));
    rows.push_back(std::move(r));
  }
  if (plan.run) {
    add(payload, measure(StoreValue(plan.run->id)));
    add(payload, measure(StoreValue(plan.run->directory)));
    if (plan.run->tLast) add(payload, measure(*plan.run->tLast));
  }
  if (payload > kMaxPayload && request.rows.size() != 1)
    throw StoreRawAppendFailure::invalidBatch();
  plan.payloadBytes = payload;
  // 8. Blocks stored in another month are never appended again.
  if (!others.empty()) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < others.size(); ++i) {
      sql += (i ? " AND " : "") + std::string("NOT EXISTS (SELECT 1 FROM ") +
             platform::quoteIdentifier(others[i]) + ".blocks WHERE block_id=?)";
    }
    auto stmt = db.prepare(sql);
    std::vector<std::vector<StoreValue>> kept;
    for (auto& r : rows) {
      platform::StatementArguments args;
      for (size_t i = 0; i < others.size(); ++i) {
        const StoreValue& id = r[0];
        if (const MaskedText* t = id.textValue()) {
          args.append(t->string());
        } else if (const int64_t* n = id.intValue()) {
          args.append(*n);
        } else if (const double* d = id.doubleValue()) {
          args.append(*d);
        } else {
          args.append(std::monostate{});
        }
      }
      stmt->bind(args);
      if (stmt->step() && stmt->row().getOptionalInt64(size_t{0}) == 1)
        kept.push_back(std::move(r));
    }
    rows = std::move(kept);
  }
  // 9.
  plan.policy = StoreRawAppendPolicy::snapshot(db, rawTarget);
  plan.rows = std::move(rows);
  return plan;
}

// ---- Resources

StoreRawAppendResources::StoreRawAppendResources(
    StoreRawAppendPlan plan, std::vector<std::unique_ptr<store::DatabaseWritePermit>> permits,
    StoreRawAppendHooks hooks)
    : id_(platform::makeUUID()), hooks_(std::move(hooks)), permits_(std::move(permits)) {
  path_ = plan.target.lease->canonicalPath();
  for (const auto& f : plan.allFiles) ownershipPaths_.push_back(f.lease->canonicalPath());
  requestID_ = plan.requestID;
  inputRows_ = plan.inputRows;
  payloadBytes_ = plan.payloadBytes;
  plan_ = std::move(plan);
}

StoreRawAppendResources::~StoreRawAppendResources() {
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

bool StoreRawAppendResources::retire() {
  std::lock_guard lock(state_);
  cancelled_ = true;
  return !closed_;
}

bool StoreRawAppendResources::isClosed() const {
  std::lock_guard lock(state_);
  return closed_;
}

bool StoreRawAppendResources::matches(const StoreRawAppendOutcome& outcome) const {
  std::lock_guard lock(state_);
  return completion_ == outcome.token;
}

void StoreRawAppendResources::close(double) {
  std::unique_lock execution(execution_, std::try_to_lock);
  if (!execution.owns_lock()) {
    if (hooks_.retirementCloseBlocked) hooks_.retirementCloseBlocked();
    throw StoreCheckpointFailure::closePending();
  }
  if (!closeNative()) throw StoreCheckpointFailure::closePending();
}

void StoreRawAppendResources::event(const std::string& step) {
  if (hooks_.event) hooks_.event(step);
}

void StoreRawAppendResources::checkCancelled() {
  std::lock_guard lock(state_);
  if (cancelled_) throw StoreRawAppendFailure::cancelled();
}

bool StoreRawAppendResources::closeNative() {
  if (handle_ != nullptr) {
    try {
      event("before_close");
    } catch (...) {
      return false;
    }
    if (sqlite3_close(handle_) != SQLITE_OK) return false;
    handle_ = nullptr;
  }
  for (auto& p : permits_) p->release();
  permits_.clear();
  std::lock_guard lock(state_);
  plan_.reset();
  closed_ = true;
  return true;
}

void StoreRawAppendResources::validateAdmission(const StoreRawAppendPlan& plan) {
  std::vector<StoreRawAppendFile> files = plan.allFiles;
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.lease->canonicalPath() < b.lease->canonicalPath();
  });
  if (files.size() != permits_.size()) throw StoreRawAppendFailure::admissionChanged();
  for (size_t i = 0; i < files.size(); ++i) permits_[i]->validate(*files[i].lease);
}

void StoreRawAppendResources::execute(const std::string& sql, const std::vector<StoreValue>& values,
                                      const std::string& phase) {
  NativeStatement s;
  int rc = sqlite3_prepare_v2(handle_, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite(phase, rc);
  for (size_t i = 0; i < values.size(); ++i) {
    rc = bindNative(s.stmt, static_cast<int>(i + 1), values[i]);
    if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("bind raw value", rc);
  }
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw StoreRawAppendFailure::sqlite(phase, rc);
}

void StoreRawAppendResources::setPolicy(const StoreRawAppendPolicy& policy,
                                        const std::string& schema, bool owner) {
  static const std::set<std::string> perFile = {"secure_delete", "synchronous", "cache_size",
                                                "page_size",     "cache_spill", "mmap_size"};
  for (const auto& [name, value] : policy.settings) {
    if (owner && !perFile.count(name)) continue;
    const std::string prefix = owner ? schema + "." : "";
    if (name != "page_size") {
      int rc =
          sqlite3_exec(handle_, ("PRAGMA " + prefix + name + "=" + std::to_string(value)).c_str(),
                       nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) {
        throw StoreRawAppendFailure::sqlite(owner ? "set owner policy" : "set " + name, rc);
      }
    }
    if (name == "cache_spill") {
      if (value != 0) {
        if (readInt(handle_, "PRAGMA " + schema + ".cache_spill") == 0) {
          int rc = sqlite3_exec(handle_, "PRAGMA cache_spill=ON", nullptr, nullptr, nullptr);
          if (rc != SQLITE_OK)
            throw StoreRawAppendFailure::sqlite("enable configured spilling", rc);
        }
      } else {
        int rc = sqlite3_exec(handle_, "PRAGMA cache_spill=OFF", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("preserve disabled spilling", rc);
      }
    }
    if (readInt(handle_, "PRAGMA " + prefix + name) != value) {
      if (owner) throw StoreRawAppendFailure::admissionChanged();
      throw StoreRawAppendFailure::unavailable("raw append policy mismatch: " + name);
    }
  }
  if (hooks_.cachePolicy) {
    hooks_.cachePolicy(schema, readInt(handle_, "PRAGMA " + schema + ".cache_size"),
                       readInt(handle_, "PRAGMA " + schema + ".page_size"),
                       readInt(handle_, "PRAGMA " + schema + ".cache_spill"));
  }
}

void StoreRawAppendResources::open(const StoreRawAppendPlan& plan) {
  // 1, 2.
  checkCancelled();
  validateAdmission(plan);
  event("before_open");
  validateAdmission(plan);
  // 3-5. Read-write, never created, no checkpoint when closed.
  int rc =
      sqlite3_open_v2(plan.target.lease->canonicalPath().c_str(), &handle_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("open raw", rc);
  if (handle_ == nullptr || sqlite3_db_readonly(handle_, "main") != 0) {
    throw StoreRawAppendFailure::unavailable("raw append handle is not writable");
  }
  rc = tavrel_sqlite_no_checkpoint_on_close(handle_);
  if (rc != 0) throw StoreRawAppendFailure::sqlite("NO_CKPT_ON_CLOSE", rc);
  validateAdmission(plan);
  // 7, 8. The target's settings.
  if (lower(readText(handle_, "PRAGMA main.journal_mode")) != plan.policy.journalMode) {
    throw StoreRawAppendFailure::unavailable("raw append journal mode changed");
  }
  setPolicy(plan.policy, "main", false);
  // 9.
  attachRunOwners(plan);
  installTombstoneGuard(plan);
  event("after_open");
  validateAdmission(plan);
}

void StoreRawAppendResources::attachRunOwners(const StoreRawAppendPlan& plan) {
  for (const StoreRawAppendRunOwner& owner : plan.runOwners) {
    if (owner.alias == "main") continue;
    checkCancelled();
    validateAdmission(plan);
    execute(
        "ATTACH DATABASE ? AS " + owner.alias,
        {MaskedText::trusted(platform::fileURI(owner.file.lease->canonicalPath()) + "?mode=rw")},
        "attach run owner");
    validateAdmission(plan);
    if (lower(readText(handle_, "PRAGMA " + owner.alias + ".journal_mode")) !=
        owner.policy.journalMode) {
      throw StoreRawAppendFailure::admissionChanged();
    }
    setPolicy(owner.policy, owner.alias, true);
  }
}

void StoreRawAppendResources::installTombstoneGuard(const StoreRawAppendPlan& plan) {
  if (plan.tombstones.isEmpty()) return;
  auto* box = new StoreRawAppendTombstones{plan.tombstones};
  int rc = sqlite3_create_function_v2(handle_, "tavrel_raw_append_tomb_hit", 2,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC, box, tombHit, nullptr,
                                      nullptr, dropBox);
  if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("install tombstone function", rc);
  rc = sqlite3_exec(handle_,
                    "CREATE TEMP TRIGGER tavrel_raw_append_blocks_bi BEFORE INSERT ON main.blocks\n"
                    "WHEN tavrel_raw_append_tomb_hit(new.text,0) OR "
                    "tavrel_raw_append_tomb_hit(new.label,0)\nBEGIN SELECT RAISE(IGNORE); END",
                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("install tombstone trigger", rc);
}

StoreRawAppendOutcome StoreRawAppendResources::run() {
  StoreRawAppendPlan plan;
  {
    std::lock_guard lock(state_);
    // 1. A second run.
    if (started_) {
      return {platform::makeUUID(),
              {requestID_, 0, 0, 0, false},
              StoreRawAppendFailure::invalidCompletion()};
    }
    started_ = true;
    // 2. Closed before it ran.
    if (closed_ || !plan_) {
      completion_ = platform::makeUUID();
      plan_.reset();
      return {*completion_,
              {requestID_, inputRows_, 0, payloadBytes_, false},
              StoreRawAppendFailure::cancelled()};
    }
    plan = std::move(*plan_);
    plan_.reset();
  }
  std::lock_guard execution(execution_);
  std::optional<StoreRawAppendFailure> failure;
  bool inTransaction = false, committed = false;
  int64_t inserted = 0;
  try {
    // 3-6.
    open(plan);
    checkCancelled();
    int rc = sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("begin raw", rc);
    inTransaction = true;
    event("after_begin");
    // 7, 8. Multi-row inserts.
    const int limit = sqlite3_limit(handle_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    if (limit < 4) throw StoreRawAppendFailure::unavailable("raw append variable limit");
    const size_t chunk = static_cast<size_t>(std::min(limit / 4, 32));
    for (size_t start = 0; start < plan.rows.size(); start += chunk) {
      const size_t end = std::min(plan.rows.size(), start + chunk);
      checkCancelled();
      event("before_insert");
      checkCancelled();
      std::string sql = plan.sql;
      for (size_t i = start; i < end; ++i) sql += i == start ? "(?,?,?,?)" : ",(?,?,?,?)";
      NativeStatement s;
      rc = sqlite3_prepare_v2(handle_, sql.c_str(), -1, &s.stmt, nullptr);
      if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("prepare raw insert", rc);
      int index = 1;
      for (size_t i = start; i < end; ++i) {
        for (const StoreValue& v : plan.rows[i]) {
          rc = bindNative(s.stmt, index++, v);
          if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("bind raw value", rc);
        }
      }
      rc = sqlite3_step(s.stmt);
      if (rc != SQLITE_DONE) throw StoreRawAppendFailure::sqlite("insert raw", rc);
      inserted += sqlite3_changes(handle_);
      event("after_insert");
    }
    // 9. The run row and its time, then COMMIT.
    if (plan.run && plan.insertRun) {
      event("before_run_insert");
      checkCancelled();
      execute("INSERT OR IGNORE INTO main.runs(run_id,dir) VALUES(?,?)",
              {plan.run->id, plan.run->directory}, "insert raw run");
      event("after_run_insert");
    }
    if (plan.run && plan.run->tLast) {
      event("before_run_update");
      for (const StoreRawAppendRunOwner& owner : plan.runOwners) {
        checkCancelled();
        execute(
            "UPDATE " + owner.alias + ".runs SET t_last=MAX(COALESCE(t_last,0),?) WHERE run_id=?",
            {*plan.run->tLast, plan.run->id}, "update raw run");
      }
      event("after_run_update");
    }
    event("before_commit");
    checkCancelled();
    validateAdmission(plan);
    rc = sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw StoreRawAppendFailure::sqlite("commit raw", rc);
    inTransaction = false;
    // 10. Committed.
    committed = true;
    event("after_commit");
    checkCancelled();
  } catch (const StoreRawAppendFailure& f) {
    failure = f;
  } catch (const store::StoreOwnershipError&) {
    failure = StoreRawAppendFailure::admissionChanged();
  } catch (...) {
    failure = StoreRawAppendFailure::operationFailed();
  }
  // 11. Roll back an open transaction.
  if (inTransaction && handle_ != nullptr) {
    if (sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
      failure = StoreRawAppendFailure::operationFailed();
    }
  }
  // 12, 13.
  if (!closeNative()) failure = StoreRawAppendFailure::closePending();
  std::string token = platform::makeUUID();
  bool closed;
  {
    std::lock_guard lock(state_);
    completion_ = token;
    plan_.reset();
    closed = closed_;
  }
  if (!closed) store::StoreRetirementCoordinator::shared().retire(shared_from_this());
  // 14.
  return {
      token, {requestID_, inputRows_, committed ? inserted : 0, payloadBytes_, committed}, failure};
}

StoreRawAppendOutcome StoreRawAppendWork::runAndClose() {
  StoreRawAppendOutcome outcome = resources_->run();
  store::StoreRetirementCoordinator::shared().acknowledgeClosed(resources_);
  return outcome;
}

void StoreRawAppendWork::requestCancellation() {
  store::StoreRetirementCoordinator::shared().retire(resources_);
}

// ---- The queue's side

std::shared_ptr<StoreRawAppendWork> StoreOwnedQueue::beginRawAppend(
    uint64_t generation, const std::string& rawTarget, const std::vector<std::string>& rawSources,
    const StoreRawAppendRequest& request, const TombstoneMatcher& tombstones,
    const StoreRawAppendHooks& hooks) {
  // 1-3.
  if (hasActiveWork()) throw StoreCheckpointFailure::inProgress();
  if (debtBlocked_) throw StoreCheckpointFailure::debtUnresolved();
  if (scope_ || readOnly_) throw StoreCheckpointFailure::inProgress();
  std::shared_ptr<StoreRawAppendWork> work;
  // 4. Under permits for every attached file.
  withFiles({}, [&] {
    std::vector<std::pair<std::string, std::string>> list = files();
    std::set<std::string> paths;
    for (const auto& f : list) paths.insert(f.second);
    if (!scope_ || list.empty() || paths != scope_->paths) {
      throw StoreRawAppendFailure::unavailable("raw append has no complete file admission");
    }
    std::vector<StoreRawAppendFile> admitted;
    std::vector<std::shared_ptr<store::DatabaseWriteLease>> leases;
    for (const auto& [schema, path] : list) {
      auto l = lease(path);
      l->bindOpenedDatabase();
      admitted.push_back({schema, l});
      leases.push_back(l);
    }
    scope_->validate(leases);
    StoreRawAppendPlan plan = read([&](platform::Database& db) {
      return StoreRawAppendWork::prepare(db, rawTarget, rawSources, request, tombstones, admitted);
    });
    scope_->validate(leases);
    auto resources = std::make_shared<StoreRawAppendResources>(std::move(plan),
                                                               std::move(scope_->permits), hooks);
    scope_->permits.clear();
    work = std::make_shared<StoreRawAppendWork>(generation, resources);
  });
  activeRawAppend_ = work;
  owner_->setRawAppend(work);
  return work;
}

StoreRawAppendReport StoreOwnedQueue::finishRawAppend(
    const std::shared_ptr<StoreRawAppendWork>& work, uint64_t generation,
    const StoreRawAppendOutcome& outcome) {
  if (activeRawAppend_ != work || !work || generation != work->generation() ||
      !work->resources()->matches(outcome)) {
    throw StoreRawAppendFailure::invalidCompletion();
  }
  if (work->resources()->isClosed()) {
    activeRawAppend_.reset();
    owner_->setRawAppend(nullptr);
    if (outcome.failure) throw *outcome.failure;
    return outcome.report;
  }
  invalidated_ = true;
  if (!scope_) retireOwner();
  throw StoreRawAppendFailure::closePending();
}

}  // namespace tavrel::engine
