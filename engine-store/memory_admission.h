// Memory admission: guards the engine folder (the memory root) against being read while an
// erase is under way, and against being read through folders swapped for others.
//
// An admission is a flock (never waited for) on ".erase-journal/lock" inside the root, plus
// open descriptors on every folder from "/" down to the root, which are compared again with
// their names (file type, device, inode) whenever the admission is used. Shared admission
// is for readers: granted only when the journal holds the receipt of a completed erase
// (".erase-journal/pending.json"), whose generation the reader keeps and can check again.
// Exclusive admission excludes every other admission and may create the journal folder and
// the lock file.
//
//   MemorySharedLease lease = MemoryAdmission::shared(root, accountID);
//   ... read the store ...
//   lease.validate();   // throws changedFile when another erase completed meanwhile
//
// Every failure throws MemoryAdmissionError at once; nothing waits or retries (apart from
// bounded EINTR repeats). Handles close their descriptors, and so release the lock, when
// the last lease that shares them goes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-store/store_errors.h"

struct stat;

namespace tavrel::engine {

// An open descriptor, closed when the last reference goes.
class MemoryAdmissionFD {
 public:
  explicit MemoryAdmissionFD(int fd) : value(fd) {}
  ~MemoryAdmissionFD();
  MemoryAdmissionFD(const MemoryAdmissionFD&) = delete;
  MemoryAdmissionFD& operator=(const MemoryAdmissionFD&) = delete;
  const int value;
};
using MemoryAdmissionFDRef = std::shared_ptr<MemoryAdmissionFD>;

struct MemoryAdmissionIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const MemoryAdmissionIdentity&, const MemoryAdmissionIdentity&) = default;
};

enum class MemoryAdmissionSyncPoint { lock, receipt, journal, root };

// What a reader was admitted against: which erase, with which plan, in which exact state.
struct MemoryAdmissionGeneration {
  std::string accountID;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string operationID;  // 8-4-4-4-12, uppercase hexadecimal
  std::array<uint8_t, 32> planDigest{};
  std::array<uint8_t, 32> stateDigest{};  // SHA-256 of the receipt's bytes
  friend bool operator==(const MemoryAdmissionGeneration&,
                         const MemoryAdmissionGeneration&) = default;
};

namespace MemoryAdmissionReceipt {
constexpr size_t kMaxBytes = 16777216;
// Checks a completed receipt strictly (canonical bytes, this account and root, counts and
// row order) and derives its generation; throws `limit` or `invalidState`.
MemoryAdmissionGeneration decode(std::string_view bytes, const std::string& accountID,
                                 const MemoryAdmissionIdentity& root);
// The 28 tables an erase can touch, by JSON name, in declaration order.
const std::vector<std::string>& tables();
}  // namespace MemoryAdmissionReceipt

namespace MemoryAdmissionIO {
// The name `name` under `parent` leads to the file open as `child`.
void linked(int child, int parent, const char* name);
// A directory of the effective user with permission bits exactly 0700.
void privateDirectory(int fd);
// A regular file of the effective user, one link, permission bits exactly 0600.
struct stat regular(int fd);
// The file's bytes (at most the receipt limit), read whole and checked for change.
std::string read(int fd);
}  // namespace MemoryAdmissionIO

class MemoryAdmissionHandle {
 public:
  using Synchronize = std::function<void(MemoryAdmissionSyncPoint, int fd)>;
  // fsync, repeated on EINTR at most 8 more times; other failures throw io.
  static void fsyncDurably(MemoryAdmissionSyncPoint, int fd);

  MemoryAdmissionHandle(const std::string& root, const std::string& accountID, bool exclusive,
                        bool initialize, Synchronize synchronize = &fsyncDurably);

  void validateIdentity() const;
  // The receipt, opened; none when the journal has no pending.json.
  MemoryAdmissionFDRef openReceipt() const;
  MemoryAdmissionGeneration generation(const MemoryAdmissionFD& receipt) const;

  const std::string& accountID() const { return accountID_; }
  const MemoryAdmissionIdentity& rootIdentity() const { return rootIdentity_; }

 private:
  struct Ancestor {
    MemoryAdmissionFDRef parent;
    std::string name;
    MemoryAdmissionFDRef child;
  };
  std::string accountID_;
  MemoryAdmissionFDRef root_, journal_, lock_;
  MemoryAdmissionIdentity rootIdentity_;
  std::vector<Ancestor> ancestors_;
  Synchronize synchronize_;
};

struct MemorySharedLease {
  std::shared_ptr<MemoryAdmissionHandle> handle;
  MemoryAdmissionFDRef receipt;
  MemoryAdmissionGeneration generation;
  // Throws changedFile when the receipt now yields another generation.
  void validate() const;
};

struct MemoryExclusiveLease {
  std::shared_ptr<MemoryAdmissionHandle> handle;
  void validateIdentity() const { handle->validateIdentity(); }
  // The generation of the completed receipt in the journal; none without pending.json.
  std::optional<MemoryAdmissionGeneration> completedGeneration() const;
};

namespace MemoryAdmission {
MemorySharedLease shared(const std::string& root, const std::string& accountID);
MemoryExclusiveLease exclusive(const std::string& root, const std::string& accountID);
MemoryExclusiveLease initializeExclusive(const std::string& root, const std::string& accountID);
}  // namespace MemoryAdmission

}  // namespace tavrel::engine
