#include "engine-store/memory_admission.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine-core/digest.h"
#include "engine-core/py_json.h"
#include "engine-core/py_record.h"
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

// The receipt of a completed erase, as the journal keeps it in "pending.json" (canonical
// text: sorted keys, no blanks):
//
//   {"accountID":"…","operationID":"…","root":{"device":…,"inode":…},
//    "state":{"completed":{"_0":{"counts":{"ranges":…,"rows":[{"count":…,"table":"…"},…],
//    "snapshots":…},"planDigest":[…32 integers…]}}},"version":2}
//
// Every member is required and of its exact kind (an int is never a float or a bool).
struct AdmissionRow {
  std::string table;
  int64_t count = 0;
  TAVREL_PY_RECORD(AdmissionRow)
};

struct AdmissionCounts {
  int64_t snapshots = 0;
  int64_t ranges = 0;
  std::vector<AdmissionRow> rows;
  TAVREL_PY_RECORD(AdmissionCounts)
};

struct AdmissionErase {
  AdmissionCounts counts;
  std::vector<int64_t> planDigest;
  TAVREL_PY_RECORD(AdmissionErase)
};

// The erase's state: only "completed" admits readers.
struct AdmissionCompleted {
  AdmissionErase erase;
  TAVREL_PY_RECORD(AdmissionCompleted)
};

struct AdmissionState {
  AdmissionCompleted completed;
  TAVREL_PY_RECORD(AdmissionState)
};

struct AdmissionRoot {
  int64_t device = 0;
  int64_t inode = 0;
  TAVREL_PY_RECORD(AdmissionRoot)
};

struct AdmissionReceipt {
  int64_t version = 0;
  std::string operationID;
  std::string accountID;
  AdmissionRoot root;
  AdmissionState state;
};

using pyrecord::field;
using pyrecord::Field;
using pyrecord::Record;

constexpr Field<AdmissionRow> kAdmissionRowFields[] = {field<&AdmissionRow::table>("table"),
                                                       field<&AdmissionRow::count>("count")};
constexpr Record<AdmissionRow> kAdmissionRow{kAdmissionRowFields};
constexpr Field<AdmissionCounts> kAdmissionCountsFields[] = {
    field<&AdmissionCounts::snapshots>("snapshots"), field<&AdmissionCounts::ranges>("ranges"),
    field<&AdmissionCounts::rows>("rows")};
constexpr Record<AdmissionCounts> kAdmissionCounts{kAdmissionCountsFields};
constexpr Field<AdmissionErase> kAdmissionEraseFields[] = {
    field<&AdmissionErase::planDigest>("planDigest"), field<&AdmissionErase::counts>("counts")};
constexpr Record<AdmissionErase> kAdmissionErase{kAdmissionEraseFields};
constexpr Field<AdmissionCompleted> kAdmissionCompletedFields[] = {
    field<&AdmissionCompleted::erase>("_0")};
constexpr Record<AdmissionCompleted> kAdmissionCompleted{kAdmissionCompletedFields};
constexpr Field<AdmissionState> kAdmissionStateFields[] = {
    field<&AdmissionState::completed>("completed")};
constexpr Record<AdmissionState> kAdmissionState{kAdmissionStateFields};
constexpr Field<AdmissionRoot> kAdmissionRootFields[] = {field<&AdmissionRoot::device>("device"),
                                                         field<&AdmissionRoot::inode>("inode")};
constexpr Record<AdmissionRoot> kAdmissionRoot{kAdmissionRootFields};
constexpr Field<AdmissionReceipt> kAdmissionReceiptFields[] = {
    field<&AdmissionReceipt::version>("version"),
    field<&AdmissionReceipt::operationID>("operationID"),
    field<&AdmissionReceipt::accountID>("accountID"), field<&AdmissionReceipt::root>("root"),
    field<&AdmissionReceipt::state>("state")};
constexpr Record<AdmissionReceipt> kAdmissionReceipt{kAdmissionReceiptFields};

TAVREL_DEFINE_PY_RECORD(AdmissionRow, kAdmissionRow)
TAVREL_DEFINE_PY_RECORD(AdmissionCounts, kAdmissionCounts)
TAVREL_DEFINE_PY_RECORD(AdmissionErase, kAdmissionErase)
TAVREL_DEFINE_PY_RECORD(AdmissionCompleted, kAdmissionCompleted)
TAVREL_DEFINE_PY_RECORD(AdmissionState, kAdmissionState)
TAVREL_DEFINE_PY_RECORD(AdmissionRoot, kAdmissionRoot)

// The receipt in `bytes`; invalidState for text that is not JSON or not a completed receipt.
AdmissionReceipt readReceipt(std::string_view bytes) {
  try {
    return kAdmissionReceipt.read(PyJSON::parse(bytes), {});
  } catch (const PyJSONError&) {
    invalidMemoryAdmission();
  } catch (const PyRecordError&) {
    invalidMemoryAdmission();
  }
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
  // The size limit comes first: a larger receipt is not read at all.
  if (bytes.size() > kMaxBytes) throw MemoryAdmissionError::limit();

  // Read the receipt, then the shape of its values: an operation id in its 36-character
  // form, a root identity and digest bytes that are not negative, rows of known tables.
  AdmissionReceipt receipt = readReceipt(bytes);
  receipt.operationID = identifier(receipt.operationID);
  if (receipt.root.device < 0 || receipt.root.inode < 0) invalidMemoryAdmission();
  const AdmissionErase& erase = receipt.state.completed.erase;
  for (int64_t b : erase.planDigest) {
    if (b < 0 || b > 255) invalidMemoryAdmission();
  }
  const auto& known = tables();
  for (const AdmissionRow& row : erase.counts.rows) {
    if (std::find(known.begin(), known.end(), row.table) == known.end()) invalidMemoryAdmission();
  }

  // Only the canonical text of what was read is a receipt: written back (the operation id in
  // upper case), it must be the input byte for byte. So no member is unknown, repeated, out
  // of order or spaced, and the id is upper case.
  std::string canonical;
  kAdmissionReceipt.appendText(receipt, canonical);
  if (canonical != bytes) invalidMemoryAdmission();

  // It is this account's receipt, of this version, for this very root folder.
  if (receipt.version != 2 || receipt.accountID != accountID) invalidMemoryAdmission();
  if (static_cast<uint64_t>(receipt.root.device) != root.device ||
      static_cast<uint64_t>(receipt.root.inode) != root.inode) {
    invalidMemoryAdmission();
  }

  // Its counts are within the erase's bounds: a 32-byte plan digest, at most 100,000
  // snapshots and 65,536 ranges, at most one row per table (28), in ascending table order,
  // each counting at least one row and all together at most 100,000.
  const AdmissionCounts& counts = erase.counts;
  if (erase.planDigest.size() != 32) invalidMemoryAdmission();
  if (counts.snapshots < 0 || counts.snapshots > 100000 || counts.ranges < 0 ||
      counts.ranges > 65536) {
    invalidMemoryAdmission();
  }
  if (counts.rows.size() > 28) invalidMemoryAdmission();
  int64_t total = 0;
  for (size_t i = 0; i < counts.rows.size(); ++i) {
    int64_t count = counts.rows[i].count;
    if (count < 1 || count > 100000 - total) invalidMemoryAdmission();
    if (i > 0 && !(counts.rows[i - 1].table < counts.rows[i].table)) invalidMemoryAdmission();
    total += count;
  }

  // The generation: the erase's operation and plan, and the digest of the receipt's bytes.
  MemoryAdmissionGeneration g;
  g.accountID = accountID;
  g.device = root.device;
  g.inode = root.inode;
  g.operationID = receipt.operationID;
  std::copy(erase.planDigest.begin(), erase.planDigest.end(), g.planDigest.begin());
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
  // The inputs: an account id of 16 lowercase hexadecimal digits, an absolute root path
  // without NUL, and initializing only under exclusive admission.
  if (accountID.size() != 16 || !isLowerHex(accountID)) throw MemoryAdmissionError::invalidInput();
  if (root.empty() || root[0] != '/' || root.find('\0') != std::string::npos) {
    throw MemoryAdmissionError::invalidInput();
  }
  if (initialize && !exclusive) throw MemoryAdmissionError::invalidInput();
  // The root's path components: every piece after the leading "/", empty ones kept, so that
  // "//", "/./" and "/../" are refused; at most 128.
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
  // Descriptors on every folder from "/" down to the root, never following a link, kept
  // with their names to check again later. A failure closes what was opened.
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
  // The root is a private folder of this user.
  root_ = current;
  MemoryAdmissionIO::privateDirectory(root_->value);
  // Initializing makes the journal folder when it is missing.
  if (initialize && ::mkdirat(root_->value, ".erase-journal", 0700) != 0 && errno != EEXIST) {
    fail(errno);
  }
  // The journal folder, private too; without it there is nothing to admit against.
  int j = ::openat(root_->value, ".erase-journal", kDirFlags);
  if (j < 0) {
    if (errno == ENOENT) throw MemoryAdmissionError::metadataMissing();
    fail(errno);
  }
  journal_ = adopt(j);
  MemoryAdmissionIO::privateDirectory(journal_->value);
  // The lock file (created when initializing): opened for writing under exclusive
  // admission, never through a link, and checked to be this user's private file.
  int flags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_RDWR : O_RDONLY) |
              (initialize ? O_CREAT : 0);
  int l = ::openat(journal_->value, "lock", flags, 0600);
  if (l < 0) {
    if (errno == ENOENT) throw MemoryAdmissionError::metadataMissing();
    fail(errno);
  }
  lock_ = adopt(l);
  MemoryAdmissionIO::regular(lock_->value);
  // The lock itself, never waited for: shared for readers, exclusive otherwise.
  if (::flock(lock_->value, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw MemoryAdmissionError::locked();
    fail(errno);
  }
  // The identity of the root that a receipt must name.
  struct stat st = statOf(root_->value);
  rootIdentity_ = {static_cast<uint64_t>(static_cast<int64_t>(st.st_dev)),
                   static_cast<uint64_t>(st.st_ino)};
  // Every name still leads to what was opened; a journal just made is made durable.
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
