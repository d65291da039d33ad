// The engine's plain values: the account it serves, its tick timing, the reasons of a tick,
// the outcome and report of each stage run and each tick, its commands with their replies and
// their queue, the result of forgetting, the list-change notice, and the token and
// cancellation of a checkpoint.
//
// A command that waits for the engine carries a reply slot. The slot is resumed exactly once:
// with the handler's result or error, or with `EngineError` stopped or signed out when the
// mailbox refuses or drops it. A slot destroyed without an answer (a command lost on a path
// nobody foresaw) fails its caller with `EngineError::stopped()` instead of leaving it waiting.
//
//   auto [command, reply] = EngineCommand::makeAct(request);
//   mailbox.submit(std::move(command));
//   PyJSON answer = reply->wait();   // throws the handler's or the mailbox's error
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine_errors.h"
#include "engine/runtime/engine_payloads.h"
#include "engine/runtime/runtime_primitives.h"

namespace tavrel::engine {

struct EngineAccount {
  std::string id;
  std::string dataDirectory;
  // The printed form: the identifier alone.
  const std::string& description() const { return id; }
  friend bool operator==(const EngineAccount&, const EngineAccount&) = default;
};

struct EngineTiming {
  double snapshotDebounce = 0;            // seconds after the latest capture snapshot
  double period = 0;                      // seconds between periodic ticks
  std::optional<double> snapshotMaxWait;  // cap after the first snapshot of a window
  friend bool operator==(const EngineTiming&, const EngineTiming&) = default;
};

// An option set of why a tick runs.
struct EngineTickReasons {
  int64_t rawValue = 0;

  static constexpr int64_t start = 1;
  static constexpr int64_t snapshots = 2;
  static constexpr int64_t connectedApps = 4;
  static constexpr int64_t act = 8;
  static constexpr int64_t timer = 16;
  static constexpr int64_t wake = 32;
  static constexpr int64_t manual = 64;
  static constexpr int64_t signIn = 128;

  constexpr EngineTickReasons() = default;
  constexpr explicit EngineTickReasons(int64_t raw) : rawValue(raw) {}
  static constexpr EngineTickReasons of(int64_t raw) { return EngineTickReasons(raw); }

  bool empty() const { return rawValue == 0; }
  bool contains(int64_t members) const { return (rawValue & members) == members; }
  void insert(int64_t members) { rawValue |= members; }
  void formUnion(EngineTickReasons other) { rawValue |= other.rawValue; }
  // The names of the members held, in the order start, snapshots, connected_apps, act,
  // timer, wake, manual, sign_in, joined with "+"; "none" for the empty set.
  std::string description() const;
  friend bool operator==(EngineTickReasons, EngineTickReasons) = default;
};

struct EngineStageOutcome {
  enum class Kind { done, skipped, failed, cancelled };
  Kind kind = Kind::done;
  std::string text;  // empty for cancelled

  static EngineStageOutcome done(std::string text) { return {Kind::done, std::move(text)}; }
  static EngineStageOutcome skipped(std::string text) { return {Kind::skipped, std::move(text)}; }
  static EngineStageOutcome failed(std::string text) { return {Kind::failed, std::move(text)}; }
  static EngineStageOutcome cancelled() { return {Kind::cancelled, {}}; }
  friend bool operator==(const EngineStageOutcome&, const EngineStageOutcome&) = default;
};

enum class EngineStageFailurePolicy { continueTick, endTick };

struct EngineStageReport {
  std::string name;
  EngineStageOutcome outcome;
  double seconds = 0;
  std::optional<double> cpuSeconds;
  std::optional<int64_t> pagesWritten;
  friend bool operator==(const EngineStageReport&, const EngineStageReport&) = default;
};

struct EngineTickReport {
  int64_t number = 0;
  EngineTickReasons reasons;
  std::vector<EngineStageReport> stages;
  std::optional<std::string> endedBy;
  bool cancelled = false;
  bool signedOut = false;
  double startedAt = 0;
  std::optional<double> endedAt;
  std::optional<int64_t> pagesWrittenTotal;
  friend bool operator==(const EngineTickReport&, const EngineTickReport&) = default;
};

struct EngineForgetResult {
  std::string tombstone;
  int64_t deletedRows = 0;
  int64_t blankedCells = 0;
  std::vector<std::string> files;
  friend bool operator==(const EngineForgetResult&, const EngineForgetResult&) = default;
};

struct EngineListChange {
  int64_t listRev = 0;
  std::vector<int64_t> taskIDs;
  std::optional<int64_t> decisionID;
  friend bool operator==(const EngineListChange&, const EngineListChange&) = default;
};

struct EngineCheckpointToken {
  uint64_t operation = 0;
  uint64_t signOut = 0;
  uint64_t privacy = 0;
  friend bool operator==(const EngineCheckpointToken&, const EngineCheckpointToken&) = default;
};

// Asks a running checkpoint's store work to stop; callable from any thread.
struct EngineCheckpointCancellation {
  std::function<void()> cancel;
};

// The one-shot answer a command's caller waits for. The first `resume` or `fail` counts;
// later ones are ignored and answer false.
template <typename T>
class EngineReply {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  bool resume(Value value) {
    {
      std::lock_guard lock(mu_);
      if (answered_) return false;
      answered_ = true;
      value_.emplace(std::move(value));
    }
    done_.resume();
    return true;
  }
  bool fail(std::exception_ptr error) {
    {
      std::lock_guard lock(mu_);
      if (answered_) return false;
      answered_ = true;
      error_ = std::move(error);
    }
    done_.resume();
    return true;
  }
  // Blocks until answered; returns the value or throws the error. Called once.
  T wait() {
    done_.wait();
    std::lock_guard lock(mu_);
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<T>) return std::move(*value_);
  }
  bool answered() const {
    std::lock_guard lock(mu_);
    return answered_;
  }

 private:
  mutable std::mutex mu_;
  bool answered_ = false;
  std::optional<Value> value_;
  std::exception_ptr error_;
  RuntimeContinuation done_;
};

// The engine's side of a reply: move-only; destroyed unanswered, it fails the caller with
// `EngineError::stopped()`.
template <typename T>
class ReplySlot {
 public:
  ReplySlot() = default;
  explicit ReplySlot(std::shared_ptr<EngineReply<T>> reply) : reply_(std::move(reply)) {}
  ReplySlot(ReplySlot&&) noexcept = default;
  ReplySlot& operator=(ReplySlot&& other) noexcept {
    if (this != &other) {
      abandon();
      reply_ = std::move(other.reply_);
    }
    return *this;
  }
  ~ReplySlot() { abandon(); }

  bool resume(typename EngineReply<T>::Value value) const {
    return reply_ && reply_->resume(std::move(value));
  }
  bool fail(std::exception_ptr error) const { return reply_ && reply_->fail(std::move(error)); }

 private:
  void abandon() {
    if (reply_) reply_->fail(std::make_exception_ptr(EngineError::stopped()));
  }
  std::shared_ptr<EngineReply<T>> reply_;
};

class EngineCommand {
 public:
  enum class Kind {
    act,
    flush,
    forget,
    erase,
    moments,
    drain,
    zuzudCommit,
    zuzudSignal,
    zuzudStatus,
    listMode,
    zuzudCalendar,
    purge
  };

  struct Act {
    PyJSON request;
    ReplySlot<PyJSON> reply;
  };
  struct Flush {
    ReplySlot<void> reply;
  };
  struct Forget {
    std::string term;
    ReplySlot<EngineForgetResult> reply;
  };
  struct Erase {
    EngineEraseScope scope;
    ReplySlot<EngineEraseResult> reply;
  };
  struct Moments {
    EngineMomentRequest request;
    ReplySlot<std::vector<EngineMoment>> reply;
  };
  struct Drain {
    bool thenTick = false;
    std::optional<std::string> connected;
  };
  struct ZuzudCommit {
    ZuzudBatch batch;
    ReplySlot<ZuzudApplyResult> reply;
  };
  struct ZuzudSignalCommand {
    ZuzudSignal signal;
    ReplySlot<int64_t> reply;
  };
  struct ZuzudStatusCommand {
    ZuzudStatus status;
    ReplySlot<int64_t> reply;
  };
  struct ListModeCommand {
    ListModeRequest request;
    ReplySlot<ListModeChange> reply;
  };
  struct ZuzudCalendar {
    EngineCalendarFeed feed;
    ReplySlot<EngineCalendarFeedResult> reply;
  };
  struct Purge {};

  // The alternatives are in the order of `Kind`.
  using Value =
      std::variant<Act, Flush, Forget, Erase, Moments, Drain, ZuzudCommit, ZuzudSignalCommand,
                   ZuzudStatusCommand, ListModeCommand, ZuzudCalendar, Purge>;

  explicit EngineCommand(Value value) : value_(std::move(value)) {}
  EngineCommand(EngineCommand&&) noexcept = default;
  EngineCommand& operator=(EngineCommand&&) noexcept = default;

  // A command with a fresh reply, and the reply its caller waits on.
  template <typename T, typename Alternative>
  static std::pair<EngineCommand, std::shared_ptr<EngineReply<T>>> withReply(
      Alternative alternative, ReplySlot<T> Alternative::*slot);

  static EngineCommand drain(bool thenTick, std::optional<std::string> connected = std::nullopt) {
    return EngineCommand(Drain{thenTick, std::move(connected)});
  }
  static EngineCommand purge() { return EngineCommand(Purge{}); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // Served first, and between the stages of a running tick: every kind but forget, erase and
  // drain.
  bool urgent() const;
  // The kinds the mailbox keeps while the account is signed out: flush, erase, listMode and
  // purge.
  bool keptWhileSignedOut() const;
  // Answers the caller with `error`; nothing for drain and purge.
  void fail(std::exception_ptr error) const;
  template <typename E>
  void fail(const E& error) const {
    fail(std::make_exception_ptr(error));
  }

  Value& value() { return value_; }
  const Value& value() const { return value_; }

 private:
  Value value_;
};

template <typename T, typename Alternative>
std::pair<EngineCommand, std::shared_ptr<EngineReply<T>>> EngineCommand::withReply(
    Alternative alternative, ReplySlot<T> Alternative::*slot) {
  auto reply = std::make_shared<EngineReply<T>>();
  alternative.*slot = ReplySlot<T>(reply);
  return {EngineCommand(std::move(alternative)), reply};
}

// A first-in first-out queue of commands that takes from the front by moving `head`.
class EngineCommandQueue {
 public:
  EngineCommandQueue() = default;
  explicit EngineCommandQueue(std::vector<EngineCommand> commands);

  bool empty() const { return head_ == storage_.size(); }
  size_t size() const { return storage_.size() - head_; }
  void append(EngineCommand command) { storage_.emplace_back(std::move(command)); }
  // Takes the oldest pending command out; only called when one is pending. Once `head` is 512
  // or more and at least as large as the pending part, the storage is compacted.
  EngineCommand pop();
  // The pending commands, oldest first.
  std::vector<const EngineCommand*> elements() const;
  // Takes every pending command out, oldest first; the queue is empty afterwards.
  std::vector<EngineCommand> takeAll();
  size_t head() const { return head_; }
  size_t storageSize() const { return storage_.size(); }

 private:
  std::vector<std::optional<EngineCommand>> storage_;
  size_t head_ = 0;
};

}  // namespace tavrel::engine
