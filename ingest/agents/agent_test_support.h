// What the agent import's tests share: a temporary folder removed with everything in it,
// the production mask, and query results as one text.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine-mask/oracle_mask.h"
#include "engine-store/engine_store.h"

namespace tavrel::ingest::agenttest {

// The production mask, one per process.
inline const engine::OracleMask& oracleMask() {
  static const engine::OracleMask mask;
  return mask;
}

// The column "v" of every row of a query, NULL as "NULL", each followed by ";".
inline std::string columnRows(engine::EngineStore& store, const std::string& query) {
  return store.read([&](const engine::EngineReader& r) {
    std::string out;
    for (const auto& row : r.fetchAll(engine::StoreSQL::trusted(query))) {
      const auto& c = row.cell("v");
      out += (c.isNull()      ? "NULL"
              : c.textValue() ? c.textValue()->string()
                              : std::to_string(*c.intValue())) +
             ";";
    }
    return out;
  });
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/agents-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file, creating its folders.
  std::string write(const std::string& rel, const std::string& bytes) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string folder(const std::string& rel) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

}  // namespace tavrel::ingest::agenttest
