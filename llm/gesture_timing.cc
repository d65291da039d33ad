#include "llm/gesture_timing.h"

#include <time.h>

#include <algorithm>
#include <set>

#include "platform/log.h"
#include "platform/platform_errors.h"
#include "platform/uuid.h"

namespace tavrel::llm {

namespace {

thread_local std::shared_ptr<GestureTiming> tCurrentGesture;
thread_local std::shared_ptr<ModelStreamTiming> tCurrentRound;
thread_local ModelStreamTiming::Sink tRoundSink;

void logLine(const std::string& line) {
  static const platform::Logger log("llm");
  log.info(line);
}

constexpr GestureTiming::Gesture kGestures[] = {
    GestureTiming::Gesture::question, GestureTiming::Gesture::rewrite,
    GestureTiming::Gesture::dictation, GestureTiming::Gesture::operator_};

constexpr GestureTiming::Outcome kOutcomes[] = {
    GestureTiming::Outcome::answered,  GestureTiming::Outcome::written,
    GestureTiming::Outcome::unchanged, GestureTiming::Outcome::review,
    GestureTiming::Outcome::submitted, GestureTiming::Outcome::done,
    GestureTiming::Outcome::refused,   GestureTiming::Outcome::failed,
    GestureTiming::Outcome::cancelled, GestureTiming::Outcome::unconfirmed};

}  // namespace

uint64_t monotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::string_view rawValue(GestureTiming::Gesture g) {
  switch (g) {
    case GestureTiming::Gesture::question:
      return "question";
    case GestureTiming::Gesture::rewrite:
      return "rewrite";
    case GestureTiming::Gesture::dictation:
      return "dictation";
    case GestureTiming::Gesture::operator_:
      return "operator";
  }
  return "question";
}

std::optional<GestureTiming::Gesture> gestureFromRaw(std::string_view text) {
  for (auto g : kGestures)
    if (rawValue(g) == text) return g;
  return std::nullopt;
}

std::string_view label(GestureTiming::Phase p) {
  switch (p) {
    case GestureTiming::Phase::gate:
      return "gate";
    case GestureTiming::Phase::capture:
      return "capture";
    case GestureTiming::Phase::pack:
      return "pack";
    case GestureTiming::Phase::write:
      return "write";
    case GestureTiming::Phase::model:
      return "model";
    case GestureTiming::Phase::wait:
      return "wait";
  }
  return "gate";
}

std::optional<GestureTiming::Phase> phaseFromRaw(int raw) {
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<GestureTiming::Phase>(raw);
}

std::string_view rawValue(GestureTiming::Outcome o) {
  switch (o) {
    case GestureTiming::Outcome::answered:
      return "answered";
    case GestureTiming::Outcome::written:
      return "written";
    case GestureTiming::Outcome::unchanged:
      return "unchanged";
    case GestureTiming::Outcome::review:
      return "review";
    case GestureTiming::Outcome::submitted:
      return "submitted";
    case GestureTiming::Outcome::done:
      return "done";
    case GestureTiming::Outcome::refused:
      return "refused";
    case GestureTiming::Outcome::failed:
      return "failed";
    case GestureTiming::Outcome::cancelled:
      return "cancelled";
    case GestureTiming::Outcome::unconfirmed:
      return "unconfirmed";
  }
  return "refused";
}

std::optional<GestureTiming::Outcome> outcomeFromRaw(std::string_view text) {
  for (auto o : kOutcomes)
    if (rawValue(o) == text) return o;
  return std::nullopt;
}

// ---- ModelStreamTiming ----------------------------------------------------------------------

ModelStreamTiming::ModelStreamTiming(GestureTiming::Gesture gesture, const std::string& traceID,
                                     int64_t round, ModelRole role, NanoClock now)
    : now_(std::move(now)) {
  start_ = now_();
  prefix_ = "model_round gesture=" + std::string(rawValue(gesture)) + " trace=" + traceID +
            " round=" + std::to_string(round) + " role=" + std::string(rawValue(role));
}

void ModelStreamTiming::requested(int64_t bytes) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  ++requests_;
  requestBytes_ += std::max<int64_t>(bytes, 0);
  if (!firstRequest_) firstRequest_ = now_();
}

void ModelStreamTiming::responded() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  if (!firstResponse_) firstResponse_ = now_();
}

void ModelStreamTiming::received(const StreamEvent& event) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  if (const auto* d = std::get_if<TextDelta>(&event)) {
    if (!d->text.empty() && !firstDelta_) firstDelta_ = now_();
  } else if (const auto* f = std::get_if<Finished>(&event)) {
    if (!finishedEvent_) {
      finishedEvent_ = now_();
      usage_ = f->response.usage;
      provider_ = f->response.model.provider;
    }
  }
}

std::string ModelStreamTiming::elapsed(const std::optional<uint64_t>& stamp) const {
  if (!stamp) return "none";
  uint64_t t = std::max(*stamp, start_);
  return std::to_string((t - start_) / 1'000'000) + "ms";
}

void ModelStreamTiming::finish(const std::exception* error) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    std::string outcome;
    const auto* llm = dynamic_cast<const LLMError*>(error);
    if (dynamic_cast<const Cancelled*>(error) ||
        (llm && llm->kind() == LLMError::Kind::cancelled)) {
      outcome = "cancelled";
    } else if (error) {
      outcome = "failed";
    } else {
      outcome = finishedEvent_ ? "finished" : "ended";
    }
    line.reserve(181);
    line += prefix_;
    line += " requests=" + std::to_string(requests_);
    line += " request_bytes=" + std::to_string(requestBytes_);
    line += " first_request=" + elapsed(firstRequest_);
    line += " first_response=" + elapsed(firstResponse_);
    line += " first_delta=" + elapsed(firstDelta_);
    line += " finished=" + elapsed(finishedEvent_);
    line += " total=" + elapsed(now_());
    line += " input_tokens=" + (usage_ ? std::to_string(usage_->inputTokens()) : "none");
    line += " output_tokens=" + (usage_ ? std::to_string(usage_->outputTokens()) : "none");
    line += " cached_input_tokens=" + ((usage_ && usage_->cachedInputTokens())
                                           ? std::to_string(*usage_->cachedInputTokens())
                                           : std::string("none"));
    line += " provider=" + (provider_ ? std::string(rawValue(*provider_)) : "none");
    line += " outcome=" + outcome;
  }
  if (tRoundSink) {
    tRoundSink(line);
  } else {
    logLine(line);
  }
}

std::shared_ptr<ModelStreamTiming> ModelStreamTiming::current() { return tCurrentRound; }

ModelStreamTiming::Binding::Binding(std::shared_ptr<ModelStreamTiming> timing)
    : previous_(std::move(tCurrentRound)) {
  tCurrentRound = std::move(timing);
}
ModelStreamTiming::Binding::~Binding() { tCurrentRound = std::move(previous_); }

ModelStreamTiming::SinkBinding::SinkBinding(Sink sink) : previous_(std::move(tRoundSink)) {
  tRoundSink = std::move(sink);
}
ModelStreamTiming::SinkBinding::~SinkBinding() { tRoundSink = std::move(previous_); }

// ---- GestureTiming --------------------------------------------------------------------------

GestureTiming::GestureTiming(Gesture gesture, NanoClock now)
    : now_(std::move(now)), gesture_(gesture), traceID_(platform::makeUUID()) {
  start_ = now_();
}

std::string GestureTiming::begin(Phase phase) {
  std::string id = platform::makeUUID();
  std::lock_guard lock(mu_);
  if (!finished_) spans_[id] = Span{phase, now_(), std::nullopt};
  return id;
}

void GestureTiming::end(const std::optional<std::string>& spanID) {
  if (!spanID) return;
  std::lock_guard lock(mu_);
  if (finished_) return;
  auto it = spans_.find(*spanID);
  if (it == spans_.end() || it->second.end) return;
  it->second.end = now_();
}

void GestureTiming::setOutcome(Outcome outcome) {
  std::lock_guard lock(mu_);
  if (!finished_) outcome_ = outcome;
}

std::shared_ptr<ModelStreamTiming> GestureTiming::beginModelStream(ModelRole role) {
  std::lock_guard lock(mu_);
  if (finished_) return nullptr;
  ++modelRounds_;
  return std::make_shared<ModelStreamTiming>(gesture_, traceID_, modelRounds_, role, now_);
}

std::optional<std::string> GestureTiming::safeReason(std::string_view reason) {
  if (reason.empty() || reason.size() > 32) return std::nullopt;
  for (char c : reason)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return std::nullopt;
  return std::string(reason);
}

std::optional<std::string> GestureTiming::finish(std::optional<Outcome> outcome,
                                                 const std::optional<std::string>& reason) {
  std::lock_guard lock(mu_);
  if (finished_) return std::nullopt;
  finished_ = true;
  uint64_t end = std::max(start_, now_());
  auto clamp = [&](uint64_t t) { return std::clamp(t, start_, end); };

  // Boundaries: the gesture's ends and every span's ends, clamped into the gesture.
  std::set<uint64_t> boundaries = {start_, end};
  for (const auto& [id, s] : spans_) {
    boundaries.insert(clamp(s.start));
    boundaries.insert(clamp(s.end.value_or(end)));
  }
  uint64_t totals[6] = {0, 0, 0, 0, 0, 0};
  for (auto it = boundaries.begin(); std::next(it) != boundaries.end(); ++it) {
    uint64_t a = *it, b = *std::next(it);
    int best = 0;  // gate takes what no span covers
    for (const auto& [id, s] : spans_) {
      uint64_t spanEnd = s.end.value_or(end);
      if (s.start <= a && spanEnd >= b) best = std::max(best, static_cast<int>(s.phase));
    }
    totals[best] += b - a;
  }
  auto ms = [](uint64_t ns) { return std::to_string(ns / 1'000'000) + "ms"; };
  std::string line = "gesture=" + std::string(rawValue(gesture_));
  for (Phase p :
       {Phase::capture, Phase::gate, Phase::pack, Phase::model, Phase::write, Phase::wait})
    line += " " + std::string(label(p)) + "=" + ms(totals[static_cast<int>(p)]);
  line += " total=" + ms(end - start_);
  line += " outcome=" + std::string(rawValue(outcome.value_or(outcome_)));
  if (reason)
    if (auto safe = safeReason(*reason)) line += " reason=" + *safe;
  if (modelRounds_ >= 1) line += " trace=" + traceID_;
  return line;
}

std::shared_ptr<GestureTiming> GestureTiming::current() { return tCurrentGesture; }

GestureTiming::Binding::Binding(std::shared_ptr<GestureTiming> timing)
    : previous_(std::move(tCurrentGesture)) {
  tCurrentGesture = std::move(timing);
}
GestureTiming::Binding::~Binding() { tCurrentGesture = std::move(previous_); }

}  // namespace tavrel::llm
