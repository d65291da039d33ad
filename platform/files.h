// File-system services: the support directory, the home and temporary folders, file
// identity, canonical paths, whole writes to a descriptor, and small helpers for durable
// writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform_errors.h"

namespace tavrel::platform {

// `$TAVREL_SUPPORT_DIR` when set and not empty, else
// `$HOME/Library/Application Support/Tavrel`. Never creates anything.
std::string supportDirectory();
// `$HOME`, else the password database's home directory of the effective user.
std::string homeDirectory();
// `$TMPDIR` when set and not empty, else "/tmp".
std::string temporaryDirectory();

// The identity of a file: device and inode, with the link count, owner and mode at the
// time it was read.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t owner = 0;
  mode_t mode = 0;
  int64_t size = 0;

  bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// lstat/stat/fstat as values; none when the call fails (errno is kept).
std::optional<FileIdentity> identityOfLink(const std::string& path);
std::optional<FileIdentity> identityOfPath(const std::string& path);
std::optional<FileIdentity> identityOfDescriptor(int fd);

// The absolute form of `path` with "." and ".." removed and symbolic links resolved. A
// path whose last components do not exist yet keeps them as written, below the resolved
// existing prefix. Relative paths are taken from the current directory.
std::string canonicalPath(const std::string& path);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// The directory part of a path ("." for a bare name).
std::string parentDirectory(const std::string& path);
// Joins two path pieces with one "/".
std::string joinPath(const std::string& a, const std::string& b);

// Writes all of `bytes` to `fd`, going on after a short write and retrying an interrupted
// one. Returns 0 once everything is written, else the errno of the write that failed (EIO
// for one that took nothing); what came before it stays written. `sendAll` is the same for
// a socket: it sends with MSG_NOSIGNAL, so a peer that has gone gives EPIPE, not a signal.
int writeAll(int fd, std::string_view bytes);
int sendAll(int fd, std::string_view bytes);

// Flushes a directory's entries to disk (after a rename into it). Returns false on failure.
bool syncDirectory(const std::string& path);

// The "file:" URI of `path` for SQLite's URI file names, without a query: every byte other
// than ASCII letters, digits and "/-_.~" is percent-escaped ("%3F"), so "?" and "#" in a
// file name cannot start a query or a fragment.
std::string fileURI(const std::string& path);

// The whole file. Throws `FileError`.
std::string readWholeFile(const std::string& path);
// Creates the parent folder chain of `path`, then writes `bytes` to a new temporary file in
// the same folder, flushes it, renames it over `path` and flushes the folder, so a reader
// sees the old file or the new one and never part of either. Throws `FileError` (for a
// folder that cannot be created, the error names the folder); on failure an earlier file
// at `path` is left as it was and no temporary file remains.
void writeFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace tavrel::platform
