// The identity of a file's state: device, inode, size and status-change time. Two equal
// identities mean the file was not replaced, grown, shrunk or rewritten in between, which
// is how the run memo and the agent memos recognise a file they already read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel::ingest {

struct AgentFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t ctime = 0;
  int64_t ctimeNanoseconds = 0;

  // Opens the path read-only (following links), takes the open descriptor's status and
  // closes it; nothing when it cannot be opened or examined. The open never blocks: a FIFO
  // or device under the name gives its status without waiting for a writer.
  static std::optional<AgentFileIdentity> of(const std::string& path);

  friend bool operator==(const AgentFileIdentity&, const AgentFileIdentity&) = default;
};

}  // namespace tavrel::ingest
