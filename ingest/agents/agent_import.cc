#include "ingest/agents/agent_import.h"

#include <sys/stat.h>

#include "engine-store/engine_store.h"
#include "ingest/agents/agent_time.h"

namespace tavrel::ingest {

std::optional<std::string> AgentMembers::text(const engine::PyJSONObject& record,
                                              std::string_view key) {
  const engine::PyJSON* v = record.find(key);
  if (!v || v->isNull()) return std::nullopt;
  if (const std::string* s = v->stringValue()) return *s;
  throw AgentBadField(std::string(key));
}

engine::PyJSONObject AgentMembers::object(const engine::PyJSONObject& record,
                                          std::string_view key) {
  const engine::PyJSON* v = record.find(key);
  if (!v || v->isNull()) return {};
  if (const engine::PyJSONObject* o = v->objectValue()) return *o;
  throw AgentBadField(std::string(key));
}

std::optional<engine::PyJSON> AgentMembers::value(const engine::PyJSONObject& record,
                                                  std::string_view key) {
  const engine::PyJSON* v = record.find(key);
  return v ? std::optional<engine::PyJSON>(*v) : std::nullopt;
}

bool AgentMembers::is(const engine::PyJSONObject& record, std::string_view key,
                      std::string_view word) {
  const engine::PyJSON* v = record.find(key);
  const std::string* s = v ? v->stringValue() : nullptr;
  return s && *s == word;
}

std::optional<double> AgentImport::timestamp(const engine::PyJSONObject& record) const {
  auto text = AgentMembers::text(record, "timestamp");
  if (!text) return std::nullopt;
  return AgentTime::parseTS(text, store->clock().timeZone());
}

std::optional<AgentFiles::Stat> AgentImport::readable(const std::string& path, double cutoff,
                                                      AgentImportStats& stats) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // As Python's st_mtime: seconds plus nanoseconds as one double.
  double mtime =
      static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
  if (mtime < cutoff) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    stats.add("bad_files", 1);
    return std::nullopt;
  }
  AgentFiles::Stat out;
  out.size = static_cast<int64_t>(st.st_size);
  out.mtime = mtime;
  out.regular = true;
  out.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                  static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_ctim.tv_sec),
                  static_cast<int64_t>(st.st_ctim.tv_nsec)};
  return out;
}

}  // namespace tavrel::ingest
