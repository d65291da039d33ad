// Shared fixtures of the erase tests: an engine folder made by the engine store (split
// layout) in a private temporary folder, capture run folders with real files, and helpers
// to read files back and to catch RunEraseError kinds.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "engine-store/erase_schema.h"
#include "ingest/erase/run_erase_plan.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest::testing {

inline const std::string kAccount = "0123456789abcdef";
inline const std::string kRun = "20250601-120000";
inline const std::string kRun2 = "20250601-130000-2";

// What `f` threw, as a RunEraseError; a test failure when it threw nothing or another type.
inline RunEraseError eraseErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunEraseError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other error: " << e.what();
    return RunEraseError::io(-1);
  }
  ADD_FAILURE() << "no RunEraseError";
  return RunEraseError::io(-2);
}

inline void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("open " + path);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    throw std::runtime_error("write " + path);
  }
  ::close(fd);
  ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The contents of every file under `dir` but the journal folder, path → bytes.
inline std::map<std::string, std::string> snapshotTree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string p = e.path().string();
    if (p.find("/.erase-journal") != std::string::npos || !e.is_regular_file()) continue;
    out[p] = readFile(p);
  }
  return out;
}

// A run's five files: snapshots s1..s3, blocks b1..b2, three clicks, two signals, capture
// events (one "snap" of s2).
struct RunFilesText {
  std::string snapshots =
      "{\"id\":\"s1\",\"t_start\":1.0}\n{\"id\":\"s2\",\"t_start\":2.0}\n\n{\"id\":\"s3\"}\n"
      "{\"end\":\"s2\",\"t_end\":3.0}\n";
  std::string blocks =
      "{\"block_id\":\"b1\",\"text\":\"secret one\"}\n{\"block_id\":\"b2\",\"text\":\"two\"}\n";
  std::string clicks = "{\"t\":1}\n   \n{\"t\":2}\n{\"t\":3}\n";
  std::string signals = "{\"kind\":\"a\"}\n{\"kind\":\"b\"}\n";
  std::string capture = "{\"ev\":\"start\"}\n{\"ev\":\"snap\",\"id\":\"s2\"}\n{\"ev\":\"stop\"}\n";
};

// An engine folder made by the engine store, with a "runs" folder.
struct EngineFolder {
  engine::testing::TempDir dir;
  std::shared_ptr<engine::testing::TestClock> clock = engine::testing::clockAt(2025, 6, 15);

  EngineFolder() {
    engine::EngineStore(engine::EngineStoreLayout::split(dir.path()), clock, "",
                        engine::EngineStoreOptions())
        .close();
    ::mkdir((dir / "runs").c_str(), 0700);
  }
  const std::string& root() const { return dir.path(); }
  std::string runPath(const std::string& run, const std::string& file = "") const {
    return dir / ("runs/" + run + (file.empty() ? "" : "/" + file));
  }
  void addRun(const std::string& run, const RunFilesText& text = {}) {
    ::mkdir(runPath(run).c_str(), 0700);
    writeFile(runPath(run, "snapshots.jsonl"), text.snapshots);
    writeFile(runPath(run, "blocks.jsonl"), text.blocks);
    writeFile(runPath(run, "clicks.jsonl"), text.clicks);
    writeFile(runPath(run, "signals.jsonl"), text.signals);
    writeFile(runPath(run, "capture.jsonl"), text.capture);
  }
  // Observations of every database present, in inventory order.
  std::vector<engine::MemoryEraseDatabaseObservation> observe() const {
    using Kind = engine::MemoryEraseSchemaStamp::Kind;
    using Database = engine::MemoryEraseSQLSelection::Database;
    std::vector<engine::MemoryEraseDatabaseObservation> out;
    out.push_back({Database::primaryDatabase(),
                   engine::MemoryEraseSchema::inspectExisting(dir / "memory.db", Kind::memory)});
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir / "raw")) {
      std::string n = e.path().filename().string();
      if (n.size() == 14 && n.rfind("raw-", 0) == 0 && n.substr(11) == ".db") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      out.push_back({Database::fromMonth(n.substr(4, 7)),
                     engine::MemoryEraseSchema::inspectExisting(dir / ("raw/" + n), Kind::raw)});
    }
    return out;
  }
};

}  // namespace tavrel::ingest::testing
