// The resumable search for session logs under one root, in steps bounded by a cost budget.
//
// Claude Code keeps one folder per project under a root and its logs directly in it:
// `claude` walks list the root, enter its folders (following links), and take the
// "*.jsonl" names of each project folder by name alone. Codex nests its logs in dated
// folders of any depth: `codex` walks enter every folder (following links, each folder once
// by device and inode, so a link back up cannot loop) and take every "*.jsonl" name. Names
// starting with "." are passed over. When the walk has examined everything, `paths` holds
// what it found in byte order.
//
//   AgentWalk walk(AgentWalk::Kind::codex, root);
//   while (!walk.paths) walk.step(1 << 20, 256, 4096);
//
// Every examined entry costs `entryCost` and every folder listed `listCost`, so a step's
// cost reflects the work done on the file system rather than the files found. A walk is a
// plain value; folders that vanish or cannot be listed contribute nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::ingest {

class AgentWalk {
 public:
  enum class Kind { claude, codex };
  struct Frame {
    std::string dir;
    std::vector<std::string> names;
    size_t next = 0;
    int64_t depth = 0;
  };

  // Starts from the root without trailing "/": a claude walk lists it at once (nothing when
  // it is missing); a codex walk enters it only when it is a folder.
  AgentWalk(Kind kind, const std::string& root);

  // Examines entries until `budget` is spent (at least one entry when budget >= 1; one
  // entry and one listing may overshoot it); returns what it spent.
  int64_t step(int64_t budget, int64_t entryCost, int64_t listCost);

  Kind kind;
  std::vector<Frame> stack;
  // Device and inode of the folders listed (codex walks).
  std::set<std::pair<int64_t, uint64_t>> seen;
  std::vector<std::string> found;
  std::optional<std::vector<std::string>> paths;
  int64_t listed = 1;
  int64_t entries = 0;
};

}  // namespace tavrel::ingest
