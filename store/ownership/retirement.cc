// The retirement registry; see retirement.h.
//
// A handle's life in the registry: absent -> in `entries_` while its retire() call runs ->
// in `pending_` (and `entries_`) while it still has to be closed -> removed once a close
// attempt succeeds or its completion is acknowledged; its entry is then marked terminal and
// discarded once no retire() call is looking at it. `scheduled_` is true from the request of
// a pass to the end of that pass, so at most one pass is queued or running at a time.
#include "store/ownership/retirement.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "platform/files.h"
#include "platform/platform_errors.h"

namespace tavrel::store {
namespace {

// The polling step of waits and draining.
constexpr double kPollSeconds = 0.02;
// Niceness of the worker thread: background work that the user does not wait for directly.
constexpr int kWorkerNiceness = 10;

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

// ---- Worker ----

StoreRetirementCoordinator::Worker::~Worker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    tasks_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StoreRetirementCoordinator::Worker::async(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_one();
}

void StoreRetirementCoordinator::Worker::run() {
  // Thread names are limited to 15 bytes; the label is cut to fit.
  std::string name = std::string(kWorkerLabel).substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNiceness);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

// ---- Registry ----

StoreRetirementCoordinator& StoreRetirementCoordinator::shared() {
  // Never destroyed: handles may still be closing while the process exits.
  static auto* registry =
      new StoreRetirementCoordinator(std::make_shared<platform::SystemRuntimeClock>());
  return *registry;
}

StoreRetirementCoordinator::StoreRetirementCoordinator(
    std::shared_ptr<const platform::RuntimeClock> clock)
    : clock_(std::move(clock)) {}

StoreRetirementCoordinator::~StoreRetirementCoordinator() = default;

void StoreRetirementCoordinator::retire(const std::shared_ptr<StoreRetiringHandle>& handle) {
  // 1-4. Register the handle and count this call as looking at its entry.
  std::string id = handle->id();
  {
    std::lock_guard lock(state_);
    if (auto it = pending_.find(id); it != pending_.end() && it->second != handle) return;
    auto entry = entries_.find(id);
    if (entry == entries_.end()) {
      entry = entries_.emplace(id, RetirementEntry{handle, 0, false}).first;
    } else if (entry->second.handle != handle) {
      return;
    }
    entry->second.observations += 1;
  }

  // 5. The handle's own retirement runs without the registry's lock.
  bool needsClose = handle->retire();

  // 6. Pending unless it had nothing left to close or a pass closed it meanwhile.
  {
    std::lock_guard lock(state_);
    RetirementEntry& entry = entries_.at(id);
    if (needsClose && !entry.terminal) pending_[id] = handle;
    entry.observations -= 1;
    discardIfIdle(id);
  }

  // 7.
  requestPass();
}

void StoreRetirementCoordinator::discardIfIdle(const std::string& id) {
  auto entry = entries_.find(id);
  if (entry != entries_.end() && entry->second.observations == 0 && !pending_.contains(id)) {
    entries_.erase(entry);
  }
}

bool StoreRetirementCoordinator::removeClosed(const std::string& id,
                                              const StoreRetiringHandle* handle) {
  auto entry = entries_.find(id);
  if (entry != entries_.end() && entry->second.handle.get() != handle) return false;
  if (auto it = pending_.find(id); it != pending_.end()) {
    if (it->second.get() != handle) return false;
    pending_.erase(it);
    completed_ += 1;
  }
  if (entry != entries_.end()) {
    entry->second.terminal = true;
    discardIfIdle(id);
  }
  failures_.erase(id);
  return true;
}

bool StoreRetirementCoordinator::acknowledgeClosed(
    const std::shared_ptr<StoreRetirementCompletionReporting>& handle) {
  std::string id = handle->id();
  if (!handle->retirementCompleted()) return false;
  std::lock_guard lock(state_);
  return removeClosed(id, handle.get());
}

void StoreRetirementCoordinator::requestPass() {
  {
    std::lock_guard lock(state_);
    if (scheduled_ || pending_.empty()) return;
    scheduled_ = true;
  }
  worker_.async([this] { runPass(); });
}

void StoreRetirementCoordinator::runPass() {
  // 1. Work on a copy, so that closes run without the lock.
  std::map<std::string, std::shared_ptr<StoreRetiringHandle>> batch;
  {
    std::lock_guard lock(state_);
    batch = pending_;
  }

  // 2. One attempt per handle; a close must try its lease once and return.
  for (const auto& [id, handle] : batch) {
    std::exception_ptr failure;
    try {
      handle->close(0);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      std::lock_guard lock(state_);
      removeClosed(id, handle.get());
      continue;
    }
    std::string text = describe(failure);
    std::lock_guard lock(state_);
    if (auto it = pending_.find(id); it != pending_.end() && it->second == handle) {
      failures_[id] = std::move(text);
    }
  }

  // 3. Handles that arrived during the pass get a pass of their own; a failed close alone
  //    does not queue another one.
  bool arrived = false;
  {
    std::lock_guard lock(state_);
    scheduled_ = false;
    arrived = std::any_of(pending_.begin(), pending_.end(),
                          [&](const auto& item) { return !batch.contains(item.first); });
  }
  if (arrived) requestPass();
}

bool StoreRetirementCoordinator::hasPending(const std::set<std::string>* ids) const {
  if (ids == nullptr) return !pending_.empty();
  return std::any_of(ids->begin(), ids->end(),
                     [&](const std::string& id) { return pending_.contains(id); });
}

void StoreRetirementCoordinator::waitForRetiredOwners(const std::string& path, double timeout) {
  // Nothing retired: nothing to wait for, and no path to resolve.
  {
    std::lock_guard lock(state_);
    if (pending_.empty()) return;
  }
  std::string canonical = platform::canonicalPath(path);
  double start = clock_->now();
  for (;;) {
    bool owned = false;
    {
      std::lock_guard lock(state_);
      for (const auto& [id, handle] : pending_) {
        if (!handle->isWritable()) continue;
        std::vector<std::string> owns = handle->ownershipPaths();
        if (std::find(owns.begin(), owns.end(), canonical) != owns.end()) {
          owned = true;
          break;
        }
      }
    }
    if (!owned) return;
    if (clock_->now() >= start + timeout) throw StoreOwnershipError(canonical, kOwnerNotClosed);
    requestPass();
    std::this_thread::sleep_for(std::chrono::duration<double>(kPollSeconds));
  }
}

StoreRetirementSnapshot StoreRetirementCoordinator::snapshot(
    const std::vector<std::string>& paths, const std::optional<std::string>& directory) {
  std::set<std::string> wanted;
  for (const std::string& p : paths) wanted.insert(platform::canonicalPath(p));
  std::optional<std::string> prefix;
  if (directory) prefix = platform::canonicalPath(*directory) + "/";

  StoreRetirementSnapshot result;
  result.registry = this;
  std::lock_guard lock(state_);
  for (const auto& [id, handle] : pending_) {
    std::vector<std::string> candidates{handle->path()};
    for (std::string& p : handle->ownershipPaths()) candidates.push_back(std::move(p));
    bool matches = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& c) {
      return wanted.contains(c) || (prefix && c.starts_with(*prefix));
    });
    if (matches) result.ownerIDs.insert(id);
  }
  return result;
}

bool StoreRetirementCoordinator::drain(double timeout, const std::optional<std::string>& ownerID,
                                       std::stop_token stop) {
  if (!ownerID) return drainWhile(timeout, nullptr, stop);
  std::set<std::string> ids{*ownerID};
  return drainWhile(timeout, &ids, stop);
}

bool StoreRetirementCoordinator::drainWhile(double timeout, const std::set<std::string>* ids,
                                            std::stop_token stop) {
  double start = clock_->now();
  for (;;) {
    bool busy;
    {
      std::lock_guard lock(state_);
      busy = hasPending(ids);
    }
    if (!busy || stop.stop_requested()) return !busy;
    if (start + timeout <= clock_->now()) return false;
    requestPass();
    try {
      clock_->sleepUntil(std::min(clock_->now() + kPollSeconds, start + timeout), stop);
    } catch (...) {
      // A cancelled sleep ends the wait at the next check.
    }
  }
}

std::vector<std::string> StoreRetirementCoordinator::pendingCloseFailures() const {
  std::vector<std::string> lines;
  std::lock_guard lock(state_);
  for (const auto& [id, handle] : pending_) {
    auto failure = failures_.find(id);
    lines.push_back(handle->path() + ": " +
                    (failure != failures_.end() ? failure->second : "close attempt pending"));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

int StoreRetirementCoordinator::pendingCount() const {
  std::lock_guard lock(state_);
  return static_cast<int>(pending_.size());
}

int StoreRetirementCoordinator::completedCount() const {
  std::lock_guard lock(state_);
  return completed_;
}

int StoreRetirementCoordinator::retirementEntryCount() const {
  std::lock_guard lock(state_);
  return static_cast<int>(entries_.size());
}

// ---- Snapshot ----

bool StoreRetirementSnapshot::isClosed() const {
  const StoreRetirementCoordinator& r = registry ? *registry : StoreRetirementCoordinator::shared();
  std::lock_guard lock(r.state_);
  return !r.hasPending(&ownerIDs);
}

bool StoreRetirementSnapshot::wait(double timeout, std::stop_token stop) const {
  StoreRetirementCoordinator& r = registry ? *registry : StoreRetirementCoordinator::shared();
  return r.drainWhile(timeout, &ownerIDs, stop);
}

}  // namespace tavrel::store
