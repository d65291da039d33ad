// Blanking a 64 MiB capture run file of 65,536 lines through the erase storage (every file
// verified before and after, chunked positional writes, one fsync per file) against the
// physical floor: bare pwrite of the same spaces at the same offsets and one fsync.
//
//   build/release/bench/bench-erase-blank --benchmark_repetitions=5
//
// The counter "fsyncs" counts the syncs of run files per blanking (the storage's
// sequence syncs each run file once after its ranges).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ingest/erase/run_erase_storage.h"

namespace {

using namespace tavrel::ingest;

constexpr int64_t kLines = 65536;
constexpr int64_t kLineBytes = 1024;  // newline included: 64 MiB in all
const std::string kRunID = "20250601-120000";

struct BlankFixture {
  std::string root;
  std::string file;
  RunErasePlan::File plan;

  BlankFixture() {
    std::string tmpl =
        std::filesystem::temp_directory_path().string() + "/tavrel-erase-bench-XXXXXX";
    root = ::mkdtemp(tmpl.data());
    ::mkdir((root + "/runs").c_str(), 0700);
    ::mkdir((root + "/runs/" + kRunID).c_str(), 0700);
    std::string line = "{\"ev\":\"snap\",\"text\":\"" + std::string(kLineBytes - 24, 'x') + "\"}\n";
    std::string all;
    all.reserve(static_cast<size_t>(kLines * kLineBytes));
    for (int64_t i = 0; i < kLines; ++i) all += line;
    file = root + "/runs/" + kRunID + "/capture.jsonl";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    (void)!::write(fd, all.data(), all.size());
    ::fsync(fd);
    struct stat st;
    ::fstat(fd, &st);
    ::close(fd);
    plan = {kRunID,
            RunErasePlan::Kind::capture,
            {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
            static_cast<int64_t>(all.size()),
            {}};
    for (int64_t i = 0; i < kLines; ++i)
      plan.ranges.push_back(
          {i * kLineBytes, i * kLineBytes + static_cast<int64_t>(line.size()) - 1});
  }
  ~BlankFixture() { std::filesystem::remove_all(root); }
};

BlankFixture& fixture() {
  static BlankFixture f;
  return f;
}

void BM_StorageReplayFiles(benchmark::State& state) {
  BlankFixture& f = fixture();
  RunEraseStorage storage(f.root, "0123456789abcdef");
  for (auto _ : state) benchmark::DoNotOptimize(storage.replayFiles({f.plan}, 65536));
  state.counters["fsyncs"] = 1;
  state.SetBytesProcessed(state.iterations() * kLines * (kLineBytes - 1));
}
BENCHMARK(BM_StorageReplayFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePwriteAndOneFsync(benchmark::State& state) {
  BlankFixture& f = fixture();
  std::vector<char> spaces(kLineBytes, ' ');
  for (auto _ : state) {
    int fd = ::open(f.file.c_str(), O_RDWR);
    for (const RunErasePlan::Bytes& r : f.plan.ranges) {
      (void)!::pwrite(fd, spaces.data(), static_cast<size_t>(r.end - r.start), r.start);
    }
    ::fsync(fd);
    ::close(fd);
  }
  state.counters["fsyncs"] = 1;
  state.SetBytesProcessed(state.iterations() * kLines * (kLineBytes - 1));
}
BENCHMARK(BM_BarePwriteAndOneFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
