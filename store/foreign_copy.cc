#include "store/foreign_copy.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/files.h"
#include "platform/uuid.h"
#include "store/database_path.h"

namespace tavrel::store {

namespace fs = std::filesystem;

namespace {

std::mutex hookLock;
std::function<void(const std::string&)>& copyHook() {
  static auto* hook = new std::function<void(const std::string&)>();
  return *hook;
}

constexpr size_t kCopyChunk = 4 * 1024 * 1024;
constexpr int kPageReservationLimit = 1023;

void removeQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The workspace folder goes when the call ends, whatever happened.
struct Workspace {
  std::string path;
  ~Workspace() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Copies the main file, again while its size moves (three copies at most).
void copyDatabase(const std::string& source, const std::string& copy, int64_t expected) {
  for (int copies = 1;; ++copies) {
    removeQuietly(copy);
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(hookLock);
      hook = copyHook();
    }
    if (hook) hook(source);
    std::error_code ec;
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) throw ExternalSQLiteError::copyFailed(source, ec.message());
    int64_t copied = assertRegularFile(copy);
    int64_t now = assertRegularFile(source);
    if ((expected == now && now == copied) || copies >= 3) return;
    expected = now;
  }
}

// Copies bytes in chunks into a new 0600 file, flushed to disk.
void copyBytes(const std::string& source, const std::string& destination) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw ExternalSQLiteError::copyFailed(source, "could not open for reading");
  int created =
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (created < 0) {
    ::close(in);
    throw ExternalSQLiteError::copyFailed(destination, "could not create the copy");
  }
  ::close(created);
  int out = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (out < 0) {
    ::close(in);
    throw ExternalSQLiteError::copyFailed(destination, "could not open the copy for writing");
  }
  std::vector<char> buffer(kCopyChunk);
  auto fail = [&](int error) {
    ::close(in);
    ::close(out);
    throw ExternalSQLiteError::copyFailed(source, std::strerror(error));
  };
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    if (int e = platform::writeAll(out, {buffer.data(), static_cast<size_t>(n)})) fail(e);
  }
  if (::fsync(out) != 0) fail(errno);
  ::close(in);
  ::close(out);
}

// Folds a copied "-wal" into the copy; never fails.
void foldSidecar(const std::string& copy) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(platform::fileURI(copy).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                      nullptr) != SQLITE_OK) {
    if (db) sqlite3_close(db);
    return;
  }
  int rc = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (rc == SQLITE_OK) {
    removeQuietly(copy + "-wal");
    removeQuietly(copy + "-shm");
  }
}

std::string typeName(const std::any& value) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(value.type().name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : value.type().name();
  std::free(demangled);
  return name;
}

int bindArgument(sqlite3_stmt* stmt, int index, const std::any& v) {
  const int at = index + 1;
  if (auto p = std::any_cast<int64_t>(&v)) return sqlite3_bind_int64(stmt, at, *p);
  if (auto p = std::any_cast<long long>(&v)) return sqlite3_bind_int64(stmt, at, *p);
  if (auto p = std::any_cast<int>(&v)) return sqlite3_bind_int64(stmt, at, *p);
  if (auto p = std::any_cast<bool>(&v)) return sqlite3_bind_int64(stmt, at, *p ? 1 : 0);
  if (auto p = std::any_cast<double>(&v)) return sqlite3_bind_double(stmt, at, *p);
  if (auto p = std::any_cast<std::string>(&v)) {
    return sqlite3_bind_text64(stmt, at, p->data(), p->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (auto p = std::any_cast<const char*>(&v)) {
    return sqlite3_bind_text(stmt, at, *p, -1, SQLITE_TRANSIENT);
  }
  if (auto p = std::any_cast<platform::Blob>(&v)) {
    return sqlite3_bind_blob64(stmt, at, p->bytes.data(), p->bytes.size(), SQLITE_TRANSIENT);
  }
  if (std::any_cast<std::nullptr_t>(&v) || std::any_cast<std::monostate>(&v)) {
    return sqlite3_bind_null(stmt, at);
  }
  throw ExternalSQLiteError::unsupportedArgument(index, typeName(v));
}

// Opens the copy read-only (immutable when self-contained) and hands the rows over in pages.
void runQuery(const std::string& copy, const std::string& sql, const ExternalArguments& arguments,
              int pageSize, const std::function<void(const ExternalPage&)>& onPage,
              int64_t& handedOver) {
  struct stat st {};
  const bool immutable = ::lstat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                         !platform::identityOfLink(copy + "-wal");
  std::string name = platform::fileURI(copy) + (immutable ? "?immutable=1" : "");
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "sqlite3_open_v2 failed";
    if (db) sqlite3_close(db);
    throw ExternalSQLiteError::openFailed(copy, rc, message);
  }
  sqlite3_stmt* stmt = nullptr;
  struct Closer {
    sqlite3*& db;
    sqlite3_stmt*& stmt;
    ~Closer() {
      sqlite3_finalize(stmt);
      sqlite3_close(db);
    }
  } closer{db, stmt};
  sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
  rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK || stmt == nullptr) {
    throw ExternalSQLiteError::query(sql, rc, sqlite3_errmsg(db));
  }
  for (size_t i = 0; i < arguments.size(); ++i)
    bindArgument(stmt, static_cast<int>(i), arguments[i]);

  const int columns = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  for (int c = 0; c < columns; ++c) {
    const char* n = sqlite3_column_name(stmt, c);
    names.push_back(n ? n : "column" + std::to_string(c));
  }
  ExternalPage page;
  if (pageSize <= kPageReservationLimit) page.reserve(static_cast<size_t>(pageSize));
  for (;;) {
    rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) break;
    ExternalRow row;
    for (int c = 0; c < columns; ++c) {
      ExternalValue value;
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          value = static_cast<int64_t>(sqlite3_column_int64(stmt, c));
          break;
        case SQLITE_FLOAT:
          value = sqlite3_column_double(stmt, c);
          break;
        case SQLITE_TEXT: {
          const unsigned char* text = sqlite3_column_text(stmt, c);
          value = text ? std::string(reinterpret_cast<const char*>(text),
                                     static_cast<size_t>(sqlite3_column_bytes(stmt, c)))
                       : std::string();
          break;
        }
        case SQLITE_BLOB: {
          const void* blob = sqlite3_column_blob(stmt, c);
          platform::Blob b;
          if (blob)
            b.bytes.assign(static_cast<const char*>(blob),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
          value = std::move(b);
          break;
        }
        default:
          break;
      }
      row[names[c]] = std::move(value);
    }
    page.push_back(std::move(row));
    if (static_cast<int64_t>(page.size()) >= pageSize) {
      handedOver += static_cast<int64_t>(page.size());
      onPage(page);
      page.clear();
    }
  }
  if (rc != SQLITE_DONE) throw ExternalSQLiteError::query(sql, rc, sqlite3_errmsg(db));
  if (!page.empty()) {
    handedOver += static_cast<int64_t>(page.size());
    onPage(page);
  }
}

bool isTornCopy(const ExternalSQLiteError& e) {
  if (e.kind() != ExternalSQLiteError::Kind::openFailed &&
      e.kind() != ExternalSQLiteError::Kind::query) {
    return false;
  }
  int primary = e.code() & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

void setExternalCopyHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(hookLock);
  copyHook() = std::move(hook);
}

int64_t assertRegularFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw ExternalSQLiteError::unreadable(path);
  if (!S_ISREG(st.st_mode)) throw ExternalSQLiteError::notARegularFile(path);
  return st.st_size;
}

bool copyWALSidecar(const std::string& source, const std::string& copy) {
  try {
    const std::string sidecar = platform::canonicalPath(source + "-wal");
    if (::access(sidecar.c_str(), R_OK) != 0) return false;
    int64_t size = assertRegularFile(sidecar);
    const std::string destination = copy + "-wal";
    try {
      copyBytes(sidecar, destination);
      assertRegularFile(destination);
    } catch (...) {
      removeQuietly(destination);
      return false;
    }
    return size > 0;
  } catch (...) {
    return false;
  }
}

// The numbered steps of the read (see the header): check, copy, fold, query, retry once on a
// torn copy, and remove the workspace on every path.
void readExternalSQLite(const std::string& source, const std::string& sql,
                        const ExternalArguments& arguments, int pageSize,
                        const std::string& workspaceRoot,
                        const std::function<void(const ExternalPage&)>& onPage) {
  // 1-2. A path that names no file is refused before anything is resolved: the empty path
  // would resolve to the working folder, and one with a NUL byte to the text before it.
  if (auto fault = databasePathFault(source)) throw ExternalSQLiteError::readFailed(source, *fault);
  const std::string resolved = platform::canonicalPath(source);
  if (::access(resolved.c_str(), R_OK) != 0) throw ExternalSQLiteError::unreadable(resolved);
  int64_t expected = assertRegularFile(resolved);
  if (expected > maxExternalDatabaseBytes) {
    throw ExternalSQLiteError::tooLarge(resolved, expected, maxExternalDatabaseBytes);
  }

  // 3. The workspace.
  Workspace workspace;
  const std::string folder =
      platform::joinPath(workspaceRoot, "tavrel-external-" + platform::makeUUID());
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && ::chmod(folder.c_str(), 0700) != 0) {
      ec = std::error_code(errno, std::generic_category());
    }
    if (ec) {
      workspace.path = fs::exists(folder) ? folder : std::string();
      throw ExternalSQLiteError::copyFailed(folder, ec.message());
    }
    workspace.path = folder;
  }

  // 4-5.
  const std::string copy = platform::joinPath(folder, fs::path(resolved).filename().string());
  copyDatabase(resolved, copy, expected);
  const int rowsPerPage = pageSize < 1 ? 1 : pageSize;

  // 6-8.
  int64_t handedOver = 0;
  for (int attempt = 1;; ++attempt) {
    try {
      bool sidecarHadContent = copyWALSidecar(resolved, copy);
      assertRegularFile(copy);
      if (sidecarHadContent) foldSidecar(copy);
      runQuery(copy, sql, arguments, rowsPerPage, onPage, handedOver);
      return;
    } catch (const ExternalSQLiteError& e) {
      if (!isTornCopy(e)) throw;
      if (attempt == 1 && handedOver == 0) {
        for (const char* suffix : {"", "-wal", "-shm"}) removeQuietly(copy + suffix);
        copyDatabase(resolved, copy, expected);
        continue;
      }
      fs::path p(resolved);
      std::string extension = p.extension().string();
      if (!extension.empty()) extension.erase(0, 1);
      throw ExternalSQLiteError::readFailed(
          resolved, p.filename().string() + " could not be read as a database (" + e.reason() +
                        "). It may be corrupt, or it may not be a " +
                        (extension.empty() ? std::string("history") : extension) +
                        " database at all.");
    }
  }
}

void readExternalSQLite(const std::string& source, const std::string& sql,
                        const ExternalArguments& arguments, int pageSize,
                        const std::function<void(const ExternalPage&)>& onPage) {
  readExternalSQLite(source, sql, arguments, pageSize, platform::temporaryDirectory(), onPage);
}

ExternalPage readExternalSQLite(const std::string& source, const std::string& sql,
                                const ExternalArguments& arguments) {
  ExternalPage all;
  readExternalSQLite(source, sql, arguments, INT_MAX, [&](const ExternalPage& page) {
    all.insert(all.end(), page.begin(), page.end());
  });
  return all;
}

}  // namespace tavrel::store
