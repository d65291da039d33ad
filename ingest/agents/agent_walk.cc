#include "ingest/agents/agent_walk.h"

#include <sys/stat.h>

#include "ingest/agents/agent_reader.h"

namespace tavrel::ingest {

namespace {

bool endsWithJSONL(const std::string& name) {
  return name.size() >= 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0;
}

// The folder's identity when the path (links followed) is a folder.
std::optional<std::pair<int64_t, uint64_t>> folderID(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::make_pair(static_cast<int64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

}  // namespace

AgentWalk::AgentWalk(Kind kind, const std::string& root) : kind(kind) {
  std::string r = AgentFiles::trimmed(root);
  if (kind == Kind::claude) {
    stack.push_back({r, AgentFiles::names(r), 0, 0});
  } else if (auto id = folderID(r)) {
    seen.insert(*id);
    stack.push_back({r, AgentFiles::names(r), 0, 0});
  }
}

int64_t AgentWalk::step(int64_t budget, int64_t entryCost, int64_t listCost) {
  int64_t spent = 0;
  while (budget >= 1 && !stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.names.size()) {
      stack.pop_back();
      continue;
    }
    std::string name = frame.names[frame.next++];
    entries += 1;
    spent += entryCost;
    if (!name.empty() && name[0] != '.') {
      std::string path = frame.dir == "/" ? "/" + name : frame.dir + "/" + name;
      int64_t depth = frame.depth;  // `frame` may move when a folder is pushed
      if (kind == Kind::codex) {
        if (endsWithJSONL(name)) found.push_back(path);
        auto id = folderID(path);
        if (id && seen.insert(*id).second) {
          stack.push_back({path, AgentFiles::names(path), 0, depth + 1});
          listed += 1;
          spent += listCost;
        }
      } else if (depth == 0) {
        if (folderID(path)) {
          stack.push_back({path, AgentFiles::names(path), 0, 1});
          listed += 1;
          spent += listCost;
        }
      } else if (endsWithJSONL(name)) {
        found.push_back(path);
      }
    }
    if (spent >= budget) break;
  }
  if (stack.empty() && !paths) paths = AgentFiles::sortedPaths(found);
  return spent;
}

}  // namespace tavrel::ingest
