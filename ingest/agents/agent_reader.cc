#include "ingest/agents/agent_reader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tavrel::ingest {

std::string AgentFiles::trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::vector<std::string> AgentFiles::names(const std::string& folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  bool failed = errno != 0;
  ::closedir(dir);
  if (failed) out.clear();
  return out;
}

bool AgentFiles::bytesPrecede(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  return c != 0 ? c < 0 : a.size() < b.size();
}

std::vector<std::string> AgentFiles::sortedPaths(std::vector<std::string> paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return bytesPrecede(a, b); });
  return paths;
}

std::optional<std::string> AgentFiles::read(const std::string& path, int64_t offset,
                                            int64_t count) {
  if (offset < 0 || count < 0) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out(static_cast<size_t>(count), '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = ::pread(fd, out.data() + got, out.size() - got,
                        static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);  // a close error changes nothing about what was read
  out.resize(got);
  return out;
}

std::vector<std::string> AgentFiles::kiro(const std::string& folder) {
  std::string d = trimmed(folder);
  std::vector<std::string> out;
  for (const std::string& name : names(d)) {
    if (name.empty() || name[0] == '.') continue;
    if (name.size() < 6 || name.compare(name.size() - 6, 6, ".jsonl") != 0) continue;
    out.push_back(d == "/" ? "/" + name : d + "/" + name);
  }
  return sortedPaths(std::move(out));
}

void AgentLineReader::handOut(int64_t f, Piece& piece) {
  auto bytes = std::make_shared<std::string>(std::move(carry));
  if (!keepNewline && !bytes->empty() && bytes->back() == '\n') bytes->pop_back();
  line += 1;
  piece.lines.push_back({line, *bytes});
  piece.storage.push_back(std::move(bytes));
  longScan.emplace(line, scan);
  position = f;
  scanned.reset();
  lineEnd.reset();
  carry = std::string();
  dropped = false;
  scan = AgentLineScan();
  if (f >= end) done = true;
}

void AgentLineReader::decide(int64_t f, Piece& piece) {
  if (needs && !needs(scan, line + 1)) {
    carry.clear();
    handOut(f, piece);
    return;
  }
  lineEnd = f;
}

AgentLineReader::Piece AgentLineReader::reassemble(int64_t, std::optional<std::string> chunk) {
  Piece piece;
  if (chunk->empty()) {  // the file shrank
    done = true;
    return piece;
  }
  carry += *chunk;
  held = std::max<int64_t>(held, static_cast<int64_t>(carry.size()));
  piece.bytes = static_cast<int64_t>(chunk->size());
  if (position + static_cast<int64_t>(carry.size()) < *lineEnd) return piece;
  handOut(*lineEnd, piece);
  return piece;
}

std::optional<AgentLineReader::Piece> AgentLineReader::next(int64_t want) {
  const int64_t w = std::max<int64_t>(want, 1);
  if (done) return Piece{};
  if (lineEnd) {
    int64_t start = position + static_cast<int64_t>(carry.size());
    auto chunk = AgentFiles::read(path, start, std::min(*lineEnd - start, w));
    if (!chunk) return std::nullopt;
    return reassemble(w, std::move(chunk));
  }
  const int64_t from = scanned ? *scanned : position;
  if (end - from < 1) {
    done = true;
    return Piece{};
  }
  const int64_t n = std::min(end - from, w);
  auto read = AgentFiles::read(path, from, n);
  if (!read) return std::nullopt;
  auto chunk = std::make_shared<const std::string>(std::move(*read));
  const std::string_view c = *chunk;
  const int64_t len = static_cast<int64_t>(c.size());
  held = std::max<int64_t>(held, len + static_cast<int64_t>(carry.size()));
  const bool atEnd = len < n || from + len >= end;
  Piece piece;
  piece.bytes = len;

  if (!scanned) {
    const void* last = c.empty() ? nullptr : ::memrchr(c.data(), '\n', c.size());
    if (last) {
      const size_t k = static_cast<size_t>(static_cast<const char*>(last) - c.data()) + 1;
      size_t start = 0;
      while (start < k) {
        size_t lf = c.find('\n', start);
        size_t stop = keepNewline ? lf + 1 : lf;
        line += 1;
        piece.lines.push_back({line, c.substr(start, stop - start)});
        start = lf + 1;
      }
      position = from + static_cast<int64_t>(k);
      if (atEnd) {
        if (keepTail && static_cast<int64_t>(k) < len) {
          line += 1;
          piece.lines.push_back({line, c.substr(k)});
          position = from + len;
        }
        done = true;
      }
      piece.storage.push_back(chunk);
      return piece;
    }
    if (atEnd) {
      if (keepTail && len > 0) {
        line += 1;
        piece.lines.push_back({line, c});
        piece.storage.push_back(chunk);
        position = from + len;
      }
      done = true;
      return piece;
    }
    // A long line begins.
    scanned = from + len;
    carry.assign(c);
    scan = AgentLineScan();
    scan.feed(c);
    return piece;
  }

  const size_t lf = c.find('\n');
  if (lf == std::string_view::npos) {
    scan.feed(c);
    if (atEnd) {
      if (!keepTail) {
        done = true;
        return piece;
      }
      if (dropped) {
        decide(from + len, piece);
      } else {
        carry += c;
        held = std::max<int64_t>(held, static_cast<int64_t>(carry.size()));
        handOut(from + len, piece);
      }
      return piece;
    }
    scanned = from + len;
    if (!dropped && static_cast<int64_t>(carry.size()) + len <= cap) {
      carry += c;
    } else {
      carry = std::string();
      dropped = true;
    }
    return piece;
  }
  scan.feed(c.substr(0, lf + 1));
  const int64_t f = from + static_cast<int64_t>(lf) + 1;
  if (dropped) {
    decide(f, piece);
  } else {
    carry += c.substr(0, lf + 1);
    held = std::max<int64_t>(held, static_cast<int64_t>(carry.size()));
    handOut(f, piece);
  }
  return piece;
}

}  // namespace tavrel::ingest
