#include "ingest/capture/run_redaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine-core/core_errors.h"
#include "ingest/capture/ingest_files.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {

using engine::PyJSON;

namespace {

bool blankByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const std::string* redactString(const PyJSON& value, const char* key) {
  const engine::PyJSONObject* o = value.objectValue();
  if (!o) return nullptr;
  const PyJSON* v = o->find(key);
  return v ? v->stringValue() : nullptr;
}

IngestError unreadableNow(const std::string& path) {
  return IngestError::unreadable(path, std::strerror(errno));
}

}  // namespace

int64_t IngestRedact::blank(const std::string& path, const LineRule& rule) {
  // 1. The whole file, through a regular-file descriptor.
  std::string bytes;
  {
    IngestFiles::RegularFile file(path);
    bytes = file.readAt(0, file.size());
  }
  // 2.-3. The complete lines the rule chooses.
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t start = 0;
  int64_t line = 0;
  for (size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', start)) {
    ++line;
    std::string_view text(bytes.data() + start, lf - start);
    bool blankLine = true;
    for (char c : text) blankLine = blankLine && blankByte(c);
    if (!blankLine) {
      try {
        PyJSON value = PyJSON::jparseUTF8(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        if (rule(line, value)) ranges.emplace_back(start, lf);
      } catch (const engine::PyJSONError&) {
        // a line that does not parse is left alone
      }
    }
    start = lf + 1;
  }
  // 4.
  if (ranges.empty()) return 0;
  // 5.-6. Spaces over each range, then to stable storage.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw unreadableNow(path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw IngestError::unreadable(path, std::string(IngestFiles::notRegularFile));
  }
  for (const auto& [from, to] : ranges) {
    const std::string spaces(to - from, ' ');
    size_t done = 0;
    while (done < spaces.size()) {
      ssize_t n =
          ::pwrite(fd, spaces.data() + done, spaces.size() - done, static_cast<off_t>(from + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        IngestError error = unreadableNow(path);
        ::close(fd);
        throw error;
      }
      done += static_cast<size_t>(n);
    }
  }
  if (::fsync(fd) != 0) {
    IngestError error = unreadableNow(path);
    ::close(fd);
    throw error;
  }
  ::close(fd);  // a close error changes nothing already on disk
  return static_cast<int64_t>(ranges.size());
}

int64_t IngestRedact::run(const std::string& runFolder, const RunFileErasure& e) {
  const std::vector<std::pair<const char*, LineRule>> rules = {
      {"snapshots.jsonl",
       [&](int64_t, const PyJSON& v) {
         const std::string* id = redactString(v, "id");
         if (!id) id = redactString(v, "end");
         return id && e.snapshots.count(*id) > 0;
       }},
      {"blocks.jsonl",
       [&](int64_t, const PyJSON& v) {
         const std::string* id = redactString(v, "block_id");
         return id && e.blocks.count(*id) > 0;
       }},
      {"clicks.jsonl", [&](int64_t line, const PyJSON&) { return e.clicks.count(line) > 0; }},
      {"signals.jsonl", [&](int64_t line, const PyJSON&) { return e.signals.count(line) > 0; }},
      {"capture.jsonl",
       [&](int64_t line, const PyJSON& v) {
         if (e.journal.count(line)) return true;
         const std::string* ev = redactString(v, "ev");
         const std::string* id = redactString(v, "id");
         return ev && *ev == "snap" && id && e.snapshots.count(*id) > 0;
       }},
  };
  int64_t total = 0;
  for (const auto& [name, rule] : rules) {
    const std::string path = runFolder + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;  // missing (a dangling link included)
    total += blank(path, rule);
  }
  return total;
}

int64_t RunFiles::blank(const std::string& runDirectory, const RunFileErasure& erasure) {
  if (erasure.isEmpty()) return 0;
  struct stat st;
  if (::stat(runDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return IngestRedact::run(runDirectory, erasure);
}

}  // namespace tavrel::ingest
