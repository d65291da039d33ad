// Shared pieces of the router's tests: scripted fake models, a sleeper that records its
// waits instead of waiting, and catalogues built in a line.
//
// A `ScriptedModel` answers each operation from a script of steps; a step either returns
// a value or throws, and the last step repeats. It counts its calls and keeps the requests
// it saw, so a test can tell how many attempts reached it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "llm/gateway_test_support.h"
#include "llm/model_router.h"

// Aggregates in tests name only the members that matter; the rest stay at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavrel::llm::testing {

template <typename T>
class Script {
 public:
  using Step = std::function<T()>;
  Script() = default;
  Script(std::vector<Step> steps) : steps_(std::move(steps)) {}  // NOLINT: implicit on purpose
  // Replacing a script starts its count again.
  Script& operator=(Script&& other) {
    std::lock_guard lock(mu_);
    steps_ = std::move(other.steps_);
    calls_ = 0;
    return *this;
  }
  T next() {
    Step step;
    {
      std::lock_guard lock(mu_);
      if (steps_.empty()) throw LLMError::notSupported("nothing scripted");
      size_t i = std::min(calls_, steps_.size() - 1);
      ++calls_;
      step = steps_[i];
    }
    return step();
  }
  size_t calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Step> steps_;
  size_t calls_ = 0;
};

// A step that throws `e`.
template <typename T>
std::function<T()> failing(LLMError e) {
  return [e]() -> T { throw e; };
}
template <typename T>
std::function<T()> returning(T value) {
  return [value]() { return value; };
}

inline ChatResponse reply(std::string text, ModelRef model, std::optional<Usage> usage = {}) {
  ChatResponse r;
  r.text = std::move(text);
  r.model = std::move(model);
  r.usage = usage;
  return r;
}

// A chat model that also transcribes; `plain` models implement neither of the extra
// interfaces, `decider` models the decision one too.
class ScriptedModel : public TranscribingModel {
 public:
  ScriptedModel(ModelRef ref, ModelCapabilities capabilities)
      : ref_(std::move(ref)), capabilities_(capabilities) {}

  ModelRef ref() const override { return ref_; }
  ModelCapabilities capabilities() const override { return capabilities_; }

  using LanguageModel::complete;
  using LanguageModel::stream;
  ChatResponse complete(const std::vector<ChatMessage>& messages, const std::vector<ToolSpec>&,
                        const GenerationOptions&, std::stop_token) override {
    {
      std::lock_guard lock(mu_);
      seen.push_back(messages);
    }
    return chat.next();
  }
  void stream(const std::vector<ChatMessage>&, const std::vector<ToolSpec>&,
              const GenerationOptions&, const StreamSink& sink, std::stop_token stop) override {
    std::function<void(const StreamSink&, std::stop_token)> step = streams.next();
    step(sink, stop);
  }
  EmbeddingResponse embed(const std::vector<std::string>&, std::stop_token) override {
    return embeddings.next();
  }
  BatchJob submitBatch(const std::vector<BatchRequest>&, std::stop_token) override {
    return submitted.next();
  }
  BatchJob pollBatch(const BatchJob& job, std::stop_token) override { return job; }
  std::vector<BatchResult> collectBatch(const BatchJob&, std::stop_token) override {
    return collected.next();
  }
  TranscriptionResult transcribe(const TranscriptionRequest& request, std::stop_token) override {
    {
      std::lock_guard lock(mu_);
      transcribed.push_back(request);
    }
    return transcriptions.next();
  }

  Script<ChatResponse> chat;
  Script<std::function<void(const StreamSink&, std::stop_token)>> streams;
  Script<EmbeddingResponse> embeddings;
  Script<BatchJob> submitted;
  Script<std::vector<BatchResult>> collected;
  Script<TranscriptionResult> transcriptions;
  std::vector<std::vector<ChatMessage>> seen;
  std::vector<TranscriptionRequest> transcribed;

 private:
  std::mutex mu_;
  ModelRef ref_;
  ModelCapabilities capabilities_;
};

class ScriptedDecider : public ScriptedModel, public DecisionModel {
 public:
  using ScriptedModel::ScriptedModel;
  ModelRef ref() const override { return ScriptedModel::ref(); }
  DecisionResponse decide(const DecisionRequest& request, std::stop_token) override {
    {
      std::lock_guard lock(mu_);
      asked.push_back(request);
    }
    return decisions.next();
  }
  Script<DecisionResponse> decisions;
  std::vector<DecisionRequest> asked;

 private:
  std::mutex mu_;
};

// A chat model with nothing but the chat interface (no transcription, no decisions).
class PlainModel : public LanguageModel {
 public:
  PlainModel(ModelRef ref, ModelCapabilities capabilities)
      : ref_(std::move(ref)), capabilities_(capabilities) {}
  ModelRef ref() const override { return ref_; }
  ModelCapabilities capabilities() const override { return capabilities_; }
  using LanguageModel::complete;
  using LanguageModel::stream;
  ChatResponse complete(const std::vector<ChatMessage>&, const std::vector<ToolSpec>&,
                        const GenerationOptions&, std::stop_token) override {
    ++calls;
    return reply("plain", ref_);
  }
  void stream(const std::vector<ChatMessage>&, const std::vector<ToolSpec>&,
              const GenerationOptions&, const StreamSink&, std::stop_token) override {}
  EmbeddingResponse embed(const std::vector<std::string>&, std::stop_token) override {
    ++calls;
    return {};
  }
  BatchJob submitBatch(const std::vector<BatchRequest>&, std::stop_token) override { return {}; }
  BatchJob pollBatch(const BatchJob& job, std::stop_token) override { return job; }
  std::vector<BatchResult> collectBatch(const BatchJob&, std::stop_token) override { return {}; }
  std::atomic<int> calls{0};

 private:
  ModelRef ref_;
  ModelCapabilities capabilities_;
};

// Records every wait; honours a stop like the real sleeper.
struct RecordingSleeper {
  std::shared_ptr<std::vector<double>> waits = std::make_shared<std::vector<double>>();
  Sleeper sleeper() const {
    auto w = waits;
    return [w](double seconds, std::stop_token stop) {
      if (stop.stop_requested()) throw Cancelled();
      w->push_back(seconds);
    };
  }
};

// A catalogue of the given roles, each assigned to the model of its name; models are
// entries of provider gateway with the given prices.
inline ModelsConfig catalogue(std::vector<std::pair<ModelRole, std::string>> roles,
                              std::map<std::string, std::optional<ModelPrice>> prices = {}) {
  ModelsConfig c;
  for (const auto& [role, name] : roles) {
    c.roles[role] = RoleAssignment{name, std::nullopt, false};
    if (!c.models.count(name)) c.models[name] = ModelEntry{ProviderID::gateway, name};
  }
  for (const auto& [name, price] : prices) {
    c.models[name].id = name;
    c.models[name].pricePerMillion = price;
  }
  return c;
}

// Collects usage events (thread-safe).
struct UsageLog {
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<UsageEvent>> events = std::make_shared<std::vector<UsageEvent>>();
  ModelRouter::UsageSink sink() const {
    auto m = mu;
    auto e = events;
    return [m, e](const UsageEvent& event) {
      std::lock_guard lock(*m);
      e->push_back(event);
    };
  }
  std::vector<UsageEvent> taken() const {
    std::lock_guard lock(*mu);
    return *events;
  }
};

}  // namespace tavrel::llm::testing
