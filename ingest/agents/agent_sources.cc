#include "ingest/agents/agent_sources.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "engine-core/py_json.h"
#include "ingest/agents/agent_reader.h"
#include "platform/text.h"

namespace tavrel::ingest {

std::string agentStandardPath(std::string_view path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string agentCanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return AgentFiles::trimmed(resolved);
  return AgentFiles::trimmed(agentStandardPath(path));
}

AgentSessionSources AgentSessionSources::under(std::string_view home) {
  std::string h(home);
  if (h.size() > 1 && h.back() == '/') h.pop_back();
  return AgentSessionSources(h + "/.claude/projects", h + "/.codex/sessions",
                             h + "/.codex/external_agent_session_imports.json",
                             h + "/.kiro/crew/sessions");
}

AgentSessionSources AgentSessionSources::adding(const std::vector<std::string>& folders) const {
  AgentSessionSources out = *this;
  for (const std::string& folder : folders) {
    std::string t = AgentFiles::trimmed(folder);
    out.moreClaudeProjects.push_back(t == "/" ? "/projects" : t + "/projects");
  }
  return out;
}

namespace {

std::vector<std::string> firstByCanonicalForm(const std::vector<std::string>& paths) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    if (seen.insert(agentCanonicalPath(p)).second) out.push_back(p);
  }
  return out;
}

// The registry's bytes when it is a regular file of at most maxBytes; opened without
// blocking, so a FIFO in its place is refused instead of waited on.
std::optional<std::string> registryBytes(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= AgentSourceRegistry::maxBytes;
  ::close(fd);
  if (!ok) return std::nullopt;
  // Read one byte past the limit so a file that grew in between is still refused.
  auto bytes = AgentFiles::read(file, 0, AgentSourceRegistry::maxBytes + 1);
  if (!bytes || static_cast<int64_t>(bytes->size()) > AgentSourceRegistry::maxBytes) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::vector<std::string> AgentSessionSources::claudeRoots() const {
  if (moreClaudeProjects.empty()) return {claudeProjects};
  std::vector<std::string> all = {claudeProjects};
  all.insert(all.end(), moreClaudeProjects.begin(), moreClaudeProjects.end());
  return firstByCanonicalForm(all);
}

std::vector<std::string> AgentSessionSources::claudeFiles(
    const std::vector<std::vector<std::string>>& lists) {
  if (lists.size() == 1) return lists[0];
  std::vector<std::string> joined;
  for (const auto& list : lists) joined.insert(joined.end(), list.begin(), list.end());
  return firstByCanonicalForm(joined);
}

std::optional<std::string> AgentSourceRegistry::absolute(std::string_view entry,
                                                         std::string_view home) {
  std::string s = platform::trimmed(entry, platform::TrimSet::whitespacesAndNewlines);
  if (s == "~") {
    s = std::string(home);
  } else if (s.rfind("~/", 0) == 0) {
    std::string rest = s.substr(2);
    s = home == "/" ? "/" + rest : std::string(home) + "/" + rest;
  }
  if (s.empty() || s[0] != '/') return std::nullopt;
  return AgentFiles::trimmed(agentStandardPath(s));
}

std::vector<std::string> AgentSourceRegistry::claudeConfigDirectories(const std::string& file,
                                                                      std::string_view home) {
  auto bytes = registryBytes(file);
  if (!bytes) return {};
  engine::PyJSON top;
  try {
    top = engine::PyJSON::parse(*bytes);
  } catch (const std::exception&) {
    return {};
  }
  const engine::PyJSONObject* object = top.objectValue();
  const engine::PyJSON* dirs = object ? object->find("claude_config_dirs") : nullptr;
  const engine::PyJSON::Array* list = dirs ? dirs->arrayValue() : nullptr;
  if (!list) return {};
  std::string h = AgentFiles::trimmed(home);
  std::set<std::string> seen = {agentCanonicalPath(h == "/" ? "/.claude" : h + "/.claude")};
  std::vector<std::string> out;
  for (size_t i = 0; i < list->size() && i < maxEntries; ++i) {
    const std::string* text = (*list)[i].stringValue();
    if (!text) continue;
    auto a = absolute(*text, h);
    if (!a) continue;
    struct stat st;
    if (::stat(a->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!seen.insert(agentCanonicalPath(*a)).second) continue;
    out.push_back(*a);
  }
  return out;
}

}  // namespace tavrel::ingest
