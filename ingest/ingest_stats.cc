#include "ingest/ingest_stats.h"

namespace tavrel::ingest {

void IngestStats::add(const std::string& name, int64_t n) { counts_[name] += n; }

std::optional<int64_t> IngestStats::operator[](const std::string& name) const {
  auto it = counts_.find(name);
  if (it == counts_.end()) return std::nullopt;
  return it->second;
}

namespace TavrelIngest {
const std::set<std::string>& journalEvents() {
  static const std::set<std::string> events = {"alert", "app_switch", "start", "stop", "no_window"};
  return events;
}
}  // namespace TavrelIngest

}  // namespace tavrel::ingest
