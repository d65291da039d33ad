// The descriptor primitives under the erase journals of an engine folder.
//
// Nothing here follows a symbolic link or trusts a path alone: a folder is reached from "/"
// one component at a time, every file is opened relative to a held folder descriptor, and a
// file is used only after `regular` found it a regular file of the effective user with one
// link and permission bits exactly 0600. Every open sets close-on-exec and never follows a
// link in its last component; files open non-blocking, so a FIFO put in a file's place
// cannot stall an erase. Only pread, pwrite and fsync are repeated on EINTR.
//
// File identity is (st_dev, st_ino), both as unsigned 64-bit values.
//
// Every failure is a RunEraseError: `io` with the failed call's errno, `changedFile` for a
// file or folder that is not what it must be.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ingest/ingest_errors.h"

namespace tavrel::ingest {

// One open descriptor, closed when the object goes. Move-only.
class RunEraseFD {
 public:
  RunEraseFD() = default;
  explicit RunEraseFD(int fd) : value_(fd) {}
  ~RunEraseFD();
  RunEraseFD(RunEraseFD&& other) noexcept : value_(other.value_) { other.value_ = -1; }
  RunEraseFD& operator=(RunEraseFD&& other) noexcept;
  RunEraseFD(const RunEraseFD&) = delete;
  RunEraseFD& operator=(const RunEraseFD&) = delete;
  int value() const { return value_; }

 private:
  int value_ = -1;
};

// The named points of a publication and a replay at which a test observer is called. An
// error the observer throws ends the operation there, with the files as the steps before
// left them.
struct RunEraseCheckpoint {
  enum class Kind {
    afterChunk,                  // after each blanked chunk; `chunk` counts from 1 per call
    afterTempSync,               // "pending.tmp" written and synced, before the rename
    beforePublishDirectorySync,  // after the rename, before the folder syncs
    beforeReplayDurability,      // replay: before the published plan is synced again
    afterReplayDurability,       // replay: after that sync, before any run file is written
  };
  Kind kind;
  int64_t chunk = 0;
  // "afterChunk(3)", "afterTempSync", ...
  std::string name() const;
};
using RunEraseObserver = std::function<void(const RunEraseCheckpoint&)>;

struct RunEraseIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const RunEraseIdentity&, const RunEraseIdentity&) = default;
};

namespace RunEraseIO {

// How a name is opened relative to its folder.
enum class Open {
  directory,  // read-only, directory only
  read,       // read-only
  write,      // read-write, never created
  lock,       // read-write, created with mode 0600 when missing
  staging,    // read-write, created exclusively with mode 0600
};

// The folder at an absolute path of 1 to 128 non-empty components without ".", ".." or NUL
// (else invalidInput, before anything is opened), walked from "/"; it must be the effective
// user's with permission bits exactly 0700 (changedFile).
RunEraseFD root(const std::string& path);
// The subfolder `name` of `parent`, owned by the effective user and, with `privateMode`,
// with permission bits exactly 0700.
RunEraseFD directory(const RunEraseFD& parent, const char* name, bool privateMode);
// Checks an acceptable regular file and returns its status.
struct stat regular(const RunEraseFD& fd);
// The status of any descriptor.
struct stat status(const RunEraseFD& fd);
RunEraseIdentity identity(const struct stat& st);
// Exactly `length` bytes from offset 0; `length` outside 0...limit is `limit`, a short read
// `changedFile`.
std::vector<uint8_t> read(const RunEraseFD& fd, int64_t length, int64_t limit);
// As `read`, into `buffer` (resized to `length`), so one buffer serves many reads.
void readInto(const RunEraseFD& fd, int64_t length, int64_t limit, std::vector<uint8_t>& buffer);
// The folder's entry names but "." and "..", in the folder's own order; more than `limit`
// is `limit`.
std::vector<std::string> names(const RunEraseFD& fd, int64_t limit);
// All of `bytes` at `offset`; not synced. A negative or overflowing offset is invalidPlan,
// a write that makes no progress io(EIO).
void write(const RunEraseFD& fd, std::span<const uint8_t> bytes, int64_t offset);
// fsync, repeated on EINTR.
void sync(const RunEraseFD& fd);
// Opens `name` in `parent`; io with the errno on failure.
RunEraseFD open(const RunEraseFD& parent, const char* name, Open how);
// As `open`, but nothing when the name does not exist (ENOENT).
std::optional<RunEraseFD> openIfExists(const RunEraseFD& parent, const char* name, Open how);

}  // namespace RunEraseIO

}  // namespace tavrel::ingest
