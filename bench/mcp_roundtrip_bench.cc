// The cost of going through tavrel-mcp: a tools/call round trip through the program (agent →
// standard input → bridge → socket → app host → back to standard output) against the same
// call straight on the app's socket with the local API client (one connection per call,
// as tavrel-mcp makes it). 2,000 sequential calls a run, five runs of each, alternating.
// The tool returns a real document's text (the GPL's 35 KB, as a long screen would).
//
//   bench-mcp-roundtrip [calls] [runs] [text file]
//
// Prints each run's median and p99 in microseconds, then the medians of both and the
// overhead. Beside the wall times it gives the processor time per call of tavrel-mcp and of
// the straight client, which a loaded machine stretches far less than it stretches waits. It starts
// the built tests/tavrel-test-app-host and mcp/tavrel-mcp of its build tree.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "local-api/local_api_client.h"
#include "platform/allocator.h"
#include "platform/files.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string pending;

  static Child start(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c.in = in[1];
    c.out = out[0];
    return c;
  }
  void write(const std::string& s) {
    if (tavrel::platform::writeAll(in, s) != 0) throw std::runtime_error("write");
  }
  std::string readLine() {
    for (;;) {
      size_t lf = pending.find('\n');
      if (lf != std::string::npos) {
        std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        return line;
      }
      char buf[65536];
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("the child ended");
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  void stop() {
    close(in);
    int status;
    waitpid(pid, &status, 0);
    close(out);
  }
};

struct Stats {
  double median;
  double p99;
};

Stats stats(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Processor time (user and system) a process has used so far, in microseconds.
double processMicros(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[4096];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  unsigned long long utime = 0, stime = 0;
  // After the name: state and fields 4-13, then utime (14) and stime (15).
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) !=
      2)
    return 0;
  return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor time of the calling thread, in microseconds.
double threadMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double micros(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // The same allocator setting as tavrel-mcp, so the straight client is the floor.
  tavrel::platform::retainFreedMemoryForReuse();
  int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string textFile = argc > 3 ? argv[3] : "/usr/share/common-licenses/GPL-3";
  fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
  std::string folder = fs::temp_directory_path() / ("mcp-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::string socket = folder + "/tavrel.sock";

  Child host = Child::start({(build / "tests/tavrel-test-app-host").string(), "--socket", socket,
                             "--activity-file", textFile});
  while (host.readLine() != "ready") {
  }
  // Quiet the host's per-request lines: they would only fill its pipe.
  std::thread drain([&host] {
    try {
      for (;;) host.readLine();
    } catch (...) {
    }
  });

  Child mcp = Child::start({(build / "mcp/tavrel-mcp").string(), "--socket", socket});
  mcp.write(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n");
  mcp.readLine();
  tavrel::localapi::LocalAPIClient client({socket, 8'000'000, 300, 64});

  std::printf("tools/call get_recent_activity (%zu-byte text), %d calls a run, %d runs, %u cores\n",
              static_cast<size_t>(fs::file_size(textFile)), calls, runs,
              std::thread::hardware_concurrency());
  std::vector<double> mcpMedians, directMedians, mcpP99, directP99, mcpCPU, directCPU;
  for (int run = 0; run < runs; ++run) {
    std::vector<double> viaMCP, direct;
    double mcpBefore = processMicros(mcp.pid);
    for (int i = 0; i < calls; ++i) {
      std::string request =
          R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 1) +
          R"(,"method":"tools/call","params":{"name":"get_recent_activity","arguments":{}}})"
          "\n";
      auto start = Clock::now();
      mcp.write(request);
      std::string reply = mcp.readLine();
      viaMCP.push_back(micros(Clock::now() - start));
      if (reply.find("\"isError\":false") == std::string::npos) {
        std::fprintf(stderr, "unexpected reply: %.200s\n", reply.c_str());
        return 1;
      }
    }
    mcpCPU.push_back((processMicros(mcp.pid) - mcpBefore) / calls);
    double directBefore = threadMicros();
    for (int i = 0; i < calls; ++i) {
      auto start = Clock::now();
      tavrel::tools::ToolResult r =
          client.callTool("get_recent_activity", tavrel::tools::object(), false);
      direct.push_back(micros(Clock::now() - start));
      if (!r.isSuccess()) return 1;
    }
    directCPU.push_back((threadMicros() - directBefore) / calls);
    Stats m = stats(viaMCP), d = stats(direct);
    mcpMedians.push_back(m.median);
    mcpP99.push_back(m.p99);
    directMedians.push_back(d.median);
    directP99.push_back(d.p99);
    std::printf(
        "run %d: through tavrel-mcp median %.0f us p99 %.0f us; straight on the socket median %.0f "
        "us p99 %.0f us; processor time per call: tavrel-mcp %.0f us, straight client %.0f us\n",
        run + 1, m.median, m.p99, d.median, d.p99, mcpCPU.back(), directCPU.back());
  }
  Stats m = stats(mcpMedians), d = stats(directMedians);
  Stats mp = stats(mcpP99), dp = stats(directP99);
  std::printf(
      "median of runs: through tavrel-mcp %.0f us (p99 %.0f us), straight %.0f us (p99 %.0f us), "
      "overhead %.0f us (%.2fx)\n",
      m.median, mp.median, d.median, dp.median, m.median - d.median, m.median / d.median);
  std::printf(
      "processor time per call (median of runs): tavrel-mcp %.0f us, straight client %.0f us\n",
      stats(mcpCPU).median, stats(directCPU).median);
  mcp.stop();
  host.stop();
  drain.join();
  fs::remove_all(folder);
  return 0;
}
