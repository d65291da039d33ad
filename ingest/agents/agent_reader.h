// Reading agent session logs: whole lines of a growing JSON Lines file in slices of a
// requested size, with bounded memory for lines of any length; and the stateless file
// operations beneath (listing, byte-wise path order, positioned reads, the Kiro file list).
//
// A line that does not fit in one slice is a long line. While it is read, its bytes are
// kept only up to `cap` and an AgentLineScan notes its markers; when the line ends, a line
// that outgrew `cap` is read again whole only if `needs` asks for it (or there is no
// `needs`), and is otherwise handed out empty, still numbered like any other line.
//
//   AgentLineReader r(path, size);              // read up to the size seen now
//   r.needs = AgentNeeds::claude;
//   while (auto piece = r.next(1 << 20)) {      // nothing: the file could not be read
//     for (auto& [n, bytes] : piece->lines) ...
//     if (r.done) break;
//   }
//
// Every read opens the file without blocking and refuses anything but a regular file on
// its descriptor, so a FIFO or a device put in a log's place is an unreadable file, never a
// wait. A reader is a plain value used by one thread at a time; AgentFiles holds no state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/agents/agent_markers.h"
#include "ingest/file_identity.h"

namespace tavrel::ingest {

namespace AgentFiles {

// A log file's status, from a status call that follows links.
struct Stat {
  int64_t size = 0;
  // Seconds since 1970, nanoseconds as the fraction.
  double mtime = 0;
  bool regular = false;
  AgentFileIdentity identity;
};

// Without trailing "/" characters while longer than one character ("/" stays "/").
std::string trimmed(std::string_view path);
// The names in a folder as the system lists them, without "." and ".."; empty on any error.
std::vector<std::string> names(const std::string& folder);
// Unsigned byte-wise order; a proper prefix first.
bool bytesPrecede(std::string_view a, std::string_view b);
// Stable sort by bytesPrecede.
std::vector<std::string> sortedPaths(std::vector<std::string> paths);
// Up to `count` bytes at `offset` (fewer at the end of the file); nothing when the file
// cannot be opened, is not a regular file, or a read fails.
std::optional<std::string> read(const std::string& path, int64_t offset, int64_t count);
// The "*.jsonl" entries of a folder not starting with ".", in byte order.
std::vector<std::string> kiro(const std::string& folder);

}  // namespace AgentFiles

class AgentLineReader {
 public:
  // What one call of next() completed. `lines` view bytes that `storage` owns.
  struct Piece {
    struct Line {
      int64_t n = 0;
      std::string_view line;
    };
    std::vector<Line> lines;
    int64_t bytes = 0;
    std::vector<std::shared_ptr<const std::string>> storage;
  };

  AgentLineReader() = default;
  AgentLineReader(std::string path, int64_t end) : path(std::move(path)), end(end) {}

  // Reads at most max(want, 1) bytes; nothing (and the reader unchanged) when the file
  // could not be opened, positioned or read.
  std::optional<Piece> next(int64_t want);

  std::string path;
  // Reading stops here; bytes appended later are left to a later reader.
  int64_t end = 0;
  // Hand out a final line without a line feed at `end`.
  bool keepTail = false;
  // Lines keep their line feed.
  bool keepNewline = false;
  // The most bytes of a long line kept while it is scanned.
  int64_t cap = INT64_MAX;
  // Whether a long line that outgrew `cap` is read again whole; none means always.
  AgentNeedsFn needs = nullptr;
  // The first byte not yet handed out, and the number of the last line handed out.
  int64_t position = 0;
  int64_t line = 0;
  bool done = false;
  // The most bytes held at once.
  int64_t held = 0;
  // Inside a long line: read and scanned up to here.
  std::optional<int64_t> scanned;
  // Past the end of a long line being read again whole.
  std::optional<int64_t> lineEnd;
  std::string carry;
  bool dropped = false;
  AgentLineScan scan;
  // Number and markers of the last long line handed out.
  std::optional<std::pair<int64_t, AgentLineScan>> longScan;

 private:
  Piece reassemble(int64_t w, std::optional<std::string> chunk);
  void handOut(int64_t f, Piece& piece);
  void decide(int64_t f, Piece& piece);
};

}  // namespace tavrel::ingest
