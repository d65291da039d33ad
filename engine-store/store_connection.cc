// The connection: opening in a layout, month rolls and attachments inside transitions,
// temporary objects, tombstones and synchronous checkpoints.
#include "engine-store/store_connection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "engine-store/store_schema.h"
#include "engine-store/store_temp.h"
#include "platform/files.h"

namespace tavrel::engine {

namespace {

using platform::Database;

int64_t decimalOrZero(std::string_view s) {
  if (s.empty() || s.size() > 18) return 0;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::vector<std::string_view> piecesStoreConnection(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t cut = s.find(sep, pos);
    std::string_view piece = s.substr(pos, cut == std::string_view::npos ? cut : cut - pos);
    if (!piece.empty()) out.push_back(piece);
    if (cut == std::string_view::npos) break;
    pos = cut + 1;
  }
  return out;
}

// A file about to be opened for writing must be a regular file (a link to one is followed)
// that is empty or an engine store file of a version this build knows: its record of
// migrations names only identifiers of `known`, and a file with tables has such a record.
// The probe reads through a read-only connection, so a refused file is left as it was.
void probeExisting(const std::string& path, const std::vector<std::string>& known) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (S_ISLNK(link.st_mode)) throw EngineStoreError::notEngineStore(path);
    return;
  }
  if (!S_ISREG(st.st_mode)) throw EngineStoreError::notEngineStore(path);
  if (st.st_size == 0) return;
  platform::DatabaseConfiguration c;
  c.readonly = true;
  c.foreignKeysEnabled = false;
  Database probe(path, c);
  bool hasTables = probe.fetchOne("SELECT 1 FROM sqlite_master LIMIT 1").has_value();
  if (!hasTables) return;
  if (!probe.tableExists(platform::DatabaseMigrator::kRecordTable)) {
    throw EngineStoreError::notEngineStore(path);
  }
  std::set<std::string> ours(known.begin(), known.end());
  auto recorded = platform::DatabaseMigrator::recordedIdentifiers(probe);
  if (recorded.empty()) throw EngineStoreError::notEngineStore(path);
  for (const std::string& id : recorded) {
    if (!ours.count(id)) throw EngineStoreError::notEngineStore(path);
  }
}

std::vector<std::string> mainIdentifiers(bool split) {
  std::vector<std::string> out = StoreSchema::memoryMigrationIdentifiers();
  if (!split) {
    const auto& raw = StoreSchema::rawMigrationIdentifiers();
    out.insert(out.end(), raw.begin(), raw.end());
  }
  return out;
}

// A read-only opening reads only regular files (a FIFO or a device would block or lie).
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void checkVersion(Database& db, std::string& version) {
  version = db.fetchString("SELECT sqlite_version()").value_or("0");
  if (!StoreConnection::atLeast(version, {3, 42, 0})) throw EngineStoreError::sqliteTooOld(version);
}

}  // namespace

// ---- Month files

std::string StoreConnection::previousMonth(std::string_view month) {
  std::vector<std::string_view> p = piecesStoreConnection(month, '-');
  if (p.size() != 2) return std::string(month);
  int64_t year = decimalOrZero(p[0]), m = decimalOrZero(p[1]);
  if (m == 1) {
    year -= 1;
    m = 12;
  } else {
    m -= 1;
  }
  std::string y = std::to_string(year);
  if (y.size() < 4 && year >= 0) y.insert(0, 4 - y.size(), '0');
  return y + (m < 10 ? "-0" : "-") + std::to_string(m);
}

bool StoreConnection::isMonth(std::string_view t) {
  if (t.size() != 7 || t[4] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  int m = (t[5] - '0') * 10 + (t[6] - '0');
  return m >= 1 && m <= 12;
}

bool StoreConnection::atLeast(std::string_view version, const std::vector<int64_t>& floor) {
  std::vector<std::string_view> p = piecesStoreConnection(version, '.');
  for (size_t i = 0; i < floor.size(); ++i) {
    int64_t v = i < p.size() ? decimalOrZero(p[i]) : 0;
    if (v != floor[i]) return v > floor[i];
  }
  return true;
}

void StoreConnection::createDirectory(const std::string& path) {
  std::string built;
  for (std::string_view piece : piecesStoreConnection(path, '/')) {
    built += "/" + std::string(piece);
    if (path[0] != '/' && built.size() == piece.size() + 1) built = std::string(piece);
    if (platform::isDirectory(built)) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      throw platform::FileError(built, std::strerror(errno));
    }
    if (!platform::isDirectory(built)) throw platform::FileError(built, "not a folder");
  }
}

void StoreConnection::createFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw EngineStoreError::cannotCreate(path);
  ::close(fd);
}

void StoreConnection::attach(Database& db, const std::string& path, const std::string& schema) {
  db.execute("ATTACH DATABASE ? AS " + schema, {path});
  db.execute("PRAGMA " + schema + ".journal_mode=WAL");
  db.execute("PRAGMA " + schema + ".synchronous=NORMAL");
  db.execute("PRAGMA " + schema + ".secure_delete=ON");
  db.clearSchemaCache();
}

platform::DatabaseConfiguration StoreConnection::configuration(const EngineStoreOptions& options,
                                                               bool wal) {
  platform::DatabaseConfiguration c;
  c.label = "TavrelEngineStore";
  c.readonly = options.readOnly;
  c.foreignKeysEnabled = false;
  c.busyTimeoutMs = static_cast<int>(std::max(0.0, options.busyTimeout) * 1000);
  c.defaultTransactionKind =
      options.readOnly ? platform::TransactionKind::deferred : platform::TransactionKind::immediate;
  const bool reverse = options.reverseUnorderedSelects;
  c.prepareDatabase.push_back([wal, reverse](Database& db) {
    sqlite3_db_config(db.raw(), SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    sqlite3_db_config(db.raw(), SQLITE_DBCONFIG_DQS_DDL, 1, nullptr);
    if (wal) db.execute("PRAGMA journal_mode=WAL");
    db.execute("PRAGMA secure_delete=ON");
    db.execute("PRAGMA synchronous=NORMAL");
    if (reverse) db.execute("PRAGMA reverse_unordered_selects=ON");
  });
  return c;
}

// ---- Opening

StoreConnection::StoreConnection(EngineStoreLayout layout, std::shared_ptr<const EngineClock> clock,
                                 std::string hashKey, EngineStoreOptions options)
    : layout_(std::move(layout)),
      clock_(std::move(clock)),
      hashKey_(std::move(hashKey)),
      options_(options),
      tombstones_(hashKey_, {}) {
  const bool split = layout_.kind == EngineStoreLayout::Kind::split;
  std::optional<std::string> path = mainPath();
  if (options_.readOnly) {
    // 2. Read-only: the main file must exist; nothing is created or migrated.
    if (!path) throw EngineStoreError::readOnly("an in-memory store has nothing to read");
    if (!platform::fileExists(*path)) throw EngineStoreError::noSuchFile(*path);
    if (!isRegularFile(*path)) throw EngineStoreError::notEngineStore(*path);
    queue_ = StoreOwnedQueue::open(
        path, configuration(options_, false), true, {}, [] {},
        [&](Database& db) { checkVersion(db, sqliteVersion_); });
  } else {
    // 3. Writable: folders, the file, the version floor and the migrations.
    if (split) {
      createDirectory(layout_.path);
      createDirectory(layout_.path + "/raw");
    } else if (path) {
      createDirectory(platform::parentDirectory(*path));
    }
    queue_ = StoreOwnedQueue::open(
        path, configuration(options_, path.has_value()), false, {},
        [&] {
          if (path) {
            probeExisting(*path, mainIdentifiers(split));
            createFile(*path);
          }
        },
        [&](Database& db) {
          checkVersion(db, sqliteVersion_);
          if (!split) StoreSchema::rawMigrator().migrate(db);
          StoreSchema::memoryMigrator().migrate(db);
        });
  }
  // 6, 7. The months of now, then the tombstones and temporary objects.
  rollRawMonthIfNeeded();
  checkUsable();
  queue_->withFiles({}, [&] { transitionAdmitted(false, [&] { refreshTombstonesUnchecked(); }); });
}

std::optional<std::string> StoreConnection::mainPath() const {
  switch (layout_.kind) {
    case EngineStoreLayout::Kind::singleFile:
      return layout_.path;
    case EngineStoreLayout::Kind::split:
      return layout_.path + "/memory.db";
    case EngineStoreLayout::Kind::inMemory:
      return std::nullopt;
  }
  return std::nullopt;
}

// ---- State

void StoreConnection::checkUsable() const {
  if (invalidated_) throw StoreConnectionFailure();
  queue_->assertUsable();
}

void StoreConnection::checkNotBusy() const {
  if (queue_->hasActiveWork()) throw StoreCheckpointFailure::inProgress();
  if (queue_->debtBlocked()) throw StoreCheckpointFailure::debtUnresolved();
}

std::string StoreConnection::olderSchema(const std::string& month) {
  std::string s = "raw_" + month;
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

std::vector<std::string> StoreConnection::rawSchemas() const {
  if (layout_.kind != EngineStoreLayout::Kind::split) return {"main"};
  std::vector<std::string> out;
  if (rawMonth_) out.push_back("raw");
  if (rawprevMonth_) out.push_back("rawprev");
  for (auto it = olderMonths_.rbegin(); it != olderMonths_.rend(); ++it) {
    out.push_back(olderSchema(*it));
  }
  return out;
}

std::optional<std::string> StoreConnection::rawPath(const std::string& month) const {
  if (layout_.kind != EngineStoreLayout::Kind::split) return std::nullopt;
  return layout_.path + "/raw/raw-" + month + ".db";
}

std::vector<std::pair<std::string, std::string>> StoreConnection::attachedFiles() const {
  switch (layout_.kind) {
    case EngineStoreLayout::Kind::inMemory:
      return {{"main", ":memory:"}};
    case EngineStoreLayout::Kind::singleFile: {
      std::string name = layout_.path.substr(layout_.path.rfind('/') + 1);
      return {{"main", name}};
    }
    case EngineStoreLayout::Kind::split:
      break;
  }
  std::vector<std::pair<std::string, std::string>> out = {{"main", "memory.db"}};
  if (rawMonth_) out.push_back({"raw", "raw/raw-" + *rawMonth_ + ".db"});
  if (rawprevMonth_) out.push_back({"rawprev", "raw/raw-" + *rawprevMonth_ + ".db"});
  for (auto it = olderMonths_.rbegin(); it != olderMonths_.rend(); ++it) {
    out.push_back({olderSchema(*it), "raw/raw-" + *it + ".db"});
  }
  return out;
}

std::string StoreConnection::currentMonth() const {
  return clock_->day().dayOf(clock_->now()).substr(0, 7);
}

void StoreConnection::fault(const std::string& point) const {
  if (transitionFault) transitionFault(point);
}

void StoreConnection::invalidate() {
  invalidated_ = true;
  queue_->invalidate();
  if (!queue_->scopeRunning()) queue_->retireOwner();
}

// ---- Transitions

StoreConnection::Attachments StoreConnection::attachments() {
  Attachments out;
  queue_->access([&](Database& db) {
    for (const platform::Row& row : db.fetchAll("PRAGMA database_list")) {
      std::string name = row.getString("name");
      if (name == "main" || name == "temp") continue;
      out.push_back({name, row.getOptionalString("file").value_or("")});
    }
  });
  return out;
}

void StoreConnection::transition(bool restoring, const std::vector<std::string>& extraPaths,
                                 const std::function<void()>& body) {
  checkUsable();
  queue_->withFiles(extraPaths, [&] { transitionAdmitted(restoring, body); });
}

void StoreConnection::transitionAdmitted(bool restoring, const std::function<void()>& body) {
  // 1-3. What to come back to.
  const Attachments before = attachments();
  const auto keptRaw = rawMonth_, keptPrev = rawprevMonth_, keptReadFor = readFor_;
  const auto keptOlder = olderMonths_;
  const TombstoneMatcher keptTombstones = tombstones_;
  ++schemaGeneration_;
  // 4, 5. The body; restore after a failure or when asked.
  std::exception_ptr error;
  try {
    body();
    if (!restoring) return;
  } catch (...) {
    error = std::current_exception();
  }
  try {
    queue_->access([&](Database& db) {
      dropTemp(db);
      Attachments now;
      for (const platform::Row& row : db.fetchAll("PRAGMA database_list")) {
        std::string name = row.getString("name");
        if (name != "main" && name != "temp") {
          now.push_back({name, row.getOptionalString("file").value_or("")});
        }
      }
      if (now != before) {
        for (auto it = now.rbegin(); it != now.rend(); ++it) {
          db.execute("DETACH DATABASE " + it->first);
          db.clearSchemaCache();
        }
        for (const auto& [schema, file] : before) {
          if (options_.readOnly) {
            db.execute("ATTACH DATABASE ? AS " + schema, {file});
            db.clearSchemaCache();
          } else {
            attach(db, file, schema);
          }
        }
      }
    });
    rawMonth_ = keptRaw;
    rawprevMonth_ = keptPrev;
    olderMonths_ = keptOlder;
    tombstones_ = keptTombstones;
    readFor_ = keptReadFor;
    queue_->access([&](Database& db) {
      db.clearSchemaCache();
      registerTombstoneFunctions(db, tombstones_);
    });
    rebuildTemp(false);
    if (attachments() != before) throw StoreConnectionFailure();
  } catch (...) {
    invalidate();
    throw StoreConnectionFailure();
  }
  if (error) std::rethrow_exception(error);
}

// ---- Temporary objects and tombstones

void StoreConnection::dropTemp(Database& db) { StoreTemp::drop(db); }

void StoreConnection::rebuildTemp(bool injectFault) {
  std::vector<std::string> sources = rawSchemas();
  std::reverse(sources.begin(), sources.end());
  const bool split = layout_.kind == EngineStoreLayout::Kind::split;
  const bool tombstones = !options_.readOnly && !tombstones_.isEmpty();
  queue_->access([&](Database& db) {
    StoreTemp::drop(db);
    if (injectFault) fault("temp_create");
    StoreTemp::create(db, split, sources, tombstones);
    db.clearSchemaCache();
  });
}

void StoreConnection::refreshTemp() {
  transition(false, {}, [&] { rebuildTemp(true); });
}

void StoreConnection::registerTombstoneFunctions(Database& db, const TombstoneMatcher& matcher) {
  ForgetScrub::Functions functions{"tavrel_tomb", std::make_shared<TombstoneMatcher>(matcher)};
  try {
    functions.registerIn(db, false);
    functions.registerIn(db, true);
  } catch (...) {
    functions.remove(db);
    throw;
  }
}

void StoreConnection::refreshTombstonesUnchecked() {
  std::map<int64_t, std::set<std::string>> hashes;
  queue_->access([&](Database& db) {
    // A read-only opening of a file that predates the table sees no tombstones.
    if (db.fetchOne("SELECT 1 FROM main.sqlite_master WHERE type='table' AND name='tombstones'")) {
      for (const platform::Row& row :
           db.fetchAll("SELECT hash, n FROM main.tombstones ORDER BY id")) {
        auto hash = row.getOptionalString("hash");
        auto n = row.getOptionalInt64("n");
        if (hash && n) hashes[*n].insert(*hash);
      }
    }
    db.clearSchemaCache();
    TombstoneMatcher matcher(hashKey_, std::move(hashes));
    registerTombstoneFunctions(db, matcher);
    tombstones_ = std::move(matcher);
  });
  rebuildTemp(true);
}

void StoreConnection::refreshTombstones() {
  transition(false, {}, [&] { refreshTombstonesUnchecked(); });
}

// ---- Months

std::vector<std::string> StoreConnection::rawMonthsOnDisk() {
  checkUsable();
  if (layout_.kind != EngineStoreLayout::Kind::split) return {};
  const std::string folder = layout_.path + "/raw";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw platform::FileError(folder, std::strerror(errno));
  std::vector<std::string> months;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() != 14 || name.substr(0, 4) != "raw-" || name.substr(11) != ".db") continue;
    std::string month(name.substr(4, 7));
    if (isMonth(month)) months.push_back(month);
  }
  ::closedir(dir);
  std::stable_sort(months.begin(), months.end());
  return months;
}

void StoreConnection::prepareRawFile(const std::string& path) {
  queue_->transient(
      path, configuration(options_, true),
      [&] {
        probeExisting(path, StoreSchema::rawMigrationIdentifiers());
        createFile(path);
      },
      [](Database& db) { StoreSchema::rawMigrator().migrate(db); });
}

bool StoreConnection::rollRawMonthIfNeeded() {
  checkUsable();
  checkNotBusy();
  if (layout_.kind != EngineStoreLayout::Kind::split) return false;
  const std::string month = currentMonth();
  if (options_.readOnly ? readFor_ == month : rawMonth_ == month) return false;
  const std::vector<std::string> paths = {*rawPath(month), *rawPath(previousMonth(month))};
  checkUsable();
  bool rolled = false;
  transition(false, options_.readOnly ? std::vector<std::string>{} : paths,
             [&] { rolled = options_.readOnly ? rollReadOnly(month) : rollUnchecked(); });
  return rolled;
}

bool StoreConnection::rollUnchecked() {
  const std::string month = currentMonth();
  if (rawMonth_ == month) return false;
  const std::string previous = previousMonth(month);
  queue_->access([&](Database& db) {
    StoreTemp::drop(db);
    for (const std::string& m : olderMonths_) {
      db.execute("DETACH DATABASE " + olderSchema(m));
      db.clearSchemaCache();
    }
    for (const char* schema : {"rawprev", "raw"}) {
      if ((std::string(schema) == "raw" ? rawMonth_ : rawprevMonth_)) {
        db.execute(std::string("DETACH DATABASE ") + schema);
        db.clearSchemaCache();
      }
    }
  });
  olderMonths_.clear();
  rawMonth_.reset();
  rawprevMonth_.reset();
  const std::string currentPath = *rawPath(month), previousPath = *rawPath(previous);
  const bool previousExists = platform::fileExists(previousPath);
  prepareRawFile(currentPath);
  if (previousExists) prepareRawFile(previousPath);
  queue_->access([&](Database& db) {
    attach(db, currentPath, "raw");
    if (previousExists) attach(db, previousPath, "rawprev");
  });
  rawMonth_ = month;
  if (previousExists) rawprevMonth_ = previous;
  rebuildTemp(true);
  return true;
}

bool StoreConnection::rollReadOnly(const std::string& month) {
  if (readFor_ == month) return false;
  const std::string previous = previousMonth(month);
  queue_->access([&](Database& db) {
    StoreTemp::drop(db);
    for (const std::string& m : olderMonths_) db.execute("DETACH DATABASE " + olderSchema(m));
    if (rawprevMonth_) db.execute("DETACH DATABASE rawprev");
    if (rawMonth_) db.execute("DETACH DATABASE raw");
    db.clearSchemaCache();
  });
  olderMonths_.clear();
  rawMonth_.reset();
  rawprevMonth_.reset();
  queue_->access([&](Database& db) {
    if (isRegularFile(*rawPath(month))) {
      db.execute("ATTACH DATABASE ? AS raw", {*rawPath(month)});
      db.clearSchemaCache();
      rawMonth_ = month;
    }
    if (isRegularFile(*rawPath(previous))) {
      db.execute("ATTACH DATABASE ? AS rawprev", {*rawPath(previous)});
      db.clearSchemaCache();
      rawprevMonth_ = previous;
    }
  });
  readFor_ = month;
  rebuildTemp(false);
  return true;
}

bool StoreConnection::attachOlder(const std::string& month) {
  checkUsable();
  checkNotBusy();
  if (layout_.kind != EngineStoreLayout::Kind::split || !isMonth(month) || rawMonth_ == month ||
      rawprevMonth_ == month ||
      std::find(olderMonths_.begin(), olderMonths_.end(), month) != olderMonths_.end()) {
    return false;
  }
  bool attached = false;
  transition(false, {*rawPath(month)}, [&] { attached = attachUnchecked(month); });
  return attached;
}

bool StoreConnection::attachUnchecked(const std::string& month) {
  if (layout_.kind != EngineStoreLayout::Kind::split || !isMonth(month) || rawMonth_ == month ||
      rawprevMonth_ == month ||
      std::find(olderMonths_.begin(), olderMonths_.end(), month) != olderMonths_.end()) {
    return false;
  }
  const std::string path = *rawPath(month);
  if (!platform::fileExists(path)) throw EngineStoreError::noSuchMonth(month);
  if (!options_.readOnly) prepareRawFile(path);
  queue_->access([&](Database& db) {
    StoreTemp::drop(db);
    if (options_.readOnly) {
      db.execute("ATTACH DATABASE ? AS " + olderSchema(month), {path});
    } else {
      attach(db, path, olderSchema(month));
    }
    db.clearSchemaCache();
  });
  fault("after_attach");
  olderMonths_.push_back(month);
  std::sort(olderMonths_.begin(), olderMonths_.end());
  rebuildTemp(true);
  return true;
}

bool StoreConnection::detachOlder(const std::string& month) {
  checkUsable();
  checkNotBusy();
  if (std::find(olderMonths_.begin(), olderMonths_.end(), month) == olderMonths_.end()) {
    return false;
  }
  transition(false, {}, [&] { detachUnchecked(month); });
  return true;
}

void StoreConnection::detachUnchecked(const std::string& month) {
  queue_->access([&](Database& db) {
    StoreTemp::drop(db);
    db.execute("DETACH DATABASE " + olderSchema(month));
    db.clearSchemaCache();
  });
  fault("after_detach");
  olderMonths_.erase(std::find(olderMonths_.begin(), olderMonths_.end(), month));
  rebuildTemp(true);
}

void StoreConnection::visitRawMonths(const std::function<void(const std::string&)>& body) {
  if (layout_.kind != EngineStoreLayout::Kind::split) {
    checkUsable();
    body("main");
    return;
  }
  const std::vector<std::string> months = rawMonthsOnDisk();
  std::vector<std::string> paths;
  for (const std::string& m : months) paths.push_back(*rawPath(m));
  checkUsable();
  transition(true, options_.readOnly ? std::vector<std::string>{} : paths, [&] {
    for (const std::string& m : std::vector<std::string>(olderMonths_)) detachUnchecked(m);
    for (const std::string& m : months) {
      const bool attachedHere = attachUnchecked(m);
      body(m == rawMonth_ ? "raw" : m == rawprevMonth_ ? "rawprev" : olderSchema(m));
      if (attachedHere) detachUnchecked(m);
    }
  });
}

int64_t StoreConnection::attachLimit() {
  checkUsable();
  return queue_->read([](Database& db) {
    return static_cast<int64_t>(sqlite3_limit(db.raw(), SQLITE_LIMIT_ATTACHED, -1));
  });
}

void StoreConnection::withAllRawMonths(const std::function<void()>& body) {
  checkUsable();
  const std::vector<std::string> months = rawMonthsOnDisk();
  checkUsable();
  const int64_t limit = attachLimit();
  std::set<std::string> distinct(months.begin(), months.end());
  if (rawMonth_) distinct.insert(*rawMonth_);
  if (rawprevMonth_) distinct.insert(*rawprevMonth_);
  distinct.insert(olderMonths_.begin(), olderMonths_.end());
  if (limit < static_cast<int64_t>(distinct.size())) {
    throw RawMonthCapacityError(static_cast<int64_t>(distinct.size()), limit);
  }
  std::vector<std::string> paths;
  for (const std::string& m : months) paths.push_back(*rawPath(m));
  transition(true, options_.readOnly ? std::vector<std::string>{} : paths, [&] {
    for (const std::string& m : months) attachUnchecked(m);
    body();
  });
}

void StoreConnection::checkpointAll(CheckpointMode mode) {
  checkUsable();
  const auto files = attachedFiles();
  queue_->writeWithoutTransaction([&](Database& db) {
    for (const auto& [schema, file] : files) {
      if (checkpointHooks) checkpointHooks("before_synchronous_checkpoint", file);
      auto row = db.fetchOne("PRAGMA " + schema + ".wal_checkpoint(" +
                             std::string(checkpointModeText(mode)) + ")");
      if (mode == CheckpointMode::truncate && row &&
          row->getOptionalInt64(size_t{0}).value_or(0) != 0) {
        throw EngineStoreError::checkpointBusy(schema, file);
      }
    }
  });
}

}  // namespace tavrel::engine
