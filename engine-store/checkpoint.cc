// The checkpoint work: native handles, PASSIVE checkpoints with retries, and the queue's
// begin and finish.
#include "engine-store/checkpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine-core/float_format.h"
#include "engine-store/owned_queue.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "store/ownership/lock_file.h"

namespace tavrel::engine {

namespace {

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string schemaLabel(const std::string& schema) { return schema == "main" ? "memory" : "raw"; }

void check(int result, const std::string& label, const std::string& file) {
  if (result != 0) {
    throw StoreCheckpointFailure::worker(label + " " + file + ": SQLite " + std::to_string(result));
  }
}

// The log is empty: missing, or of size 0.
bool emptyWAL(const std::string& path) {
  struct stat st {};
  if (::stat((path + "-wal").c_str(), &st) == 0) return st.st_size == 0;
  if (errno == ENOENT) return true;
  throw platform::FileError(path + "-wal", std::strerror(errno));
}

}  // namespace

std::string StoreCheckpointPhaseTiming::json() const {
  std::string out = "{\"schema\":\"" + schema + "\",\"phase\":\"" + phase +
                    "\",\"seconds\":" + PyFloatFormat::repr(seconds);
  if (result) out += ",\"result\":" + std::to_string(*result);
  if (logFrames) out += ",\"logFrames\":" + std::to_string(*logFrames);
  if (copiedFrames) out += ",\"copiedFrames\":" + std::to_string(*copiedFrames);
  if (mode) out += ",\"mode\":\"" + *mode + "\"";
  return out + "}";
}

std::string_view checkpointDispositionText(StoreCheckpointDisposition d) {
  switch (d) {
    case StoreCheckpointDisposition::checkpointed:
      return "checkpointed";
    case StoreCheckpointDisposition::emptyWAL:
      return "emptyWAL";
    case StoreCheckpointDisposition::notWAL:
      return "notWAL";
    case StoreCheckpointDisposition::unresolved:
      return "unresolved";
  }
  return "";
}

StoreNativeCheckpointResources::StoreNativeCheckpointResources(
    std::vector<StoreCheckpointFile> files, StoreCheckpointHooks hooks)
    : id_(platform::makeUUID()), files_(std::move(files)), hooks_(std::move(hooks)) {}

StoreNativeCheckpointResources::~StoreNativeCheckpointResources() {
  for (auto& [file, handle] : handles_) sqlite3_close_v2(handle);
}

std::vector<std::string> StoreNativeCheckpointResources::ownershipPaths() const {
  std::vector<std::string> out;
  for (const auto& f : files_) out.push_back(f.path);
  return out;
}

bool StoreNativeCheckpointResources::retire() {
  std::lock_guard lock(state_);
  cancelled_ = true;
  return !closed_;
}

void StoreNativeCheckpointResources::requestCancellation() {
  std::lock_guard lock(state_);
  cancelled_ = true;
}

bool StoreNativeCheckpointResources::isCancelled() const {
  std::lock_guard lock(state_);
  return cancelled_;
}

bool StoreNativeCheckpointResources::matches(const StoreCheckpointOutcome& outcome) const {
  std::lock_guard lock(state_);
  return finished_ && outcomeToken_ == outcome.token;
}

bool StoreNativeCheckpointResources::resourcesClosed() const {
  std::lock_guard lock(state_);
  if (cancelled_ && !started_) return true;
  return finished_ && closed_;
}

void StoreNativeCheckpointResources::close(double) {
  std::unique_lock execution(execution_, std::try_to_lock);
  if (!execution.owns_lock()) throw StoreCheckpointFailure::closePending();
  bool finished;
  {
    std::lock_guard lock(state_);
    finished = finished_;
  }
  if (!(finished && closeHandles())) throw StoreCheckpointFailure::closePending();
}

void StoreNativeCheckpointResources::hook(const std::string& event, const std::string& file) {
  if (hooks_) hooks_(event, file);
}

void StoreNativeCheckpointResources::phase(const StoreCheckpointFile& file, const std::string& name,
                                           double seconds) {
  phases_.push_back({schemaLabel(file.schema), name, seconds, {}, {}, {}, {}});
}

std::string StoreNativeCheckpointResources::journalMode(sqlite3* handle,
                                                        const StoreCheckpointFile& file) {
  const std::string name = fileName(file.path);
  double start = platform::continuousSeconds();
  int rc =
      sqlite3_exec(handle, "SELECT count(*) FROM main.sqlite_schema", nullptr, nullptr, nullptr);
  phase(file, "schema", platform::continuousSeconds() - start);
  check(rc, "load schema", name);
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(handle, "PRAGMA main.journal_mode", -1, &stmt, nullptr);
  check(rc, "journal mode", name);
  std::string mode;
  const unsigned char* text =
      sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
  if (text != nullptr) mode = reinterpret_cast<const char*>(text);
  sqlite3_finalize(stmt);
  if (text == nullptr) throw StoreCheckpointFailure::worker("journal mode unavailable: " + name);
  for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return mode;
}

bool StoreNativeCheckpointResources::closeHandles() {
  for (size_t i = handles_.size(); i-- > 0;) {
    auto& [file, handle] = handles_[i];
    try {
      hook("before_close", fileName(file.path));
    } catch (...) {
      continue;
    }
    double start = platform::continuousSeconds();
    int rc = sqlite3_close(handle);
    phase(file, "close", platform::continuousSeconds() - start);
    if (rc == SQLITE_OK) handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (!handles_.empty()) return false;
  for (auto& p : permits_) p->release();
  permits_.clear();
  std::lock_guard lock(state_);
  closed_ = true;
  return true;
}

StoreCheckpointOutcome StoreNativeCheckpointResources::run() {
  const double start = platform::continuousSeconds();
  {
    std::lock_guard lock(state_);
    if (started_) return {platform::makeUUID(), {}, StoreCheckpointFailure::invalidCompletion()};
    started_ = true;
  }
  std::lock_guard execution(execution_);
  std::optional<StoreCheckpointFailure> failure;
  std::vector<StoreCheckpointFileReport> reports;
  try {
    if (isCancelled()) throw StoreCheckpointFailure::cancelled();
    // 4, 5. Permits within one 5-second budget, in path order.
    auto& coordinator = store::StoreRetirementCoordinator::shared();
    std::vector<StoreCheckpointFile> byPath = files_;
    std::sort(byPath.begin(), byPath.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    const double deadline = platform::continuousSeconds() + 5;
    for (const StoreCheckpointFile& f : byPath) {
      if (isCancelled()) throw StoreCheckpointFailure::cancelled();
      double t0 = platform::continuousSeconds();
      try {
        coordinator.waitForRetiredOwners(f.path, 0);
        permits_.push_back(
            f.lease->acquire(std::max(deadline - platform::continuousSeconds(), 0.0), true));
      } catch (...) {
        phase(f, "permit", platform::continuousSeconds() - t0);
        throw;
      }
      phase(f, "permit", platform::continuousSeconds() - t0);
    }
    for (const StoreCheckpointFile& f : files_) coordinator.waitForRetiredOwners(f.path, 0);
    // 6. Opening, in checkpoint order.
    for (const StoreCheckpointFile& f : files_) {
      const std::string name = fileName(f.path);
      if (isCancelled()) throw StoreCheckpointFailure::cancelled();
      hook("before_open", name);
      sqlite3* handle = nullptr;
      double t0 = platform::continuousSeconds();
      int rc = sqlite3_open_v2(f.path.c_str(), &handle,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
      phase(f, "open", platform::continuousSeconds() - t0);
      if (handle == nullptr) {
        check(rc, "open", name);
        throw StoreCheckpointFailure::worker("checkpoint handle is not writable");
      }
      handles_.push_back({f, handle});
      check(rc, "open", name);
      if (sqlite3_db_readonly(handle, "main") != 0) {
        throw StoreCheckpointFailure::worker("checkpoint handle is not writable");
      }
      check(tavrel_sqlite_no_checkpoint_on_close(handle), "NO_CKPT_ON_CLOSE", name);
      check(sqlite3_busy_timeout(handle, 0), "busy policy", name);
      t0 = platform::continuousSeconds();
      std::string mode;
      try {
        mode = journalMode(handle, f);
      } catch (...) {
        phase(f, "journal-with-schema", platform::continuousSeconds() - t0);
        throw;
      }
      phase(f, "journal-with-schema", platform::continuousSeconds() - t0);
      journalModes_[f.path] = mode;
      hook("after_open", name);
    }
    // 7. PASSIVE checkpoints, at most three attempts per file.
    for (auto& [f, handle] : handles_) {
      const std::string name = fileName(f.path);
      if (isCancelled()) throw StoreCheckpointFailure::cancelled();
      for (int64_t attempts = 1;; ++attempts) {
        hook("before_checkpoint", name);
        int logFrames = -1, copied = -1;
        double t0 = platform::continuousSeconds();
        int result = sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE,
                                               &logFrames, &copied);
        double seconds = platform::continuousSeconds() - t0;
        auto it = journalModes_.find(f.path);
        const std::string mode = it == journalModes_.end() ? "unknown" : it->second;
        phases_.push_back(
            {schemaLabel(f.schema), "wal_checkpoint", seconds, result, logFrames, copied, mode});
        StoreCheckpointDisposition d = StoreCheckpointDisposition::unresolved;
        if (result == 0) {
          if (logFrames >= 0 && logFrames == copied) {
            d = StoreCheckpointDisposition::checkpointed;
          } else if (logFrames == -1 && copied == -1) {
            if (mode == "delete" || mode == "truncate" || mode == "persist" || mode == "memory" ||
                mode == "off") {
              d = StoreCheckpointDisposition::notWAL;
            } else if (mode == "wal" && emptyWAL(f.path)) {
              d = StoreCheckpointDisposition::emptyWAL;
            }
          }
        }
        reports.push_back({name, result, logFrames, copied, attempts, mode, d});
        hook("after_checkpoint", name);
        if (d != StoreCheckpointDisposition::unresolved) break;
        if (result != 0 && result != SQLITE_BUSY) {
          throw StoreCheckpointFailure::worker("checkpoint " + name + ": SQLite " +
                                               std::to_string(result));
        }
        if (attempts >= 3) throw StoreCheckpointFailure::debtUnresolved();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (isCancelled()) throw StoreCheckpointFailure::cancelled();
      }
    }
  } catch (const StoreCheckpointFailure& f) {
    failure = f;
  } catch (const Error& e) {
    failure = StoreCheckpointFailure::worker(e.description());
  } catch (const std::exception& e) {
    failure = StoreCheckpointFailure::worker(e.what());
  }
  // 8. The end, on every path.
  const bool closed = closeHandles();
  if (!closed) failure = StoreCheckpointFailure::closePending();
  std::string token = platform::makeUUID();
  StoreCheckpointReport report{std::move(reports), platform::continuousSeconds() - start, phases_};
  {
    std::lock_guard lock(state_);
    finished_ = true;
    outcomeToken_ = token;
  }
  if (!closed) store::StoreRetirementCoordinator::shared().retire(shared_from_this());
  return {token, std::move(report), failure};
}

// ---- The queue's side

std::shared_ptr<StoreCheckpointWork> StoreOwnedQueue::beginCheckpoint(
    uint64_t generation, StoreCheckpointReason reason, const StoreCheckpointHooks& hooks) {
  // 1-4.
  assertUsable();
  if (hasActiveWork() || scope_) throw StoreCheckpointFailure::inProgress();
  if (readOnly_)
    throw StoreCheckpointFailure::unavailable("read-only and replay stores do not checkpoint");
  if (debtBlocked_ && reason != StoreCheckpointReason::lifecycle &&
      reason != StoreCheckpointReason::recovery) {
    throw StoreCheckpointFailure::debtUnresolved();
  }
  // 5, 6. The files: raw months first, memory.db last.
  std::vector<std::pair<std::string, std::string>> list = files();
  if (list.empty())
    throw StoreCheckpointFailure::unavailable("in-memory stores have no checkpoint files");
  std::vector<std::pair<std::string, std::string>> ordered;
  for (const auto& f : list) {
    if (f.first != "main") ordered.push_back(f);
  }
  for (const auto& f : list) {
    if (f.first == "main") ordered.push_back(f);
  }
  std::vector<StoreCheckpointFile> files;
  std::set<std::string> taken;
  for (const auto& [schema, path] : ordered) {
    if (!taken.insert(path).second) continue;
    auto l = lease(path);
    // 7. The writer lock once, to bind the file's identity.
    l->withLock(0, true, [&] { l->bindOpenedDatabase(); });
    files.push_back({schema, path, l});
  }
  // 8-10.
  std::vector<std::shared_ptr<store::DatabaseWriteLease>> leases;
  for (const auto& f : files) leases.push_back(f.lease);
  auto work = std::make_shared<StoreCheckpointWork>(
      generation, std::make_shared<StoreNativeCheckpointResources>(std::move(files), hooks));
  activeCheckpoint_ = work;
  owner_->setLeases(std::move(leases));
  ownerPaths_.clear();
  owner_->setCheckpoint(work);
  return work;
}

StoreCheckpointReport StoreOwnedQueue::finishCheckpoint(
    const std::shared_ptr<StoreCheckpointWork>& work, uint64_t generation,
    const StoreCheckpointOutcome& outcome) {
  if (!work || activeCheckpoint_ != work || generation != work->generation() ||
      !work->resources()->matches(outcome)) {
    throw StoreCheckpointFailure::invalidCompletion();
  }
  activeCheckpoint_.reset();
  if (work->resources()->resourcesClosed()) {
    owner_->setCheckpoint(nullptr);
    debtBlocked_ = outcome.failure.has_value();
    if (outcome.failure) throw *outcome.failure;
    return outcome.report;
  }
  invalidated_ = true;
  if (!scope_) retireOwner();
  throw StoreCheckpointFailure::closePending();
}

}  // namespace tavrel::engine
