// Agent session import beside the physical limits:
// - reading 200 MB of Claude Code logs (95% of lines carry no marker of interest) through
//   the line reader and the byte-marker tests, against a bare pread-and-memchr line scan of
//   the same bytes;
// - a walk of 10,000 project folders against bare readdir and stat of the same tree;
// - the engine-thread time of lines of 262,144 bytes: parsed, scanned and cleaned inline,
//   against looked up in a preparation made off the thread.
// Text comes from the machine's own documentation. `$TAVREL_BENCH_DIR` holds the data
// (built once). Ratios are printed as counters; read medians with --benchmark_repetitions.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/bench_data.h"
#include "engine-mask/oracle_mask.h"
#include "ingest/agents/agent_markers.h"
#include "ingest/agents/agent_reader.h"
#include "ingest/agents/agent_records.h"
#include "ingest/agents/agent_walk.h"

namespace {

using namespace tavrel::ingest;

std::string jsonText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

// A log of about 200 MB: assistant chunks and tool results, one user turn in twenty.
const std::string& logFile() {
  static const std::string path = [] {
    std::string dir = tavrel::bench::benchDir() + "/agents";
    std::filesystem::create_directories(dir);
    std::string p = dir + "/claude-200mb.jsonl";
    if (std::filesystem::exists(p)) return p;
    auto docs = tavrel::bench::documentationLines();
    std::ofstream out(p, std::ios::binary);
    size_t written = 0;
    for (size_t i = 0; written < (200u << 20); ++i) {
      std::string text = jsonText(docs[i % docs.size()] + " " + docs[(i * 7) % docs.size()]);
      std::string line =
          i % 20 == 0
              ? R"({"type":"user","sessionId":"s","timestamp":"2025-06-01T10:00:00Z","message":{"role":"user","content":")" +
                    text + "\"}}\n"
              : R"({"type":"assistant","sessionId":"s","message":{"role":"assistant","stop_reason":null,"content":[{"type":"text","text":")" +
                    text + "\"}]}}\n";
      out << line;
      written += line.size();
    }
    return p;
  }();
  return path;
}

void BM_ReaderWithMarkers(benchmark::State& state) {
  const std::string& path = logFile();
  int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  int64_t interesting = 0;
  for (auto _ : state) {
    AgentLineReader r(path, size);
    r.cap = 4 << 20;
    r.needs = AgentNeeds::claude;
    while (!r.done) {
      auto piece = r.next(1 << 20);
      if (!piece) break;
      for (const auto& l : piece->lines) {
        if (AgentBytes::title().search(l.line) || AgentBytes::endTurn().search(l.line) ||
            (AgentBytes::user().search(l.line) && !AgentBytes::toolResult().search(l.line)) ||
            AgentBytes::queued().search(l.line)) {
          ++interesting;
        }
      }
    }
  }
  benchmark::DoNotOptimize(interesting);
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_BarePreadMemchr(benchmark::State& state) {
  const std::string& path = logFile();
  int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  std::string buf(1 << 20, '\0');
  int64_t lines = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    off_t at = 0;
    ssize_t n;
    while ((n = ::pread(fd, buf.data(), buf.size(), at)) > 0) {
      const char* p = buf.data();
      const char* end = p + n;
      while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
        ++lines;
        p = static_cast<const char*>(lf) + 1;
      }
      at += n;
    }
    ::close(fd);
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(state.iterations() * size);
}

const std::string& walkRoot() {
  static const std::string root = [] {
    std::string r = tavrel::bench::benchDir() + "/agents/projects";
    if (std::filesystem::exists(r + "/p9999")) return r;
    for (int i = 0; i < 10'000; ++i) {
      std::string d = r + "/p" + std::to_string(i);
      std::filesystem::create_directories(d);
      std::ofstream(d + "/s.jsonl") << "{}\n";
      std::ofstream(d + "/notes.txt") << "x\n";
    }
    return r;
  }();
  return root;
}

void BM_WalkProjects(benchmark::State& state) {
  const std::string& root = walkRoot();
  size_t found = 0;
  for (auto _ : state) {
    AgentWalk walk(AgentWalk::Kind::claude, root);
    while (!walk.paths) walk.step(1 << 20, 256, 4096);
    found = walk.paths->size();
  }
  state.counters["logs"] = static_cast<double>(found);
}

void BM_BareReaddirStat(benchmark::State& state) {
  const std::string& root = walkRoot();
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    DIR* d = ::opendir(root.c_str());
    while (struct dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string p = root + "/" + e->d_name;
      struct stat st;
      if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      DIR* sub = ::opendir(p.c_str());
      while (struct dirent* f = ::readdir(sub)) {
        size_t len = std::strlen(f->d_name);
        if (len > 6 && std::strcmp(f->d_name + len - 6, ".jsonl") == 0) ++found;
      }
      ::closedir(sub);
    }
    ::closedir(d);
  }
  state.counters["logs"] = static_cast<double>(found);
}

std::vector<std::string> longLines() {
  auto docs = tavrel::bench::documentationLines();
  std::vector<std::string> out;
  for (int k = 0; k < 4; ++k) {
    std::string text;
    for (size_t i = k; text.size() < 262'144; ++i) text += jsonText(docs[i % docs.size()]) + "\\n";
    out.push_back(
        R"({"type":"user","sessionId":"s","timestamp":"2025-06-01T10:00:00Z","message":{"role":"user","content":")" +
        text + "\"}}");
  }
  return out;
}

// What the import step does with a long user line.
void importLine(const std::string& line, const tavrel::engine::TextMask& mask) {
  AgentImportStats stats;
  if (!AgentBytes::user().search(line)) return;
  if (auto record = AgentRecords::record(line, stats)) {
    benchmark::DoNotOptimize(AgentRecords::claudeTurn(*record, mask));
  }
}

void BM_LongLinesInline(benchmark::State& state) {
  static const auto lines = longLines();
  tavrel::engine::OracleMask mask;
  for (auto _ : state) {
    for (const auto& l : lines) importLine(l, mask);
  }
  state.SetBytesProcessed(state.iterations() * 4 * 262'144);
}

void BM_LongLinesPrepared(benchmark::State& state) {
  static const auto lines = longLines();
  tavrel::engine::OracleMask mask;
  auto prepared = AgentPrepared::prepare(lines, mask);  // off the engine thread in the engine
  AgentPrepared::Binding bound(prepared);
  for (auto _ : state) {
    for (const auto& l : lines) importLine(l, mask);
  }
  state.SetBytesProcessed(state.iterations() * 4 * 262'144);
}

BENCHMARK(BM_ReaderWithMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePreadMemchr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkProjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReaddirStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLinesInline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLinesPrepared)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
