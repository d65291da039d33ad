// Running the built programs as a user would: a real process with arguments, environment
// and standard input, its output and exit code collected.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::e2e {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  // The program ran past `RunOptions::timeoutSeconds` and was killed.
  bool timedOut = false;
};

struct RunOptions {
  // Variables set (or, with no value, removed) on top of this process's environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string input;
  // Runs the program under libfaketime with this fixed wall-clock time ("@2026-12-01 10:00:00").
  std::optional<std::string> fakeTime;
  std::optional<std::string> workingDirectory;
  // Kills the program (SIGKILL) once it has run this long; 0 waits for ever.
  double timeoutSeconds = 0;
  // Runs the program as this user (and that user's group, no other groups) through
  // setpriv; the caller must be root and the program must be reachable by that user.
  std::optional<std::string> asUser;
};

// Runs `program` with `args` and waits for it.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// The path of a program built in this build tree ("cli/tavrel", "tests/tavrel-test-...").
std::string built(const std::string& relative);

// A fresh empty folder under the temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whether this process runs as root (tests that act as a second user need it).
bool runningAsRoot();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);

}  // namespace tavrel::e2e
