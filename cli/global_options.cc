#include "cli/global_options.h"

#include "cli/cli_errors.h"
#include "platform/files.h"

namespace tavrel::cli {
namespace {

// Reads the value of a global option at `i` (exact word or "name=value"). An empty value
// names no file in either form.
bool takePathOption(const std::vector<std::string>& words, size_t& i, const std::string& name,
                    std::optional<std::string>& out, const char* message) {
  const std::string& w = words[i];
  if (w == name) {
    if (i + 1 >= words.size() || words[i + 1].empty()) throw CLIError::usage(message);
    out = words[i + 1];
    i += 2;
    return true;
  }
  std::string prefix = name + "=";
  if (w.rfind(prefix, 0) == 0) {
    std::string value = w.substr(prefix.size());
    if (value.empty()) throw CLIError::usage(message);
    out = value;
    i += 1;
    return true;
  }
  return false;
}

}  // namespace

GlobalOptions GlobalOptions::parse(const std::vector<std::string>& words) {
  GlobalOptions o;
  size_t i = 0;
  while (i < words.size()) {
    if (words[i] == "--json") {
      o.json = true;
      ++i;
      continue;
    }
    if (takePathOption(words, i, "--db", o.databasePath, "--db needs a path.")) continue;
    if (takePathOption(words, i, "--socket", o.socketPath, "--socket needs a path.")) continue;
    if (!o.command) {
      o.command = words[i];
    } else {
      o.arguments.push_back(words[i]);
    }
    ++i;
  }
  return o;
}

std::string databasePathFor(const GlobalOptions& options) {
  if (options.databasePath) return *options.databasePath;
  return platform::joinPath(platform::supportDirectory(), "tavrel.sqlite");
}

std::string socketPathFor(const GlobalOptions& options) {
  if (options.socketPath) {
    const std::string& p = *options.socketPath;
    if (!p.empty() && p.front() == '/') return p;
    return platform::canonicalPath(p);
  }
  return platform::joinPath(platform::supportDirectory(), "tavrel.sock");
}

}  // namespace tavrel::cli
