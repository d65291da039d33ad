// The file operations of the capture import: the run folder listing, path trimming and
// relative paths, sizes and positioned reads, a file's first line, cutting a byte buffer into
// lines as Python iterates a file opened in byte mode, and byte-string search.
//
// The capture process writes one folder per capture run under a runs root, each with up to
// five JSON Lines files. Every run file is opened through a POSIX descriptor, non-blocking and
// checked to be a regular file before anything is read: a FIFO, a socket or a device under a
// run file's name is refused with IngestError::unreadable(path, "not a regular file") instead
// of stalling the import until a writer comes.
//
//   IngestFiles::relative("/r/run1/blocks.jsonl", "/r");     // "run1/blocks.jsonl"
//   IngestFiles::pythonLines("a\r\nb\n");                       // {"a\r\n", "b\n"}
//
// Nothing here holds state; every operation may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::ingest::IngestFiles {

// The reason given when a run file is not a regular file.
inline constexpr std::string_view notRegularFile = "not a regular file";

// A read-only descriptor of a regular file, closed when it goes out of scope (a close error
// is ignored). Opened with O_NONBLOCK, so opening a FIFO never waits for a writer.
class RegularFile {
 public:
  // Throws IngestError::unreadable(path, reason) when the path cannot be opened or examined,
  // or when it is not a regular file (reason `notRegularFile`).
  explicit RegularFile(const std::string& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  int fd() const { return fd_; }
  // The size the descriptor's status gave when it was opened.
  int64_t size() const { return size_; }
  // Up to `count` bytes at `offset` (fewer at the end of the file; none past it), with as many
  // pread calls as the data needs. Throws IngestError::unreadable on a read error.
  std::string readAt(int64_t offset, int64_t count) const;

 private:
  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;
};

// Up to `count` bytes of the descriptor at `offset` (fewer at the end of the file), with as
// many pread calls as the data needs. Throws IngestError::unreadable naming `path`.
std::string readAt(int fd, const std::string& path, int64_t offset, int64_t count);

// The text after the last "/" of a path (the whole path when it has none).
std::string lastComponent(const std::string& path);

// The file's size in bytes. Throws IngestError::unreadable.
int64_t size(const std::string& path);

// The path without its trailing "/" characters, removed while it is longer than one
// character ("/" stays "/").
std::string trimmed(std::string_view path);

// The path relative to root: "." for the root itself, the rest after root + "/" when the
// path lies under it (byte comparison; invalid UTF-8 in the rest replaced), else the path
// unchanged.
std::string relative(std::string_view path, std::string_view root);

// The folders under root (root + "/" + name, hidden names kept, symbolic links followed),
// sorted by their UTF-8 bytes. `optimized` decides by one stat call per entry; otherwise by
// opening each entry as a folder. Both give the same list. Throws IngestError::unreadable
// when root cannot be listed.
std::vector<std::string> subdirectories(const std::string& root, bool optimized);

// Up to `count` bytes at `offset`; a count below 1 gives no bytes without opening the file.
// Throws IngestError::unreadable.
std::string read(const std::string& path, int64_t offset, int64_t count);

// The bytes of the file's first line, its line feed included, read in chunks of 16,384
// bytes; the whole file when it has none; no bytes for an empty file. Throws
// IngestError::unreadable.
std::string firstLine(const std::string& path);

// The buffer cut after every line feed; each line keeps its line feed and a final part
// without one is the last line; an empty buffer gives no lines. The views point into
// `buffer`.
std::vector<std::string_view> pythonLines(std::string_view buffer);

// Whether `needle` occurs in `haystack`; the empty needle is always contained.
bool contains(std::string_view haystack, std::string_view needle);

}  // namespace tavrel::ingest::IngestFiles
