// Fuzz target: the agent log line reader and its streaming marker scan.
//
// The first two input bytes choose the slice size and the long-line cap, the rest is the
// log. Properties: with line feeds kept and every line needed, the lines handed out are the
// log up to its last line feed (all of it with the tail kept), numbered from 1 without
// gaps; a long line handed out empty because it was not needed is one the predicate
// refused; the streamed markers of a long line equal a whole-line search of its bytes.
//
// Seeds: tests/fixtures/ingest/agents/*.jsonl
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ingest/agents/agent_reader.h"

namespace {

using tavrel::ingest::AgentBytes;
using tavrel::ingest::AgentLineReader;
using tavrel::ingest::AgentLineScan;
namespace AgentNeeds = tavrel::ingest::AgentNeeds;

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

const std::string& logPath() {
  static const std::string path = [] {
    std::string p = "/tmp/fuzz-agent-reader-XXXXXX";
    int fd = ::mkstemp(p.data());
    if (fd >= 0) ::close(fd);
    return p;
  }();
  return path;
}

std::string readAll(const std::string& log, int64_t slice, int64_t cap, bool keepTail,
                    bool withNeeds) {
  AgentLineReader r(logPath(), static_cast<int64_t>(log.size()));
  r.keepNewline = true;
  r.keepTail = keepTail;
  r.cap = cap;
  if (withNeeds) r.needs = AgentNeeds::claude;
  std::string joined;
  int64_t expect = 1;
  while (!r.done) {
    auto piece = r.next(slice);
    require(piece.has_value());
    for (auto& l : piece->lines) {
      require(l.n == expect);
      ++expect;
      if (withNeeds && l.line.empty() && r.longScan && r.longScan->first == l.n) {
        require(!AgentNeeds::claude(r.longScan->second, l.n));
        continue;
      }
      joined += l.line;
    }
  }
  return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int64_t slice = data[0] % 64;
  int64_t cap = 1 + data[1] % 64;
  std::string log(reinterpret_cast<const char*>(data + 2), size - 2);
  FILE* f = std::fopen(logPath().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(log.data(), 1, log.size(), f);
  std::fclose(f);
  size_t lastLF = log.rfind('\n');
  std::string complete = lastLF == std::string::npos ? "" : log.substr(0, lastLF + 1);
  require(readAll(log, slice, cap, false, false) == complete);
  require(readAll(log, slice, cap, true, false) == log);
  readAll(log, slice, cap, false, true);
  // Every line's streamed scan equals the whole-line search of the same bytes.
  size_t start = 0;
  while (start < log.size()) {
    size_t lf = log.find('\n', start);
    std::string_view line = std::string_view(log).substr(
        start, lf == std::string::npos ? std::string::npos : lf - start);
    AgentLineScan scan;
    for (size_t at = 0; at < line.size(); at += static_cast<size_t>(slice ? slice : 1)) {
      scan.feed(line.substr(at, static_cast<size_t>(slice ? slice : 1)));
    }
    require(scan.has(tavrel::ingest::AgentMark::user) == AgentBytes::user().searchNow(line));
    require(scan.has(tavrel::ingest::AgentMark::endTurn) == AgentBytes::endTurn().searchNow(line));
    require(scan.has(tavrel::ingest::AgentMark::userMessage) ==
            (line.find("\"user_message\"") != std::string_view::npos));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return 0;
}
