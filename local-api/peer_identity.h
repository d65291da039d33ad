// Who is on the other end of the app's socket.
//
// `PeerIdentity::read(fd)` reads the peer's process id and user id from the socket and its
// executable path from the system. When the peer is this system's MCP helper, a program
// named "tavrel-mcp" that an AI agent starts as a child, the client that matters is the
// agent behind it: the helper's code signature is weighed against the app's own
// (`PeerTrust::helperVerdict`), and unless it is signed by another team the process tree is
// walked up past shells to the agent, seeing through script interpreters to the script they
// run. The result labels the client for consent, decides its tool caller and is part of
// every trace.
//
// This platform has no code signatures: `CodeSignature::own()` and `CodeSignature::read`
// give none, so every helper is taken on its path alone with the note "this build has no
// Team ID (ad hoc or development signing); the helper is taken on its path alone".
//
// Nothing here fails loudly: a failed system call makes the value it would give absent.
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::localapi {

// A code signature.
struct CodeSignature {
  std::optional<std::string> teamID;
  std::optional<std::string> identifier;
  bool adHoc = false;
  // The running code passes the system's validity check.
  bool valid = false;

  // This process's signature, read once per process.
  static const std::optional<CodeSignature>& own();
  // The signature of a running process.
  static std::optional<CodeSignature> read(int32_t pid);

  bool operator==(const CodeSignature&) const = default;
};

struct PeerInfo {
  // The connected process (for the MCP helper: the helper itself).
  int32_t pid = 0;
  uint32_t uid = 0;
  // The client's identity: the peer's executable path; for the MCP helper with a client
  // found behind it, that client's identity text (its path, or for a script interpreter the
  // interpreter's path, one blank and the script's path).
  std::optional<std::string> executablePath;
  std::optional<std::string> bundleID;
  // The helper's executable path when the peer is the MCP helper.
  std::optional<std::string> helperPath;
  // The client found behind the helper.
  std::optional<int32_t> clientPID;
  std::optional<CodeSignature> helperSignature;
  std::optional<CodeSignature> clientSignature;
  // Why the helper's signature did not fully vouch for it.
  std::optional<std::string> signatureNote;

  bool isMCPHelper() const { return helperPath.has_value(); }
  // The client's short name: for "<interpreter> /<script>" the script's file name (or its
  // folder's name when the script's name is generic, such as "cli.js"); otherwise the last
  // path component of the whole identity text. None without an executable path.
  std::optional<std::string> executableName() const;

  bool operator==(const PeerInfo&) const = default;
};

namespace PeerTrust {

struct HelperVerdict {
  enum class Kind { warning, foreign, bundled };
  Kind kind;
  std::string message;  // warning and foreign

  bool operator==(const HelperVerdict&) const = default;
};

// The first match wins: the app has no team → warning "this build has no Team ID …"; the
// helper's signature unreadable → warning; same team → bundled when valid, else a warning;
// another team → foreign "the helper is signed by team X, not Y"; no team → a warning for
// an ad-hoc or an unsigned helper.
HelperVerdict helperVerdict(const std::optional<CodeSignature>& helper,
                            const std::optional<CodeSignature>& own);

}  // namespace PeerTrust

namespace ProcessTree {
std::optional<int32_t> parent(int32_t pid);
std::optional<std::vector<std::string>> arguments(int32_t pid);
// The first argument after the program's own that is not empty and does not start with "-",
// when it names an existing file that is not a directory.
std::optional<std::string> scriptPath(int32_t pid);
}  // namespace ProcessTree

namespace PeerIdentity {

// The client found behind the helper.
struct Client {
  int32_t pid = 0;
  std::string executablePath;
  // The path, or the interpreter's path, one blank and the script's path.
  std::string identity;

  bool operator==(const Client&) const = default;
};

// Names skipped when walking up from the helper: sh, bash, zsh, fish, dash, ksh, tcsh, csh,
// env, login, nohup, caffeinate, timeout, xargs, script.
const std::set<std::string>& shells();
// node, bun, deno, python, python3, ruby, perl.
const std::set<std::string>& interpreters();

// Absent when the peer's credentials cannot be read.
std::optional<PeerInfo> read(int fd);
// Walks up at most 24 processes from the helper's parent, skipping shells.
std::optional<Client> client(int32_t helperPID);
// The bundle identifier of a process whose path lies inside an application bundle.
std::optional<std::string> bundleID(int32_t pid, const std::optional<std::string>& path);

}  // namespace PeerIdentity

}  // namespace tavrel::localapi
