#include "ingest/erase/run_erase_journal.h"

namespace tavrel::ingest {

std::optional<RunErasePlan> RunEraseJournal::pending() {
  storage_.currentRoot();
  auto published = storage_.loadPending();
  if (!published) return std::nullopt;
  return std::move(published->second);
}

namespace RunFiles {

std::string directory(const std::string& name, const std::string& root) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(start, slash - start, "..") == 0) {
      throw IngestError::unreadable(name, "a run path may not contain \"..\"");
    }
    start = slash + 1;
  }
  if (!name.empty() && name[0] == '/') return name;
  if (name == ".") return root;
  return root + "/" + name;
}

}  // namespace RunFiles

}  // namespace tavrel::ingest
