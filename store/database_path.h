// Whether a text can name a database file at all. Every opening of a database file (read-write,
// read-only, and the private copy of another program's file) asks this first, so a path that
// names no file is refused with a clear reason instead of SQLite's.
#pragma once

#include <optional>
#include <string>

namespace tavrel::store {

// The reasons given for a database path that names no file at all.
inline constexpr const char* kEmptyDatabasePath = "the database path is empty";
inline constexpr const char* kDatabasePathWithNUL =
    "the database path holds a NUL byte, which no file name may hold";

// Why `path` cannot name a database file (empty, or holding a NUL byte, where the file system
// would take the text before it for the whole name), or none.
inline std::optional<std::string> databasePathFault(const std::string& path) {
  if (path.empty()) return std::string(kEmptyDatabasePath);
  if (path.find('\0') != std::string::npos) return std::string(kDatabasePathWithNUL);
  return std::nullopt;
}

}  // namespace tavrel::store
