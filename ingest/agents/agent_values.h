// The small values the agent session import shares: the importer's limits, the ordered
// counters of a pass, the reasons a log line gave no record, the two memos that outlive a
// pass, and Python's repr and truthiness of JSON values.
//
//   AgentImportStats s;
//   s.add("said_claude", 3);
//   s.bad(AgentBad::object, 1);   // bad_object 1, bad_lines 1
//   s.description();              // "{said_claude: 3, bad_object: 1, bad_lines: 1}"
//
// AgentTailMemo and AgentMetaMemo are shared by every pass of one importer (and read by
// whatever thread runs a pass); each guards its entries with its own lock and no operation
// holds both.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine-core/py_json.h"
#include "ingest/file_identity.h"

namespace tavrel::ingest {

// The importer's fixed limits.
namespace AgentImportLimits {
// Files last modified, and records written, this many days before a pass are not imported.
inline constexpr int64_t recentDays = 14;
inline constexpr double recentSeconds = 1'209'600.0;
// The most code points of a stored prompt.
inline constexpr int64_t saidMaxChars = 1000;
// The window, in seconds, in which the same prompt on the same session is a duplicate.
inline constexpr double dedupSeconds = 900.0;
// Codex sessions started together (this many within bulkSeconds) count as a bulk start.
inline constexpr int64_t bulkThreads = 5;
inline constexpr double bulkSeconds = 10.0;
// The byte budget of one pass step.
inline constexpr int64_t defaultSliceBytes = 1'048'576;
}  // namespace AgentImportLimits

// Why a line (or a file) gave no record.
enum class AgentBad { json, object, field, files };

namespace AgentBads {
// "json", "object", "field", "files".
std::string_view rawValue(AgentBad bad);
// The reason of exactly one of those four texts; nothing for any other.
std::optional<AgentBad> fromRaw(std::string_view text);
}  // namespace AgentBads

// Named counters in the order their names were first added.
class AgentImportStats {
 public:
  struct Entry {
    std::string key;
    int64_t value = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The counter, or nothing when it was never added or set.
  std::optional<int64_t> operator[](std::string_view key) const;
  // Adds n; a new counter is appended, even when n is 0.
  void add(std::string_view key, int64_t n);
  void set(std::string_view key, int64_t value);
  // "bad_" + the reason n times, and "bad_lines" unless the reason is `files`.
  void bad(AgentBad reason, int64_t n);
  // "{key: value, ...}" in entry order; "{}" when empty.
  std::string description() const;

  const std::vector<Entry>& entries() const { return entries_; }
  friend bool operator==(const AgentImportStats&, const AgentImportStats&) = default;

 private:
  Entry* find(std::string_view key);
  std::vector<Entry> entries_;
};

// Files whose unread rest, after `offset`, was one line without its line feed when a pass
// finished them. A file whose identity is still the same need not be read again.
class AgentTailMemo {
 public:
  struct Entry {
    int64_t offset = 0;
    AgentFileIdentity file;
  };
  // True when the entry of `path` has this offset and identity; a differing entry is
  // removed.
  bool unchanged(const std::string& path, int64_t offset, const AgentFileIdentity& file);
  void set(const std::string& path, Entry entry);
  void remove(const std::string& path);
  std::optional<Entry> entry(const std::string& path) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;
};

// The Codex session meta of each log's first line, by the file's identity.
class AgentMetaMemo {
 public:
  struct Entry {
    AgentFileIdentity file;
    std::optional<engine::PyJSONObject> meta;
    std::optional<AgentBad> why;
  };
  struct Found {
    std::optional<engine::PyJSONObject> meta;
    std::optional<AgentBad> why;
  };
  // The meta of `path` when its entry has this identity; a stale entry stays.
  std::optional<Found> lookup(const std::string& path, const AgentFileIdentity& file) const;
  void set(const std::string& path, Entry entry);
  // Keeps only the entries of these paths.
  void retain(const std::set<std::string>& paths);
  size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;
};

// Python's repr and bool() of parsed JSON values.
namespace AgentJSON {
std::string repr(const engine::PyJSON& value);
// repr() of a str: quotes and escapes as Python 3.12 chooses them (Unicode 15 categories).
std::string reprString(std::string_view text);
// bool(): nothing, null, false, 0, ±0.0, "", [] and {} are false; everything else (NaN
// included) is true.
bool truthy(const std::optional<engine::PyJSON>& value);
bool truthy(const engine::PyJSON* value);
}  // namespace AgentJSON

}  // namespace tavrel::ingest
