#include "local-api/peer_identity.h"

#include <unistd.h>

#include <filesystem>

#include "platform/log.h"
#include "platform/process_info.h"
#include "platform/text.h"

namespace tavrel::localapi {
namespace {

const platform::Logger& peerLog() {
  static const platform::Logger log("localapi.peer");
  return log;
}

std::string lastComponent(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  return lastComponent(path.substr(0, slash));
}

const std::set<std::string>& genericScriptNames() {
  static const std::set<std::string> names = {"cli.js",    "index.js", "main.js",     "cli.mjs",
                                              "index.mjs", "main.py",  "__main__.py", "cli.py"};
  return names;
}

constexpr int kMaxCandidates = 24;

}  // namespace

const std::optional<CodeSignature>& CodeSignature::own() {
  // No code-signing service on this platform: the app's own signature is unknown.
  static const std::optional<CodeSignature> signature;
  return signature;
}

std::optional<CodeSignature> CodeSignature::read(int32_t) { return std::nullopt; }

std::optional<std::string> PeerInfo::executableName() const {
  if (!executablePath) return std::nullopt;
  const std::string& path = *executablePath;
  // Split at the first blank, dropping empty pieces.
  size_t blank = path.find(' ');
  if (blank != std::string::npos) {
    std::string first = path.substr(0, blank);
    std::string second = path.substr(blank + 1);
    if (!first.empty() && !second.empty() &&
        PeerIdentity::interpreters().count(lastComponent(first)) && second[0] == '/') {
      std::string name = lastComponent(second);
      if (genericScriptNames().count(platform::lowercased(name))) return folderName(second);
      return name;
    }
  }
  return lastComponent(path);
}

namespace PeerTrust {

HelperVerdict helperVerdict(const std::optional<CodeSignature>& helper,
                            const std::optional<CodeSignature>& own) {
  using K = HelperVerdict::Kind;
  if (!own || !own->teamID || own->teamID->empty()) {
    return {K::warning,
            "this build has no Team ID (ad hoc or development signing); the helper is taken on "
            "its path alone"};
  }
  if (!helper)
    return {K::warning, "the helper's signature could not be read; taken on its path alone"};
  if (helper->teamID && !helper->teamID->empty()) {
    if (*helper->teamID == *own->teamID) {
      if (helper->valid) return {K::bundled, ""};
      return {K::warning, "the helper's signature does not validate; taken on its path alone"};
    }
    return {K::foreign,
            "the helper is signed by team " + *helper->teamID + ", not " + *own->teamID};
  }
  if (helper->adHoc) {
    return {K::warning,
            "the helper is ad-hoc signed (a dev build on this Mac); taken on its path alone"};
  }
  return {K::warning, "the helper is unsigned; taken on its path alone"};
}

}  // namespace PeerTrust

namespace ProcessTree {

std::optional<int32_t> parent(int32_t pid) { return platform::parentProcess(pid); }

std::optional<std::vector<std::string>> arguments(int32_t pid) {
  return platform::processArguments(pid);
}

std::optional<std::string> scriptPath(int32_t pid) {
  std::optional<std::vector<std::string>> args = arguments(pid);
  if (!args) return std::nullopt;
  for (size_t i = 1; i < args->size(); ++i) {
    const std::string& a = (*args)[i];
    if (a.empty() || a[0] == '-') continue;
    // Only the first candidate is tested, as it stands (not resolved against the client's
    // working folder).
    std::error_code ec;
    auto status = std::filesystem::status(a, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      return a;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ProcessTree

namespace PeerIdentity {

const std::set<std::string>& shells() {
  static const std::set<std::string> names = {"sh",    "bash",       "zsh",     "fish",  "dash",
                                              "ksh",   "tcsh",       "csh",     "env",   "login",
                                              "nohup", "caffeinate", "timeout", "xargs", "script"};
  return names;
}

const std::set<std::string>& interpreters() {
  static const std::set<std::string> names = {"node",    "bun",  "deno", "python",
                                              "python3", "ruby", "perl"};
  return names;
}

std::optional<std::string> bundleID(int32_t pid, const std::optional<std::string>& path) {
  if (!path || path->find(".app/Contents/") == std::string::npos) return std::nullopt;
  return platform::runningApplicationBundleID(pid);
}

std::optional<Client> client(int32_t helperPID) {
  std::optional<int32_t> candidate = ProcessTree::parent(helperPID);
  for (int examined = 0; candidate && examined < kMaxCandidates; ++examined) {
    if (*candidate < 2) return std::nullopt;
    std::optional<std::string> path = platform::executablePath(*candidate);
    if (!path) return std::nullopt;
    std::string name = lastComponent(*path);
    if (shells().count(name)) {
      candidate = ProcessTree::parent(*candidate);
      continue;
    }
    Client found{*candidate, *path, *path};
    if (interpreters().count(name)) {
      if (std::optional<std::string> script = ProcessTree::scriptPath(*candidate)) {
        found.identity = *path + " " + *script;
      }
    }
    return found;
  }
  return std::nullopt;
}

std::optional<PeerInfo> read(int fd) {
  std::optional<platform::PeerCredentials> credentials = platform::peerCredentials(fd);
  if (!credentials) return std::nullopt;
  PeerInfo info;
  info.pid = credentials->pid;
  info.uid = credentials->uid;
  std::optional<std::string> path = platform::executablePath(info.pid);
  std::optional<std::string> bundle = bundleID(info.pid, path);
  if (!path || lastComponent(*path) != "tavrel-mcp") {
    info.executablePath = path;
    info.bundleID = bundle;
    return info;
  }

  // The peer is the MCP helper.
  std::optional<CodeSignature> signature = CodeSignature::read(info.pid);
  PeerTrust::HelperVerdict verdict = PeerTrust::helperVerdict(signature, CodeSignature::own());
  info.helperPath = path;
  info.helperSignature = signature;
  info.bundleID = bundle;
  if (verdict.kind == PeerTrust::HelperVerdict::Kind::foreign) {
    peerLog().info("helper pid " + std::to_string(info.pid) + ": " + verdict.message +
                   " \u2014 identity stays the peer's own path");
    info.executablePath = path;
    info.signatureNote = verdict.message;
    return info;
  }
  if (verdict.kind == PeerTrust::HelperVerdict::Kind::warning) {
    peerLog().info("helper pid " + std::to_string(info.pid) + ": " + verdict.message);
    info.signatureNote = verdict.message;
  }
  if (std::optional<Client> found = client(info.pid)) {
    info.executablePath = found->identity;
    info.bundleID = found->executablePath.find(".app/Contents/") != std::string::npos
                        ? platform::runningApplicationBundleID(found->pid)
                        : std::nullopt;
    info.clientPID = found->pid;
    info.clientSignature = CodeSignature::read(found->pid);
  } else {
    info.executablePath = path;
  }
  return info;
}

}  // namespace PeerIdentity

}  // namespace tavrel::localapi
