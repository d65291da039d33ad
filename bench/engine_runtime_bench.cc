// A command's round trip through an idle engine (mailbox, run loop, actor, reply) against its
// physical limit: a bare mutex and condition-variable hand-off of one request to a worker
// thread and of its answer back.
//
//   build/release/bench/bench-engine-runtime
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/runtime/engine.h"

namespace {

using namespace tavrel::engine;

// A flush on an engine without store files: the cheapest command there is.
void BM_EngineCommandRoundTrip(benchmark::State& state) {
  EngineConfiguration c;
  c.account = {"bench", "/nonexistent"};
  c.timer = std::make_shared<tavrel::platform::SystemRuntimeClock>();
  c.timing = {2, 3600, std::nullopt};
  c.open = [](const EngineAccount&) { return EngineEnvironment{}; };
  auto engine =
      Engine::make(std::move(c), std::make_shared<tavrel::platform::SystemRuntimeClock>());
  engine->start();
  engine->settled();
  for (auto _ : state) engine->flush();
  engine->stop();
}
BENCHMARK(BM_EngineCommandRoundTrip)->UseRealTime();

void BM_BareHandOff(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  bool request = false, answer = false, done = false;
  std::thread worker([&] {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return request || done; });
      if (done) return;
      request = false;
      answer = true;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mu);
    request = true;
    cv.notify_all();
    cv.wait(lock, [&] { return answer; });
    answer = false;
  }
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  worker.join();
}
BENCHMARK(BM_BareHandOff)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
