// What the store benchmarks share: the folder their databases are built in (once, then
// reused), real words for their texts, and bare SQL beside the store.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel::bench {

// `$TAVREL_BENCH_DIR`, else /tmp/tavrel-bench.
inline std::string benchDir() {
  const char* d = std::getenv("TAVREL_BENCH_DIR");
  return d ? d : "/tmp/tavrel-bench";
}

// Up to 50,000 words of the machine's own dictionary (longer than two letters, no
// apostrophes); made-up words when the dictionary is missing.
inline std::vector<std::string> dictionaryWords() {
  std::vector<std::string> out;
  if (FILE* f = std::fopen("/usr/share/dict/words", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) && out.size() < 50'000) {
      std::string w(line);
      while (!w.empty() && (w.back() == '\n' || w.back() == '\r')) w.pop_back();
      if (w.size() > 2 && w.find('\'') == std::string::npos) out.push_back(w);
    }
    std::fclose(f);
  }
  if (out.size() < 1000) {
    for (int i = 0; i < 5000; ++i) out.push_back("word" + std::to_string(i));
  }
  return out;
}

// The lines longer than 20 characters of the machine's own documentation (the files of
// /usr/share/common-licenses); one made-up terminal line when there is none.
inline std::vector<std::string> documentationLines() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() > 20) out.push_back(line);
    }
  }
  if (out.empty()) out.push_back("$ npm test -- --watch=false  # 124 passing, 3 pending");
  return out;
}

// Runs SQL on a bare connection (the physical limit a benchmark stands beside); throws with
// SQLite's message when it fails.
inline void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(message + " in " + sql);
  }
}

}  // namespace tavrel::bench
