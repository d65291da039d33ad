// Memory admission on real folders: the receipt's strict format, path and owner checks, the
// lock held by a second process, receipts renamed in, folders swapped and links.
#include "engine-store/memory_admission.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "engine-store/engine_store_test_support.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using KindMemoryAdmission = MemoryAdmissionError::Kind;

const std::string kAccount = "0123456789abcdef";

struct Row {
  std::string table;
  int64_t count;
};

// The canonical receipt text, as json.dumps(sort_keys=True, separators=(",", ":")) writes it.
std::string receipt(uint64_t device, uint64_t inode, const std::vector<Row>& rows = {},
                    int64_t version = 2, int64_t snapshots = 3, int64_t ranges = 1,
                    int digestLength = 32,
                    const std::string& op = "0F8FAD5B-D9CB-469F-A165-70867728950E") {
  std::string s =
      "{\"accountID\":\"" + kAccount + "\",\"operationID\":\"" + op +
      "\",\"root\":{\"device\":" + std::to_string(device) + ",\"inode\":" + std::to_string(inode) +
      "},\"state\":{\"completed\":{\"_0\":{\"counts\":{\"ranges\":" + std::to_string(ranges) +
      ",\"rows\":[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) s += ",";
    s += "{\"count\":" + std::to_string(rows[i].count) + ",\"table\":\"" + rows[i].table + "\"}";
  }
  s += "],\"snapshots\":" + std::to_string(snapshots) + "},\"planDigest\":[";
  for (int i = 0; i < digestLength; ++i) s += (i ? "," : "") + std::to_string(i);
  s += "]}}},\"version\":" + std::to_string(version) + "}";
  return s;
}

KindMemoryAdmission kindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const MemoryAdmissionError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no MemoryAdmissionError";
  return KindMemoryAdmission::io;
}

TEST(AdmissionReceipt, MatchesCPythonAndRefusesEveryDeviation) {
  MemoryAdmissionIdentity root{2049, 12345};
  std::string good = receipt(2049, 12345, {{"blocks", 2}, {"tasks", 1}});
  // hashlib.sha256 of the same text written by CPython's json.dumps.
  EXPECT_EQ(good,
            "{\"accountID\":\"0123456789abcdef\",\"operationID\":\"0F8FAD5B-D9CB-469F-A165-"
            "70867728950E\",\"root\":{\"device\":2049,\"inode\":12345},\"state\":{\"completed\":{"
            "\"_0\":{\"counts\":{\"ranges\":1,\"rows\":[{\"count\":2,\"table\":\"blocks\"},{"
            "\"count\":1,\"table\":\"tasks\"}],\"snapshots\":3},\"planDigest\":[0,1,2,3,4,5,6,7,8,"
            "9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31]}}},\"version\":"
            "2}");
  MemoryAdmissionGeneration g = MemoryAdmissionReceipt::decode(good, kAccount, root);
  EXPECT_EQ(g.operationID, "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(g.planDigest[31], 31);
  std::string hex;
  for (uint8_t b : g.stateDigest) {
    char buf[3];
    snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  EXPECT_EQ(hex, "34b90dc0153e312cc09432f03a3026d67b296965d5dbb3e0756029ae010a3913");

  std::string pretty = good;
  pretty.insert(pretty.find(':') + 1, " ");
  std::string declared = good;
  declared.replace(declared.find("{\"device\":2049,\"inode\":12345}"), 29,
                   "{\"inode\":12345,\"device\":2049}");
  std::string pending = good;
  pending.replace(pending.find("completed"), 9, "pending");
  std::string both = good;
  both.replace(both.find("{\"completed\""), 1, "{\"other\":{},");
  std::string extra = good;
  extra.insert(1, "\"extra\":1,");
  struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"version 1", receipt(2049, 12345, {}, 1), false},
      {"pretty", pretty, false},
      {"declaration order", declared, false},
      {"lowercase id",
       receipt(2049, 12345, {}, 2, 3, 1, 32, "0f8fad5b-d9cb-469f-a165-70867728950e"), false},
      {"31 digest bytes", receipt(2049, 12345, {}, 2, 3, 1, 31), false},
      {"snapshots 100000", receipt(2049, 12345, {}, 2, 100000, 65536), true},
      {"snapshots 100001", receipt(2049, 12345, {}, 2, 100001), false},
      {"ranges 65537", receipt(2049, 12345, {}, 2, 3, 65537), false},
      {"snapshots -1", receipt(2049, 12345, {}, 2, -1), false},
      {"not ascending", receipt(2049, 12345, {{"snapshots", 1}, {"blocks", 1}}), false},
      {"twice", receipt(2049, 12345, {{"blocks", 1}, {"blocks", 1}}), false},
      {"count 0", receipt(2049, 12345, {{"blocks", 0}}), false},
      {"unknown table", receipt(2049, 12345, {{"zzz", 1}}), false},
      {"total 100000", receipt(2049, 12345, {{"blocks", 60000}, {"tasks", 40000}}), true},
      {"total 100001", receipt(2049, 12345, {{"blocks", 60000}, {"tasks", 40001}}), false},
      {"empty rows", receipt(2049, 12345), true},
      {"pending state", pending, false},
      {"two state keys", both, false},
      {"unknown key", extra, false},
      {"other root", receipt(2049, 12346), false},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(MemoryAdmissionReceipt::decode(c.text, kAccount, root)) << c.name;
    } else {
      EXPECT_EQ(kindOf([&] { MemoryAdmissionReceipt::decode(c.text, kAccount, root); }),
                KindMemoryAdmission::invalidState)
          << c.name;
    }
  }
  EXPECT_EQ(kindOf([&] { MemoryAdmissionReceipt::decode(good, "fedcba9876543210", root); }),
            KindMemoryAdmission::invalidState);
  std::string big(16777216, ' ');
  EXPECT_EQ(kindOf([&] { MemoryAdmissionReceipt::decode(big, kAccount, root); }),
            KindMemoryAdmission::invalidState);
  big.push_back(' ');
  EXPECT_EQ(kindOf([&] { MemoryAdmissionReceipt::decode(big, kAccount, root); }),
            KindMemoryAdmission::limit);
}

// A memory root with its journal and a completed receipt.
struct Root {
  TempDir dir;
  std::string root = dir / "engine";
  std::string journal = root + "/.erase-journal";
  Root() {
    ::mkdir(root.c_str(), 0700);
    ::chmod(dir.path().c_str(), 0700);
  }
  MemoryAdmissionIdentity identity() const {
    struct stat st {};
    ::stat(root.c_str(), &st);
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }
  void writeReceipt(const std::string& text, const char* name = "pending.json") {
    std::string tmp = journal + "/" + name + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << text;
    }
    ::chmod(tmp.c_str(), 0600);
    ::rename(tmp.c_str(), (journal + "/" + name).c_str());
  }
  void completed(int64_t snapshots = 3) {
    writeReceipt(receipt(identity().device, identity().inode, {}, 2, snapshots));
  }
};

// A second process holding the journal lock until the test lets it go.
class LockHolder {
 public:
  LockHolder(const std::string& lock, int mode) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      char ok = (fd >= 0 && ::flock(fd, mode | LOCK_NB) == 0) ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    release_ = release[1];
    held = ok == 'y';
  }
  ~LockHolder() {
    ::close(release_);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  bool held = false;

 private:
  pid_t pid_;
  int release_;
};

TEST(MemoryAdmission, InputsAndPaths) {
  Root r;
  for (std::string account : {"0123456789abcde", "0123456789abcdef0", "0123456789Abcdef"}) {
    EXPECT_EQ(kindOf([&] { MemoryAdmission::exclusive(r.root, account); }),
              KindMemoryAdmission::invalidInput);
  }
  std::string deep;
  for (int i = 0; i < 129; ++i) deep += "/a";
  for (std::string root : {std::string("/"), std::string("relative/x"), r.dir / "/engine",
                           r.root + "/", r.root + "/.", r.root + "/../engine", deep}) {
    EXPECT_EQ(kindOf([&] { MemoryAdmission::initializeExclusive(root, kAccount); }),
              KindMemoryAdmission::invalidInput)
        << root;
  }
  EXPECT_EQ(kindOf([&] { MemoryAdmission::exclusive(r.root, kAccount); }),
            KindMemoryAdmission::metadataMissing);
  std::string link = r.dir / "link";
  ::symlink(r.root.c_str(), link.c_str());
  EXPECT_EQ(kindOf([&] { MemoryAdmission::initializeExclusive(link, kAccount); }),
            KindMemoryAdmission::io);
  ::chmod(r.root.c_str(), 0755);
  EXPECT_EQ(kindOf([&] { MemoryAdmission::initializeExclusive(r.root, kAccount); }),
            KindMemoryAdmission::changedFile);
  ::chmod(r.root.c_str(), 0700);
  if (::geteuid() == 0) {
    ::chown(r.root.c_str(), 4242, 4242);
    EXPECT_EQ(kindOf([&] { MemoryAdmission::initializeExclusive(r.root, kAccount); }),
              KindMemoryAdmission::changedFile);
    ::chown(r.root.c_str(), 0, 0);
  }
}

TEST(MemoryAdmission, LocksGenerationsAndChangedFiles) {
  Root r;
  {
    MemoryExclusiveLease init = MemoryAdmission::initializeExclusive(r.root, kAccount);
    EXPECT_EQ(testing::mode(r.journal), 0700);
    EXPECT_EQ(testing::mode(r.journal + "/lock"), 0600);
    EXPECT_EQ(kindOf([&] { MemoryAdmission::initializeExclusive(r.root, kAccount); }),
              KindMemoryAdmission::locked);
    EXPECT_FALSE(init.completedGeneration());
  }
  EXPECT_EQ(kindOf([&] { MemoryAdmission::shared(r.root, kAccount); }),
            KindMemoryAdmission::metadataMissing);
  r.writeReceipt("{\"state\":{\"pending\":{}}}");
  EXPECT_EQ(kindOf([&] { MemoryAdmission::shared(r.root, kAccount); }),
            KindMemoryAdmission::invalidState);
  EXPECT_EQ(kindOf([&] { MemoryAdmission::exclusive(r.root, kAccount).completedGeneration(); }),
            KindMemoryAdmission::invalidState);

  r.completed();
  MemorySharedLease a = MemoryAdmission::shared(r.root, kAccount);
  MemorySharedLease b = MemoryAdmission::shared(r.root, kAccount);
  EXPECT_EQ(a.generation, b.generation);
  EXPECT_EQ(kindOf([&] { MemoryAdmission::exclusive(r.root, kAccount); }),
            KindMemoryAdmission::locked);
  a.validate();
  // A new completed receipt renamed in: the admitted reader's generation is gone.
  r.completed(4);
  EXPECT_EQ(kindOf([&] { a.validate(); }), KindMemoryAdmission::changedFile);
  MemorySharedLease c = MemoryAdmission::shared(r.root, kAccount);
  EXPECT_NE(c.generation.stateDigest, a.generation.stateDigest);
}

TEST(MemoryAdmission, ASecondProcessHoldingTheLockFailsAtOnce) {
  Root r;
  MemoryAdmission::initializeExclusive(r.root, kAccount);
  r.completed();
  {
    LockHolder holder(r.journal + "/lock", LOCK_EX);
    ASSERT_TRUE(holder.held);
    EXPECT_EQ(kindOf([&] { MemoryAdmission::shared(r.root, kAccount); }),
              KindMemoryAdmission::locked);
    EXPECT_EQ(kindOf([&] { MemoryAdmission::exclusive(r.root, kAccount); }),
              KindMemoryAdmission::locked);
  }
  {
    LockHolder holder(r.journal + "/lock", LOCK_SH);
    ASSERT_TRUE(holder.held);
    EXPECT_NO_THROW(MemoryAdmission::shared(r.root, kAccount));
    EXPECT_EQ(kindOf([&] { MemoryAdmission::exclusive(r.root, kAccount); }),
              KindMemoryAdmission::locked);
  }
  EXPECT_NO_THROW(MemoryAdmission::exclusive(r.root, kAccount));
}

TEST(MemoryAdmission, OddFilesAndSwappedFolders) {
  Root r;
  MemoryAdmission::initializeExclusive(r.root, kAccount);
  r.completed();
  std::string lock = r.journal + "/lock", pending = r.journal + "/pending.json";
  ::chmod(lock.c_str(), 0644);
  EXPECT_EQ(kindOf([&] { MemoryAdmission::exclusive(r.root, kAccount); }),
            KindMemoryAdmission::changedFile);
  ::chmod(lock.c_str(), 0600);
  ::chmod(pending.c_str(), 0644);
  EXPECT_EQ(kindOf([&] { MemoryAdmission::shared(r.root, kAccount); }),
            KindMemoryAdmission::changedFile);
  ::chmod(pending.c_str(), 0600);
  std::string second = r.dir / "second";
  ::link(pending.c_str(), second.c_str());
  EXPECT_EQ(kindOf([&] { MemoryAdmission::shared(r.root, kAccount); }),
            KindMemoryAdmission::changedFile);
  ::unlink(second.c_str());
  if (::geteuid() == 0) {
    ::chown(pending.c_str(), 4242, 4242);
    EXPECT_EQ(kindOf([&] { MemoryAdmission::shared(r.root, kAccount); }),
              KindMemoryAdmission::changedFile);
    ::chown(pending.c_str(), 0, 0);
  }
  {
    std::ofstream out(pending, std::ios::binary | std::ios::trunc);
    out << std::string(16777217, ' ');
  }
  EXPECT_EQ(kindOf([&] { MemoryAdmission::shared(r.root, kAccount); }), KindMemoryAdmission::limit);
  r.completed();

  // The root renamed away, then another folder under its name.
  MemorySharedLease lease = MemoryAdmission::shared(r.root, kAccount);
  std::string moved = r.dir / "moved";
  ASSERT_EQ(::rename(r.root.c_str(), moved.c_str()), 0);
  try {
    lease.validate();
    ADD_FAILURE();
  } catch (const MemoryAdmissionError& e) {
    EXPECT_EQ(e, MemoryAdmissionError::io(ENOENT));
  }
  ::mkdir(r.root.c_str(), 0700);
  EXPECT_EQ(kindOf([&] { lease.validate(); }), KindMemoryAdmission::changedFile);
}

}  // namespace
}  // namespace tavrel::engine
