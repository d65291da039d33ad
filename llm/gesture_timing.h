// Timing of one user gesture (a question, a rewrite, a dictation or an operator task) and
// of the streamed model rounds inside it.
//
// The gesture's handler makes one `GestureTiming`, binds it as the current timing of the
// thread that does the work (`GestureTiming::Binding`), marks phases of the work as spans
// (`begin`/`end`), sets an outcome, and finally asks `finish` for a one-line summary:
//
//   gesture=question capture=0ms gate=12ms pack=40ms model=900ms write=0ms wait=15ms
//   total=967ms outcome=answered
//
// Overlapping spans count once: each stretch of time goes to the covering span of the
// highest phase (wait > model > write > pack > capture > gate); uncovered time is gate.
// Each streamed model round gets a `ModelStreamTiming` that writes its own line.
//
// Everything is thread-safe; every field is guarded by one lock, and the clock is called
// with that lock held (it must not call back into the timing). A binding is per thread:
// work handed to another thread must bind the timing there too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/generation.h"
#include "llm/models.h"

namespace tavrel::llm {

// Nanoseconds on a monotonic scale; callable from any thread.
using NanoClock = std::function<uint64_t()>;
// The system's monotonic clock in nanoseconds.
uint64_t monotonicNanos();

class ModelStreamTiming;

class GestureTiming {
 public:
  enum class Gesture { question, rewrite, dictation, operator_ };
  enum class Phase { gate = 0, capture = 1, pack = 2, write = 3, model = 4, wait = 5 };
  enum class Outcome {
    answered,
    written,
    unchanged,
    review,
    submitted,
    done,
    refused,
    failed,
    cancelled,
    unconfirmed,
  };

  GestureTiming(Gesture gesture, NanoClock now = monotonicNanos);
  GestureTiming(const GestureTiming&) = delete;
  GestureTiming& operator=(const GestureTiming&) = delete;

  // Starts a span (unless finished) and gives its identifier (always a fresh one).
  std::string begin(Phase phase);
  // Ends a span: the first end counts; unknown identifiers and none do nothing.
  void end(const std::optional<std::string>& spanID);
  void setOutcome(Outcome outcome);
  // A new numbered round for a streamed model call; none once finished.
  std::shared_ptr<ModelStreamTiming> beginModelStream(ModelRole role);
  // The summary line, once; none on later calls.
  std::optional<std::string> finish(std::optional<Outcome> outcome = std::nullopt,
                                    const std::optional<std::string>& reason = std::nullopt);

  const std::string& traceID() const { return traceID_; }

  // A reason of 1 to 32 characters from "a"–"z" and "_"; none otherwise.
  static std::optional<std::string> safeReason(std::string_view reason);

  // The timing bound to this thread, or nullptr.
  static std::shared_ptr<GestureTiming> current();
  class Binding {
   public:
    explicit Binding(std::shared_ptr<GestureTiming> timing);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    std::shared_ptr<GestureTiming> previous_;
  };

  // Runs `body` inside a `wait` span of the bound timing (when there is one); the span
  // ends however `body` ends, and its result or exception passes through.
  template <typename Body>
  static auto waiting(Body&& body) -> decltype(body()) {
    std::shared_ptr<GestureTiming> timing = current();
    if (!timing) return body();
    std::string span = timing->begin(Phase::wait);
    struct Ender {
      GestureTiming& t;
      std::string id;
      ~Ender() { t.end(id); }
    } ender{*timing, span};
    return body();
  }

 private:
  struct Span {
    Phase phase;
    uint64_t start;
    std::optional<uint64_t> end;
  };

  std::mutex mu_;
  NanoClock now_;
  uint64_t start_;
  Gesture gesture_;
  std::map<std::string, Span> spans_;
  Outcome outcome_ = Outcome::refused;
  bool finished_ = false;
  std::string traceID_;
  int64_t modelRounds_ = 0;
};

// One streamed model round of a gesture: counts requests and bytes, stamps the first
// request, response head, text delta and finished event, and writes one line when it ends.
class ModelStreamTiming {
 public:
  using Sink = std::function<void(const std::string&)>;

  // The prefix is "model_round gesture=<g> trace=<uuid> round=<n> role=<wire name>".
  ModelStreamTiming(GestureTiming::Gesture gesture, const std::string& traceID, int64_t round,
                    ModelRole role, NanoClock now);

  const std::string& prefix() const { return prefix_; }

  void requested(int64_t bytes);
  void responded();
  void received(const StreamEvent& event);
  // Closes the timing and hands its line to the bound sink (the model layer's log by
  // default); a second call does nothing. `error` is the error the round ended with.
  void finish(const std::exception* error = nullptr);

  // The round bound to this thread, or nullptr.
  static std::shared_ptr<ModelStreamTiming> current();
  // Binds a round to this thread for the binding's lifetime.
  class Binding {
   public:
    explicit Binding(std::shared_ptr<ModelStreamTiming> timing);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    std::shared_ptr<ModelStreamTiming> previous_;
  };
  // Replaces the line sink on this thread for the binding's lifetime.
  class SinkBinding {
   public:
    explicit SinkBinding(Sink sink);
    ~SinkBinding();
    SinkBinding(const SinkBinding&) = delete;
    SinkBinding& operator=(const SinkBinding&) = delete;

   private:
    Sink previous_;
  };

 private:
  std::string elapsed(const std::optional<uint64_t>& stamp) const;

  std::mutex mu_;
  NanoClock now_;
  uint64_t start_;
  std::string prefix_;
  int64_t requests_ = 0;
  int64_t requestBytes_ = 0;
  std::optional<uint64_t> firstRequest_, firstResponse_, firstDelta_, finishedEvent_;
  std::optional<Usage> usage_;
  std::optional<ProviderID> provider_;
  bool closed_ = false;
};

std::string_view rawValue(GestureTiming::Gesture g);
std::optional<GestureTiming::Gesture> gestureFromRaw(std::string_view text);
std::string_view label(GestureTiming::Phase p);
std::optional<GestureTiming::Phase> phaseFromRaw(int raw);
std::string_view rawValue(GestureTiming::Outcome o);
std::optional<GestureTiming::Outcome> outcomeFromRaw(std::string_view text);

}  // namespace tavrel::llm
