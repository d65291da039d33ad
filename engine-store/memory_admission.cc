#include "engine-store/memory_admission.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine-core/digest.h"
#include "engine-core/py_json.h"
#include "engine-store/erase_plan.h"

namespace tavrel::engine {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

MemoryAdmissionFDRef adopt(int fd) { return std::make_shared<MemoryAdmissionFD>(fd); }

[[noreturn]] void fail(int err) { throw MemoryAdmissionError::io(static_cast<int32_t>(err)); }

struct stat statOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  return st;
}

bool isLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// ---- the receipt

[[noreturn]] void invalidMemoryAdmission() { throw MemoryAdmissionError::invalidState(); }

const PyJSON& member(const PyJSON& object, const char* key) {
  const PyJSONObject* o = object.objectValue();
  if (o == nullptr) invalidMemoryAdmission();
  const PyJSON* v = o->find(key);
  if (v == nullptr) invalidMemoryAdmission();
  return *v;
}

int64_t integer(const PyJSON& v) {
  if (v.type() != PyJSON::Type::integer) invalidMemoryAdmission();
  return *v.intValue();
}

const std::string& text(const PyJSON& v) {
  const std::string* s = v.stringValue();
  if (s == nullptr) invalidMemoryAdmission();
  return *s;
}

// A 128-bit identifier in its 36-character form, any case; returned in uppercase.
std::string identifier(const std::string& s) {
  if (s.size() != 36) invalidMemoryAdmission();
  std::string out = s;
  for (size_t i = 0; i < 36; ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') invalidMemoryAdmission();
      continue;
    }
    if (c >= 'a' && c <= 'f') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      invalidMemoryAdmission();
    }
  }
  return out;
}

}  // namespace

std::string MemoryAdmissionError::description() const {
  switch (kind_) {
    case Kind::io:
      return "io(" + std::to_string(error_) + ")";
    case Kind::invalidInput:
      return "invalidInput";
    case Kind::metadataMissing:
      return "metadataMissing";
    case Kind::invalidState:
      return "invalidState";
    case Kind::changedFile:
      return "changedFile";
    case Kind::locked:
      return "locked";
    case Kind::limit:
      return "limit";
  }
  return "";
}

MemoryAdmissionFD::~MemoryAdmissionFD() {
  if (value >= 0) ::close(value);
}

const std::vector<std::string>& MemoryAdmissionReceipt::tables() {
  // The engine memory's tables, in the order the erase selection names them.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (auto t : MemoryEraseSQLSelection::allTables())
      v.push_back(MemoryEraseSQLSelection::rawValue(t));
    return v;
  }();
  return names;
}

MemoryAdmissionGeneration MemoryAdmissionReceipt::decode(std::string_view bytes,
                                                         const std::string& accountID,
                                                         const MemoryAdmissionIdentity& root) {
  // 1.
  if (bytes.size() > kMaxBytes) throw MemoryAdmissionError::limit();
  // 2. Decode the envelope; every decoding failure is invalidState.
  PyJSON doc;
  try {
    doc = PyJSON::parse(bytes);
  } catch (const PyJSONError&) {
    invalidMemoryAdmission();
  }
  int64_t version = integer(member(doc, "version"));
  std::string operationID = identifier(text(member(doc, "operationID")));
  const std::string& account = text(member(doc, "accountID"));
  const PyJSON& rootJSON = member(doc, "root");
  int64_t device = integer(member(rootJSON, "device"));
  int64_t inode = integer(member(rootJSON, "inode"));
  if (device < 0 || inode < 0) invalidMemoryAdmission();
  const PyJSON& state = member(doc, "state");
  const PyJSONObject* stateObject = state.objectValue();
  if (stateObject == nullptr || stateObject->count() != 1) invalidMemoryAdmission();
  const PyJSON& completed = member(state, "completed");
  const PyJSONObject* completedObject = completed.objectValue();
  if (completedObject == nullptr || completedObject->count() != 1) invalidMemoryAdmission();
  const PyJSON& receipt = member(completed, "_0");
  const PyJSON::Array* digestJSON = member(receipt, "planDigest").arrayValue();
  if (digestJSON == nullptr) invalidMemoryAdmission();
  std::vector<uint8_t> digest;
  for (const PyJSON& b : *digestJSON) {
    int64_t v = integer(b);
    if (v < 0 || v > 255) invalidMemoryAdmission();
    digest.push_back(static_cast<uint8_t>(v));
  }
  const PyJSON& counts = member(receipt, "counts");
  int64_t snapshots = integer(member(counts, "snapshots"));
  int64_t ranges = integer(member(counts, "ranges"));
  const PyJSON::Array* rowsJSON = member(counts, "rows").arrayValue();
  if (rowsJSON == nullptr) invalidMemoryAdmission();
  std::vector<std::pair<std::string, int64_t>> rows;
  const auto& known = tables();
  for (const PyJSON& row : *rowsJSON) {
    const std::string& table = text(member(row, "table"));
    if (std::find(known.begin(), known.end(), table) == known.end()) invalidMemoryAdmission();
    rows.emplace_back(table, integer(member(row, "count")));
  }

  // 3. The canonical encoding of what was decoded must be the input, byte for byte.
  PyJSON::Array rowsOut;
  for (const auto& [table, count] : rows) {
    rowsOut.emplace_back(PyJSONObject{{"count", count}, {"table", table}});
  }
  PyJSON::Array digestOut(digest.begin(), digest.end());
  PyJSON canonical(PyJSONObject{
      {"accountID", account},
      {"operationID", operationID},
      {"root", PyJSON(PyJSONObject{{"device", device}, {"inode", inode}})},
      {"state",
       PyJSON(PyJSONObject{
           {"completed",
            PyJSON(PyJSONObject{
                {"_0", PyJSON(PyJSONObject{
                           {"counts", PyJSON(PyJSONObject{{"ranges", ranges},
                                                          {"rows", PyJSON(std::move(rowsOut))},
                                                          {"snapshots", snapshots}})},
                           {"planDigest", PyJSON(std::move(digestOut))}})}})}})},
      {"version", version}});
  std::string encoded;
  try {
    encoded = canonical.jdump();
  } catch (const PyJSONError&) {
    invalidMemoryAdmission();
  }
  if (encoded != bytes) invalidMemoryAdmission();

  // 4, 5.
  if (version != 2 || account != accountID) invalidMemoryAdmission();
  if (static_cast<uint64_t>(device) != root.device || static_cast<uint64_t>(inode) != root.inode) {
    invalidMemoryAdmission();
  }
  if (digest.size() != 32) invalidMemoryAdmission();
  if (snapshots < 0 || snapshots > 100000 || ranges < 0 || ranges > 65536) invalidMemoryAdmission();
  if (rows.size() > 28) invalidMemoryAdmission();
  // 6.
  int64_t total = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    int64_t count = rows[i].second;
    if (count < 1 || count > 100000 - total) invalidMemoryAdmission();
    if (i > 0 && !(rows[i - 1].first < rows[i].first)) invalidMemoryAdmission();
    total += count;
  }
  // 7.
  MemoryAdmissionGeneration g;
  g.accountID = accountID;
  g.device = root.device;
  g.inode = root.inode;
  g.operationID = operationID;
  std::copy(digest.begin(), digest.end(), g.planDigest.begin());
  Bytes state256 = Hashlib::sha256(bytes);
  std::copy(state256.begin(), state256.end(), g.stateDigest.begin());
  return g;
}

// ---- file checks

void MemoryAdmissionIO::linked(int child, int parent, const char* name) {
  struct stat named {};
  if (::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0) fail(errno);
  struct stat open = statOf(child);
  if ((named.st_mode & S_IFMT) != (open.st_mode & S_IFMT) || named.st_dev != open.st_dev ||
      named.st_ino != open.st_ino) {
    throw MemoryAdmissionError::changedFile();
  }
}

void MemoryAdmissionIO::privateDirectory(int fd) {
  struct stat st = statOf(fd);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
    throw MemoryAdmissionError::changedFile();
  }
}

struct stat MemoryAdmissionIO::regular(int fd) {
  struct stat st = statOf(fd);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 || st.st_size < 0 ||
      (st.st_mode & 07777) != 0600) {
    throw MemoryAdmissionError::changedFile();
  }
  return st;
}

std::string MemoryAdmissionIO::read(int fd) {
  struct stat first = regular(fd);
  if (static_cast<uint64_t>(first.st_size) > MemoryAdmissionReceipt::kMaxBytes) {
    throw MemoryAdmissionError::limit();
  }
  std::string buffer(static_cast<size_t>(first.st_size), '\0');
  size_t filled = 0;
  int interrupts = 0;
  while (filled < buffer.size()) {
    ssize_t n =
        ::pread(fd, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR && interrupts++ < 8) continue;
      throw MemoryAdmissionError::changedFile();
    }
    if (n == 0 || static_cast<size_t>(n) > buffer.size() - filled) {
      throw MemoryAdmissionError::changedFile();
    }
    filled += static_cast<size_t>(n);
  }
  if (regular(fd).st_size != first.st_size) throw MemoryAdmissionError::changedFile();
  return buffer;
}

// ---- the handle

void MemoryAdmissionHandle::fsyncDurably(MemoryAdmissionSyncPoint, int fd) {
  for (int attempt = 0; attempt < 9; ++attempt) {
    if (::fsync(fd) == 0) return;
    if (errno != EINTR) fail(errno);
  }
  fail(EINTR);
}

MemoryAdmissionHandle::MemoryAdmissionHandle(const std::string& root, const std::string& accountID,
                                             bool exclusive, bool initialize,
                                             Synchronize synchronize)
    : accountID_(accountID), synchronize_(std::move(synchronize)) {
  // 1-3.
  if (accountID.size() != 16 || !isLowerHex(accountID)) throw MemoryAdmissionError::invalidInput();
  if (root.empty() || root[0] != '/' || root.find('\0') != std::string::npos) {
    throw MemoryAdmissionError::invalidInput();
  }
  if (initialize && !exclusive) throw MemoryAdmissionError::invalidInput();
  // 4. Every piece after the leading "/", empty ones kept.
  std::vector<std::string> components;
  size_t start = 1;
  while (true) {
    size_t slash = root.find('/', start);
    components.push_back(
        root.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (components.empty() || components.size() > 128) throw MemoryAdmissionError::invalidInput();
  for (const std::string& c : components) {
    if (c.empty() || c == "." || c == "..") throw MemoryAdmissionError::invalidInput();
  }
  // 5. Descriptors from "/" down, never following a link. A failure closes what was opened.
  int fd = ::open("/", kDirFlags);
  if (fd < 0) fail(errno);
  MemoryAdmissionFDRef current = adopt(fd);
  for (const std::string& c : components) {
    int next = ::openat(current->value, c.c_str(), kDirFlags);
    if (next < 0) fail(errno);
    MemoryAdmissionFDRef child = adopt(next);
    ancestors_.push_back({current, c, child});
    current = child;
  }
  // 6.
  root_ = current;
  MemoryAdmissionIO::privateDirectory(root_->value);
  // 7.
  if (initialize && ::mkdirat(root_->value, ".erase-journal", 0700) != 0 && errno != EEXIST) {
    fail(errno);
  }
  // 8.
  int j = ::openat(root_->value, ".erase-journal", kDirFlags);
  if (j < 0) {
    if (errno == ENOENT) throw MemoryAdmissionError::metadataMissing();
    fail(errno);
  }
  journal_ = adopt(j);
  MemoryAdmissionIO::privateDirectory(journal_->value);
  // 9.
  int flags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_RDWR : O_RDONLY) |
              (initialize ? O_CREAT : 0);
  int l = ::openat(journal_->value, "lock", flags, 0600);
  if (l < 0) {
    if (errno == ENOENT) throw MemoryAdmissionError::metadataMissing();
    fail(errno);
  }
  lock_ = adopt(l);
  MemoryAdmissionIO::regular(lock_->value);
  // 10.
  if (::flock(lock_->value, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw MemoryAdmissionError::locked();
    fail(errno);
  }
  // 11.
  struct stat st = statOf(root_->value);
  rootIdentity_ = {static_cast<uint64_t>(static_cast<int64_t>(st.st_dev)),
                   static_cast<uint64_t>(st.st_ino)};
  // 12, 13.
  validateIdentity();
  if (initialize) {
    synchronize_(MemoryAdmissionSyncPoint::lock, lock_->value);
    synchronize_(MemoryAdmissionSyncPoint::journal, journal_->value);
    synchronize_(MemoryAdmissionSyncPoint::root, root_->value);
  }
}

void MemoryAdmissionHandle::validateIdentity() const {
  for (const Ancestor& a : ancestors_) {
    MemoryAdmissionIO::linked(a.child->value, a.parent->value, a.name.c_str());
  }
  MemoryAdmissionIO::privateDirectory(root_->value);
  MemoryAdmissionIO::privateDirectory(journal_->value);
  MemoryAdmissionIO::regular(lock_->value);
  MemoryAdmissionIO::linked(journal_->value, root_->value, ".erase-journal");
  MemoryAdmissionIO::linked(lock_->value, journal_->value, "lock");
}

MemoryAdmissionFDRef MemoryAdmissionHandle::openReceipt() const {
  validateIdentity();
  int fd =
      ::openat(journal_->value, "pending.json", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return nullptr;
    fail(errno);
  }
  return adopt(fd);
}

MemoryAdmissionGeneration MemoryAdmissionHandle::generation(
    const MemoryAdmissionFD& receipt) const {
  validateIdentity();
  MemoryAdmissionIO::linked(receipt.value, journal_->value, "pending.json");
  std::string bytes = MemoryAdmissionIO::read(receipt.value);
  MemoryAdmissionGeneration g = MemoryAdmissionReceipt::decode(bytes, accountID_, rootIdentity_);
  synchronize_(MemoryAdmissionSyncPoint::receipt, receipt.value);
  synchronize_(MemoryAdmissionSyncPoint::journal, journal_->value);
  synchronize_(MemoryAdmissionSyncPoint::root, root_->value);
  validateIdentity();
  MemoryAdmissionIO::linked(receipt.value, journal_->value, "pending.json");
  if (MemoryAdmissionIO::read(receipt.value) != bytes) throw MemoryAdmissionError::changedFile();
  return g;
}

void MemorySharedLease::validate() const {
  if (handle->generation(*receipt) != generation) throw MemoryAdmissionError::changedFile();
}

std::optional<MemoryAdmissionGeneration> MemoryExclusiveLease::completedGeneration() const {
  handle->validateIdentity();
  MemoryAdmissionFDRef receipt = handle->openReceipt();
  if (!receipt) return std::nullopt;
  return handle->generation(*receipt);
}

MemorySharedLease MemoryAdmission::shared(const std::string& root, const std::string& accountID) {
  auto handle = std::make_shared<MemoryAdmissionHandle>(root, accountID, false, false);
  MemoryAdmissionFDRef receipt = handle->openReceipt();
  if (!receipt) throw MemoryAdmissionError::metadataMissing();
  MemoryAdmissionGeneration g = handle->generation(*receipt);
  return {std::move(handle), std::move(receipt), std::move(g)};
}

MemoryExclusiveLease MemoryAdmission::exclusive(const std::string& root,
                                                const std::string& accountID) {
  return {std::make_shared<MemoryAdmissionHandle>(root, accountID, true, false)};
}

MemoryExclusiveLease MemoryAdmission::initializeExclusive(const std::string& root,
                                                          const std::string& accountID) {
  return {std::make_shared<MemoryAdmissionHandle>(root, accountID, true, true)};
}

}  // namespace tavrel::engine
