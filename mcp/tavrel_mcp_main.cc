// The entry of `tavrel-mcp` (see mcp/tavrel_mcp.h).
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "mcp/tavrel_mcp.h"
#include "platform/allocator.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  tavrel::platform::retainFreedMemoryForReuse();
  int status = 2;
  try {
    status = tavrel::mcp::TavrelMCP::main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::string line = std::string("tavrel-mcp: ") + e.what() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    status = 1;
  }
  // The timers may still wait on the app: end the process without waiting for them.
  std::fflush(nullptr);
  std::_Exit(status);
}
