// Opening the app database read-write: the steps behind TavrelStore::open and
// TavrelStore::inMemory (declared in tavrel_store.h), and what they share with the other
// openings.
//
// A read-write opening, in order: refuse, from the file's status and first bytes alone, a
// path that is not a database file of this user that this user can write (see
// `checkDatabaseFile`); create the database's folder when missing (0700 for each folder it
// creates; an existing folder keeps its permissions unless it is the support directory);
// check, reading it without changing anything, that the file is a Tavrel database or a
// new/empty one; wait for this process's retired writers of the file, take the
// write lease (about 5 s in all), open it
// (WAL, synchronous NORMAL, 5 s busy time-out, foreign keys, secure delete), back it up when
// it was migrated before and a migration is pending, migrate, empty the write-ahead log when
// no reader holds it (completing a forgetting a reader held up; store/secure_forgetting.h),
// bind the file's identity to the lease, give the lease back and restrict the files to 0600. Any
// failure after the open closes the connection before the lease is given back (or parks the lease
// on the handle for the retirement registry when the close fails).
#pragma once

#include <optional>
#include <string>

#include "platform/database.h"
#include "store/database_path.h"

namespace tavrel::store {

// The reason given for a file that holds another program's tables and no record of applied
// migrations: such a file is refused untouched rather than migrated.
inline constexpr const char* kForeignDatabase =
    "not a Tavrel database: it holds tables but no record of applied migrations, so it was "
    "left unchanged";

// The reason given for a file that is not a SQLite database at all.
inline constexpr const char* kNotSQLiteFile =
    "not a Tavrel database: it is not a SQLite database file, so it was left unchanged";
// The reason given to a reader for an empty file (a writer makes a new database of it).
inline constexpr const char* kEmptyFile =
    "not a Tavrel database: the file is empty, so it was left unchanged";
// The reason given to a reader for a SQLite file without tables and without a record of
// applied migrations.
inline constexpr const char* kNoTavrelSchema =
    "not a Tavrel database: it holds no tables and no record of applied migrations, so it was "
    "left unchanged";

// What an opening means to do with a database file.
enum class DatabaseAccess { read, write };

// Refuses, before anything is opened or made beside it, a database path that no opening of
// this kind may use: an empty path or one with a NUL byte with
// StoreError::invalidArgument(<databasePathFault>), and otherwise with
// StoreError::storageUnavailable(path, <reason>):
//  - a directory, a FIFO, a device or a socket (reading a FIFO would block for ever);
//  - a symbolic link to nothing;
//  - a "-wal", "-shm" or "-journal" beside it that is not a regular file (or a symbolic link
//    to nothing), with that file's path;
//  - for a writer, a file with more than one hard link (with the canonical path and the write
//    lease's reason), which the lease would refuse only after making its lock file;
//  - a file that does not begin with the SQLite header (an empty file too, for a reader;
//    for a writer an empty file is a new database);
//  - for a writer: a file, a folder, or (for a folder still to be made) the nearest existing
//    folder above it that belongs to another user, since the lock file and sidecars made
//    there would lock that user's own writers out; folders of the superuser (/tmp, /srv) do
//    not count. And a file or folder this user may not write.
// A missing file passes (the caller decides what that means). Reads only file status and the
// first 16 bytes, through a descriptor that never blocks.
void checkDatabaseFile(const std::string& path, DatabaseAccess access);

// Why this user must not write beside the database at `path` (its owner, or folders it cannot
// write), or none when it may. The bootstrap of a read-only opening asks this before it makes
// the lock file.
std::optional<std::string> writeRefusal(const std::string& path);

// The connection settings of a read-write store.
platform::DatabaseConfiguration readWriteConfiguration();

// Refuses (StoreError::storageUnavailable(path, kForeignDatabase)) an existing file that has
// tables of its own and no (or an empty) record of applied migrations, reading it without
// changing it. A missing, empty or unreadable-as-new file passes; a file that is not a
// database at all fails with SQLite's error.
void refuseForeignDatabase(const std::string& path);

}  // namespace tavrel::store
