// Where the agents' session logs are: Claude Code's projects folders, Codex's sessions
// folder and import registry, and Kiro's sessions folder, under the user's home; and the
// small registry file "agent-sources.json" through which the user names further Claude Code
// configuration folders.
//
//   AgentSessionSources s = AgentSessionSources::under(home)
//       .adding(AgentSourceRegistry::claudeConfigDirectories(folder + "/agent-sources.json",
//                                                            home));
//   s.claudeRoots();   // the default projects folder first, duplicates by canonical form gone
//
// The registry file is JSON: {"claude_config_dirs": ["/Volumes/work/.claude", "~/alt"]}.
// Each entry is an absolute path, "~" or "~/..."; surrounding white space is ignored; only
// the first 16 elements are looked at; entries that are not folders, name the default
// folder or repeat an earlier one are passed over. Nothing here fails: an unreadable or
// malformed registry adds nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::ingest {

struct AgentSessionSources {
  std::string claudeProjects;
  std::string codexSessions;
  std::string codexImports;
  // None: Kiro logs are not imported.
  std::optional<std::string> kiroSessions;
  std::vector<std::string> moreClaudeProjects;

  AgentSessionSources() = default;
  AgentSessionSources(std::string claudeProjects, std::string codexSessions,
                      std::string codexImports, std::optional<std::string> kiroSessions)
      : claudeProjects(std::move(claudeProjects)),
        codexSessions(std::move(codexSessions)),
        codexImports(std::move(codexImports)),
        kiroSessions(std::move(kiroSessions)) {}

  // The standard locations under a home folder (one trailing "/" of the home dropped).
  static AgentSessionSources under(std::string_view home);
  // A copy with the "projects" folders of these configuration folders appended.
  AgentSessionSources adding(const std::vector<std::string>& configFolders) const;
  // The Claude Code roots to walk: `claudeProjects` as stored when there are no others,
  // else all of them in order, each kept only the first time its canonical form is met.
  std::vector<std::string> claudeRoots() const;
  // The log paths of several roots' walks: one list as it is, else the lists joined in
  // order with each path kept only the first time its canonical form is met.
  static std::vector<std::string> claudeFiles(const std::vector<std::vector<std::string>>& lists);

  friend bool operator==(const AgentSessionSources&, const AgentSessionSources&) = default;
};

namespace AgentSourceRegistry {
inline constexpr std::string_view fileName = "agent-sources.json";
inline constexpr size_t maxEntries = 16;
// Registry files larger than this are not read.
inline constexpr int64_t maxBytes = 1 << 20;

// The accepted configuration folders of the registry at `file`, absolute and standardised,
// in the registry's order.
std::vector<std::string> claudeConfigDirectories(const std::string& file, std::string_view home);
// One entry made absolute against the home (already trimmed), "." and ".." removed, links
// kept; nothing for a relative entry or "~user".
std::optional<std::string> absolute(std::string_view entry, std::string_view home);
}  // namespace AgentSourceRegistry

// The form of a path used to tell duplicates apart: links resolved when it exists, else
// "." and ".." removed as written; without trailing "/".
std::string agentCanonicalPath(const std::string& path);
// "." and ".." removed and repeated "/" collapsed, as written (links kept).
std::string agentStandardPath(std::string_view path);

}  // namespace tavrel::ingest
