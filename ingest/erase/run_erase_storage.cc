#include "ingest/erase/run_erase_storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine-core/digest.h"

namespace tavrel::ingest {

using engine::MemoryEraseDatabaseBinding;
using engine::MemoryEraseDatabaseObservation;
using engine::MemoryEraseSchemaStamp;

namespace {

constexpr const char* kJournalFolder = ".erase-journal";
constexpr const char* kDocument = "pending.json";
constexpr const char* kStaging = "pending.tmp";

bool isAccount(const std::string& account) {
  return account.size() == 16 && std::all_of(account.begin(), account.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void sameFile(const RunEraseFD& fresh, const RunEraseFD& held) {
  if (RunEraseIO::identity(RunEraseIO::status(fresh)) !=
      RunEraseIO::identity(RunEraseIO::status(held))) {
    throw RunEraseError::changedFile();
  }
}

}  // namespace

RunEraseStorage::RunEraseStorage(std::string root, std::string account, RunEraseObserver checkpoint)
    : rootPath_(std::move(root)), account_(std::move(account)), checkpoint_(std::move(checkpoint)) {
  if (!isAccount(account_)) throw RunEraseError::invalidInput();
  // Each member owns its descriptor as soon as it is open, so a failure below closes all
  // of them and drops the lock.
  root_ = RunEraseIO::root(rootPath_);
  if (::mkdirat(root_.value(), kJournalFolder, 0700) != 0 && errno != EEXIST) {
    throw RunEraseError::io(errno);
  }
  journal_ = RunEraseIO::directory(root_, kJournalFolder, true);
  RunEraseIO::sync(root_);  // a journal folder just made is durable
  lock_ = RunEraseIO::open(journal_, "lock", RunEraseIO::Open::lock);
  RunEraseIO::regular(lock_);
  if (::flock(lock_.value(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw RunEraseError::locked();
    throw RunEraseError::io(errno);
  }
  discardOrphanTemp();
}

void RunEraseStorage::checkpoint(RunEraseCheckpoint point) const {
  if (checkpoint_) checkpoint_(point);
}

RunErasePlan::Identity RunEraseStorage::rootIdentity() const {
  return RunEraseIO::identity(RunEraseIO::status(root_));
}

void RunEraseStorage::currentRoot() const {
  RunEraseFD root = RunEraseIO::root(rootPath_);
  RunEraseFD journal = RunEraseIO::directory(root, kJournalFolder, true);
  RunEraseFD lock = RunEraseIO::open(journal, "lock", RunEraseIO::Open::write);
  sameFile(root, root_);
  sameFile(journal, journal_);
  sameFile(lock, lock_);
  RunEraseIO::regular(lock);
}

void RunEraseStorage::discardOrphanTemp() const {
  // A published document stays with whatever staging file lies beside it.
  if (RunEraseIO::openIfExists(journal_, kDocument, RunEraseIO::Open::read)) return;
  removeLeftoverTemp();
}

void RunEraseStorage::removeLeftoverTemp() const {
  std::optional<RunEraseFD> staging =
      RunEraseIO::openIfExists(journal_, kStaging, RunEraseIO::Open::read);
  if (!staging) return;
  RunEraseIO::regular(*staging);
  if (::unlinkat(journal_.value(), kStaging, 0) != 0) throw RunEraseError::io(errno);
  RunEraseIO::sync(journal_);
}

void RunEraseStorage::publish(const std::vector<uint8_t>& bytes) {
  {
    RunEraseFD staging = RunEraseIO::open(journal_, kStaging, RunEraseIO::Open::staging);
    RunEraseIO::regular(staging);
    RunEraseIO::write(staging, bytes, 0);
    RunEraseIO::sync(staging);
  }
  checkpoint({RunEraseCheckpoint::Kind::afterTempSync});
  // The one step that makes the new document visible, replacing the old one whole.
  if (::renameat(journal_.value(), kStaging, journal_.value(), kDocument) != 0) {
    throw RunEraseError::io(errno);
  }
  checkpoint({RunEraseCheckpoint::Kind::beforePublishDirectorySync});
  RunEraseIO::sync(journal_);
  RunEraseIO::sync(root_);
}

void RunEraseStorage::publishCompound(const std::vector<uint8_t>& data,
                                      const std::optional<std::vector<uint8_t>>& replacing) {
  currentRoot();
  if (static_cast<int64_t>(data.size()) > documentLimit) throw RunEraseError::limit();
  std::optional<std::vector<uint8_t>> current;
  if (std::optional<RunEraseFD> fd =
          RunEraseIO::openIfExists(journal_, kDocument, RunEraseIO::Open::write)) {
    struct stat st = RunEraseIO::regular(*fd);
    current = engine::Hashlib::sha256(RunEraseIO::read(*fd, st.st_size, documentLimit));
  }
  // Compare and swap: the caller names exactly the document it replaces.
  if (current.has_value() != replacing.has_value() || (current && *current != *replacing)) {
    throw RunEraseError::pendingOperation();
  }
  removeLeftoverTemp();
  publish(data);
}

void RunEraseStorage::durable(const RunEraseFD& fd) const {
  currentRoot();
  RunEraseFD fresh = RunEraseIO::open(journal_, kDocument, RunEraseIO::Open::write);
  struct stat held = RunEraseIO::regular(fd);
  struct stat now = RunEraseIO::regular(fresh);
  if (RunEraseIO::identity(held) != RunEraseIO::identity(now) || held.st_size != now.st_size) {
    throw RunEraseError::changedFile();
  }
  RunEraseIO::sync(fd);
  RunEraseIO::sync(journal_);
  RunEraseIO::sync(root_);
}

std::string RunEraseStorage::databaseName(const Database& database) {
  if (database.primary) return "memory.db";
  std::string year = std::to_string(database.year);
  std::string month = std::to_string(database.month);
  return "raw-" + std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year + "-" +
         (month.size() < 2 ? "0" : "") + month + ".db";
}

RunEraseFD RunEraseStorage::databaseFile(const Database& database, bool write) const {
  try {
    database.validate();
  } catch (const engine::MemoryErasePlanningError&) {
    throw RunEraseError::invalidPlan();
  }
  RunEraseIO::Open how = write ? RunEraseIO::Open::write : RunEraseIO::Open::read;
  std::string name = databaseName(database);
  if (database.primary) return RunEraseIO::open(root_, name.c_str(), how);
  RunEraseFD raw = RunEraseIO::directory(root_, "raw", true);
  return RunEraseIO::open(raw, name.c_str(), how);
}

std::vector<RunEraseStorage::Database> RunEraseStorage::databaseInventory() const {
  currentRoot();
  RunEraseFD raw = RunEraseIO::directory(root_, "raw", true);
  std::vector<Database> list = {Database::primaryDatabase()};
  for (const std::string& name : RunEraseIO::names(raw, 4096)) {
    if (name.size() < 7 || name.compare(0, 4, "raw-") != 0 ||
        name.compare(name.size() - 3, 3, ".db") != 0) {
      continue;
    }
    if (name.size() != 14 || list.size() > 1023) throw RunEraseError::limit();
    try {
      list.push_back(Database::fromMonth(name.substr(4, 7)));
    } catch (const engine::MemoryErasePlanningError&) {
      throw RunEraseError::invalidPlan();
    }
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const Database& a, const Database& b) { return a.order() < b.order(); });
  return list;
}

std::vector<MemoryEraseDatabaseBinding> RunEraseStorage::bind(
    const std::vector<MemoryEraseDatabaseObservation>& observations) const {
  std::vector<Database> inventory = databaseInventory();
  if (observations.size() != inventory.size()) throw RunEraseError::changedFile();
  for (size_t i = 0; i < inventory.size(); ++i) {
    if (!(observations[i].database == inventory[i])) throw RunEraseError::changedFile();
  }
  std::vector<MemoryEraseDatabaseBinding> bindings;
  for (const MemoryEraseDatabaseObservation& o : observations) {
    RunEraseFD fd = databaseFile(o.database, false);
    RunErasePlan::Identity id = RunEraseIO::identity(RunEraseIO::regular(fd));
    MemoryEraseDatabaseBinding binding{o.database, id.device, id.inode, o.schema};
    checkDatabase(binding, false);
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

void RunEraseStorage::checkDatabase(const MemoryEraseDatabaseBinding& binding,
                                    bool synchronize) const {
  RunEraseFD fd = databaseFile(binding.database, synchronize);
  RunErasePlan::Identity first = RunEraseIO::identity(RunEraseIO::regular(fd));
  if (first != RunErasePlan::Identity{binding.device, binding.inode})
    throw RunEraseError::changedFile();
  // The schema is read by path: the identity check after it proves the path still led to
  // the same file.
  std::string path =
      rootPath_ + "/" + (binding.database.primary ? "" : "raw/") + databaseName(binding.database);
  MemoryEraseSchemaStamp stamp = engine::MemoryEraseSchema::inspectExisting(
      path, binding.database.primary ? MemoryEraseSchemaStamp::Kind::memory
                                     : MemoryEraseSchemaStamp::Kind::raw);
  if (!(stamp == binding.schema)) throw RunEraseError::changedFile();
  RunEraseFD again = databaseFile(binding.database, false);
  if (RunEraseIO::identity(RunEraseIO::regular(again)) != first) throw RunEraseError::changedFile();
  currentRoot();
  if (synchronize) {
    RunEraseIO::sync(fd);
    if (!binding.database.primary) RunEraseIO::sync(RunEraseIO::directory(root_, "raw", true));
    RunEraseIO::sync(root_);
  }
}

RunEraseFD RunEraseStorage::openRun(const std::string& runID, RunErasePlan::Kind kind,
                                    bool write) const {
  if (!RunErasePlan::isRunID(runID)) throw RunEraseError::invalidPlan();
  RunEraseFD runs = RunEraseIO::directory(root_, "runs", false);
  RunEraseFD run = RunEraseIO::directory(runs, runID.c_str(), false);
  return RunEraseIO::open(run, RunErasePlan::rawValue(kind),
                          write ? RunEraseIO::Open::write : RunEraseIO::Open::read);
}

}  // namespace tavrel::ingest
