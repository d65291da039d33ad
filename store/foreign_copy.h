// Reading another program's SQLite database without ever opening its file.
//
// `readExternalSQLite` copies the file (at most 2 GiB) into a private workspace folder
// `tavrel-external-<UUID>` (0700, removed on every path), copying again while the file's size
// changes under it (three copies at most), copies its "-wal" beside the copy and folds it in
// with a TRUNCATE checkpoint, then opens the copy read-only (immutable when it is
// self-contained), runs one query with positional arguments and hands the rows over in pages.
// When SQLite calls the copy corrupt or not a database before any row was handed over, the
// file is copied once more and the query tried again. The source and its sidecars are only
// ever read. Nothing here uses a store handle, the write lease or the database layer.
//
//   auto rows = readExternalSQLite("/path/History.db", "SELECT url FROM urls WHERE id > ?",
//                                  {std::any(int64_t{10})});
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/database.h"
#include "store/store_errors.h"

namespace tavrel::store {

inline constexpr int64_t maxExternalDatabaseBytes = 2147483648;  // 2 GiB
inline constexpr int defaultExternalPageSize = 5000;

// A value of a row: NULL, INTEGER, FLOAT, TEXT or BLOB.
using ExternalValue = std::variant<std::monostate, int64_t, double, std::string, platform::Blob>;
// Column name to value; of two columns with one name, the later one's value.
using ExternalRow = std::map<std::string, ExternalValue>;
using ExternalPage = std::vector<ExternalRow>;

// Arguments bound by position. Accepted kinds: int64_t, long, long long, int, int32_t, bool,
// double, std::string, const char*, platform::Blob, std::nullptr_t / std::monostate (NULL).
// Any other kind fails with `unsupportedArgument`.
using ExternalArguments = std::vector<std::any>;

// Runs `sql` on a private copy of the database at `source`, handing the rows to `onPage` in
// pages of `pageSize` rows (1 when below 1); a last partial page is handed over when it has
// rows, and `onPage` is never called with an empty page. A throw from `onPage` ends the read.
// An empty `source`, or one with a NUL byte, fails with `readFailed` and the reason of
// `databasePathFault` (store/database_path.h) before anything is read.
void readExternalSQLite(const std::string& source, const std::string& sql,
                        const ExternalArguments& arguments, int pageSize,
                        const std::string& workspaceRoot,
                        const std::function<void(const ExternalPage&)>& onPage);
// The same with the user's temporary folder as workspace root.
void readExternalSQLite(const std::string& source, const std::string& sql,
                        const ExternalArguments& arguments, int pageSize,
                        const std::function<void(const ExternalPage&)>& onPage);
// Every row at once.
ExternalPage readExternalSQLite(const std::string& source, const std::string& sql,
                                const ExternalArguments& arguments = {});

// The size of the regular file at `path` (links not followed); `unreadable` when it cannot be
// examined, `notARegularFile` otherwise.
int64_t assertRegularFile(const std::string& path);

// Copies the "-wal" of `source` to `copy` + "-wal"; true when it was copied and not empty.
// Never throws.
bool copyWALSidecar(const std::string& source, const std::string& copy);

// A process-wide callback run with the source's path before each copy attempt (tests).
void setExternalCopyHook(std::function<void(const std::string&)> hook);

}  // namespace tavrel::store
