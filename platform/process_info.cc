#include "platform/process_info.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace tavrel::platform {
namespace {

std::optional<std::string> readProcFile(int32_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<PeerCredentials> peerCredentials(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
    return std::nullopt;
  }
  if (cred.pid <= 0) return std::nullopt;
  return PeerCredentials{static_cast<int32_t>(cred.pid), static_cast<uint32_t>(cred.uid)};
}

std::optional<std::string> executablePath(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n < 1) return std::nullopt;
  return repairedUTF8(std::string_view(buffer, static_cast<size_t>(n)));
}

std::optional<int32_t> parentProcess(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> stat = readProcFile(pid, "stat");
  if (!stat) return std::nullopt;
  // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and parentheses, so the
  // fields are read after the last ")".
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const char* p = stat->c_str() + close + 1;
  while (*p == ' ') ++p;
  while (*p && *p != ' ') ++p;  // state
  char* end = nullptr;
  errno = 0;
  long parent = std::strtol(p, &end, 10);
  if (end == p || errno != 0 || parent <= 0 || parent > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(parent);
}

std::optional<std::vector<std::string>> processArguments(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> bytes = readProcFile(pid, "cmdline");
  if (!bytes || bytes->empty()) return std::nullopt;
  std::vector<std::string> out;
  size_t start = 0;
  while (start < bytes->size()) {
    size_t end = bytes->find('\0', start);
    if (end == std::string::npos) end = bytes->size();
    out.push_back(repairedUTF8(std::string_view(*bytes).substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> runningApplicationBundleID(int32_t) { return std::nullopt; }

namespace {

// The fields of a stat line after the process name, which may hold blanks and parentheses:
// field 3 (the state) is the first.
std::vector<std::string_view> statFields(const std::string& stat) {
  std::vector<std::string_view> fields;
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\n')) ++i;
    size_t start = i;
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') ++i;
    if (i > start) fields.push_back(rest.substr(start, i - start));
  }
  return fields;
}

std::optional<long long> wholeNumber(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Seconds since 1970 at which the system booted ("btime" of /proc/stat).
std::optional<long long> bootTime() {
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("btime ", 0) == 0) return wholeNumber(std::string_view(line).substr(6));
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessRecord> processRecord(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> stat = readProcFile(pid, "stat");
  if (!stat) return std::nullopt;
  std::optional<long long> own = wholeNumber(std::string_view(*stat).substr(0, stat->find(' ')));
  std::vector<std::string_view> fields = statFields(*stat);
  // Field 4 is the parent, field 22 the start in clock ticks after boot.
  if (!own || fields.size() < 20) return std::nullopt;
  std::optional<long long> parent = wholeNumber(fields[1]);
  std::optional<long long> ticks = wholeNumber(fields[19]);
  std::optional<long long> boot = bootTime();
  long perSecond = ::sysconf(_SC_CLK_TCK);
  if (!parent || !ticks || !boot || perSecond <= 0 || *ticks < 0) return std::nullopt;
  ProcessRecord record;
  record.pid = static_cast<int32_t>(*own);
  record.parent = static_cast<int32_t>(*parent);
  record.startedAt = *boot * 1000 + *ticks * 1000 / perSecond;
  return record;
}

bool isAgentExecutable(std::string_view path) {
  std::string lower = lowercased(path);
  std::string_view name = lower;
  std::string_view trimmed = lower;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (size_t slash = trimmed.rfind('/'); !trimmed.empty()) {
    name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  }
  for (const char* agent : {"claude", "codex", "gemini", "hermes", "aider"}) {
    if (name == agent) return true;
  }
  for (const char* marker :
       {"/claude/", "/claude", "claudecode", "claude-code", "/codex", "cursor.app", "/gemini",
        "hermes", "/aider", "/opencode", "/copilot"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::optional<size_t> nearestAgent(const std::vector<std::string>& ancestors) {
  for (size_t i = 0; i < ancestors.size(); ++i) {
    if (isAgentExecutable(ancestors[i])) return i;
  }
  return std::nullopt;
}

namespace ProcessAncestry {
namespace {

constexpr int kMostAncestors = 24;

// The parent of `from` when the chain has one: not below 2 (a child of the first process
// has no chain).
std::optional<int32_t> firstAncestor(int32_t from) {
  std::optional<ProcessRecord> own = processRecord(from);
  if (!own || own->parent < 2) return std::nullopt;
  return own->parent;
}

bool continues(int32_t next, int pass) { return next > 1 && pass < kMostAncestors - 1; }

}  // namespace

std::vector<Entry> entries(int32_t from) {
  std::vector<Entry> out;
  std::optional<int32_t> p = firstAncestor(from);
  for (int pass = 0; p; ++pass) {
    std::optional<ProcessRecord> record = processRecord(*p);
    if (!record || record->pid != *p) break;
    std::optional<std::string> path = executablePath(*p);
    if (!path) break;
    out.push_back({*p, std::move(*path), record->startedAt});
    if (!continues(record->parent, pass)) break;
    p = record->parent;
  }
  return out;
}

std::vector<std::string> executablePaths(int32_t from) {
  std::vector<std::string> out;
  std::optional<int32_t> p = firstAncestor(from);
  for (int pass = 0; p; ++pass) {
    std::optional<std::string> path = executablePath(*p);
    if (!path) break;
    out.push_back(std::move(*path));
    std::optional<ProcessRecord> record = processRecord(*p);
    if (!record || record->pid != *p || !continues(record->parent, pass)) break;
    p = record->parent;
  }
  return out;
}

std::optional<Entry> agent(const std::vector<Entry>& entries) {
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const Entry& entry : entries) paths.push_back(entry.path);
  std::optional<size_t> index = nearestAgent(paths);
  if (!index || *index >= entries.size()) return std::nullopt;
  return entries[*index];
}

}  // namespace ProcessAncestry

}  // namespace tavrel::platform
