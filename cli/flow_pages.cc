// The flow's pages and files: `flow trace` (the app's Markdown page of a session with the
// app's own flow log), `flow day` (the app's HTML page of one day) and `flow feedback` (the
// last entries of the developer check's feedback file).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>

#include "cli/arguments.h"
#include "cli/flow_command.h"
#include "cli/time_values.h"
#include "platform/app_identity.h"
#include "platform/files.h"
#include "platform/text.h"

extern char** environ;

namespace tavrel::cli {
namespace {

// A leading "~" (alone or before "/") becomes the home folder.
std::string expandedHome(const std::string& path) {
  if (path == "~" || path.rfind("~/", 0) == 0) return platform::homeDirectory() + path.substr(1);
  return path;
}

// A whole number within [low, high], or none.
std::optional<int64_t> boundedNumber(const std::string& text, int64_t low, int64_t high) {
  std::optional<int64_t> n = parseWholeNumber(text);
  if (!n || *n < low || *n > high) return std::nullopt;
  return n;
}

// Writes a page for the user, replacing any file there.
void writePage(const std::string& path, const std::string& page) {
  try {
    platform::writeFileAtomically(path, page);
  } catch (const platform::FileError& e) {
    throw CLIError::failure("Could not write " + path + ": " + e.reason());
  }
}

// The default page path: the traces folder (made when missing; a failure shows when the
// page is written) and the file name.
std::string inTracesFolder(const std::string& name) {
  std::string folder = FlowCLI::tracesFolder();
  std::string made;
  for (size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || (folder[i] == '/' && i > 0)) {
      made = folder.substr(0, i);
      ::mkdir(made.c_str(), 0755);
    }
  }
  return folder + "/" + name;
}

// Starts `program` with `arguments`, its standard input and error on the null device and its
// standard output on `outputFD` (or the null device when -1). The child's pid, or the errno
// of the failed start.
std::pair<pid_t, int> startChild(const std::vector<std::string>& command, int outputFD,
                                 bool searchPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFD >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFD, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int error = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return {pid, error};
}

}  // namespace

namespace FlowTraceLog {

std::string stamp(int64_t ms) { return TimeFormat::local(ms, "yyyyMMdd-HHmm"); }

std::string keep(std::string_view bytes) {
  std::string output = platform::repairedUTF8(bytes);
  std::string kept;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("Timestamp", 0) == 0 || line.rfind("Filtering", 0) == 0 ||
        line.find(" focus ?\u2192") != std::string::npos ||
        line.find(" focus away\u2192away") != std::string::npos) {
      continue;
    }
    if (size_t flow = line.find(":flow] "); flow != std::string::npos) {
      std::string time;
      size_t blank = line.find(' ');
      if (blank != std::string::npos) {
        size_t from = line.find_first_not_of(' ', blank);
        if (from != std::string::npos) {
          size_t to = line.find(' ', from);
          std::string_view field = std::string_view(line).substr(
              from, (to == std::string::npos ? line.size() : to) - from);
          time = std::string(platform::graphemePrefix(field, 8));
        }
      }
      line = time + " " + line.substr(flow + 7);
    }
    if (!kept.empty()) kept += "\n";
    kept += "    " + line;
  }
  return kept.empty() ? "_nothing logged in this window_" : kept;
}

std::string read(int64_t minutes) {
  if (minutes < 1) minutes = 1;
  std::string bundle = platform::kAppBundleIdentifier;
  std::vector<std::string> command = {
      "/usr/bin/log",
      "show",
      "--last",
      std::to_string(minutes) + "m",
      "--style",
      "compact",
      "--predicate",
      "subsystem == \"" + bundle + "\" AND category == \"flow\" AND process == \"Tavrel\""};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return "_log show could not run: " + std::string(std::strerror(errno)) + "_";
  }
  auto [pid, error] = startChild(command, fds[1], false);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    return "_log show could not run: " + std::string(std::strerror(error)) + "_";
  }
  std::string output;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return keep(output);
}

}  // namespace FlowTraceLog

namespace FlowCLI {

std::string tracesFolder() { return expandedHome("~/Desktop/here/traces"); }

FlowAnswer trace(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  std::optional<std::string> out = args.option("out");
  std::optional<std::string> minutesText = args.option("minutes");
  std::optional<std::string> sessionText = args.option("session-id");
  bool noLog = args.flag("no-log");
  if (!args.rest().empty()) {
    throw CLIError::usage("flow trace takes --out, --minutes, --session-id and --no-log only.");
  }
  json::Object arguments;
  int64_t minutes = 15;
  if (minutesText) {
    std::optional<int64_t> n = boundedNumber(*minutesText, 1, 240);
    if (!n) throw CLIError::usage("--minutes takes 1\u2026240, not \"" + *minutesText + "\".");
    minutes = *n;
    arguments.emplace_back("minutes", *n);
  }
  if (sessionText) {
    std::optional<int64_t> id = boundedNumber(*sessionText, 1, INT64_MAX);
    if (!id) {
      throw CLIError::usage("--session-id takes a positive number, not \"" + *sessionText + "\".");
    }
    arguments.emplace_back("session_id", *id);
  }
  auto reply = ask("flow_trace", arguments, std::nullopt, env);
  const JSONObject& r = reply.first;
  std::optional<JSONObject> session = r.object("session");
  std::optional<std::string> markdown = r.string("markdown");
  if (!session || !markdown) return {"No flow session is running.", reply.second};
  std::string page = *markdown;
  if (!noLog) {
    page += "\n## App log (`flow`), last " + std::to_string(minutes) +
            " min, without the focus ticks\n\n" + FlowTraceLog::read(minutes) + "\n";
  }
  if (out == "-") return {page, reply.second};
  std::string path =
      out ? expandedHome(*out) : inTracesFolder("flow-" + FlowTraceLog::stamp(env.now) + ".md");
  writePage(path, page);
  return {"Flow trace of session " + std::to_string(session->integer("session_id").value_or(0)) +
              " (" + counted(r.integer("lanes").value_or(0), "lane", "lanes") + ") \u2192 " + path,
          reply.second};
}

FlowAnswer day(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  std::optional<std::string> out = args.option("out");
  std::optional<std::string> date = args.option("date");
  bool open = args.flag("open");
  if (!args.rest().empty()) throw CLIError::usage("flow day takes --out, --date and --open only.");
  json::Object arguments;
  if (date) {
    bool shaped = date->size() == 10;
    if (shaped) {
      size_t first = date->find('-');
      size_t second = first == std::string::npos ? first : date->find('-', first + 1);
      shaped = first != std::string::npos && second != std::string::npos && first > 0 &&
               second > first + 1 && second + 1 < date->size() &&
               date->find('-', second + 1) == std::string::npos;
    }
    if (!shaped) throw CLIError::usage("--date takes YYYY-MM-DD, not \"" + *date + "\".");
    arguments.emplace_back("date", *date);
  }
  auto reply = ask("flow_day", arguments, 30.0, env);
  const JSONObject& r = reply.first;
  std::optional<std::string> html = r.string("html");
  std::optional<std::string> dayText = r.string("day");
  if (!html || !dayText) throw CLIError::failure("flow_day answered without a page.");
  if (out == "-") return {*html, reply.second};
  std::string path = out ? expandedHome(*out) : inTracesFolder("flow-day-" + *dayText + ".html");
  writePage(path, *html);
  if (open) {
    // The opener runs on its own; a failure to start it is not the command's.
    auto [pid, error] = startChild({"xdg-open", path}, -1, true);
    (void)pid;
    (void)error;
  }
  return {"Flow day " + *dayText + " (" + counted(r.integer("lanes").value_or(0), "lane", "lanes") +
              ", " + std::to_string(r.integer("waiting").value_or(0)) + " waiting) \u2192 " + path,
          reply.second};
}

FlowAnswer feedback(const std::vector<std::string>& words, const Environment&) {
  ArgumentList args(words);
  std::optional<std::string> limitText = args.option("limit");
  if (!args.rest().empty()) throw CLIError::usage("flow feedback takes --limit only.");
  int64_t limit = 50;
  if (limitText) {
    std::optional<int64_t> n = boundedNumber(*limitText, 1, 5000);
    if (!n) throw CLIError::usage("--limit takes 1\u20265000, not \"" + *limitText + "\".");
    limit = *n;
  }
  std::string path = platform::joinPath(
      platform::joinPath(platform::supportDirectory(), "diagnostics"), "flow-feedback.jsonl");
  std::ifstream in(path, std::ios::binary);
  std::deque<JSONObject> last;
  int64_t count = 0;
  std::string line;
  while (in && std::getline(in, line)) {
    if (line.empty()) continue;
    std::optional<JSONObject> entry = JSONObject::parse(line);
    if (!entry) continue;
    ++count;
    last.push_back(std::move(*entry));
    if (static_cast<int64_t>(last.size()) > limit) last.pop_front();
  }
  json::Array lines;
  std::string text;
  for (const JSONObject& entry : last) {
    lines.emplace_back(entry.members());
    std::optional<double> at = entry.number("at");
    int64_t ms =
        at && std::isfinite(*at) && std::fabs(*at) < 9.2e18 ? static_cast<int64_t>(*at) : 0;
    if (!text.empty()) text += "\n";
    text += FlowTraceLog::stamp(ms) + " \u00B7 " + entry.string("build").value_or("?") +
            " \u00B7 " + entry.string("flow_state_hash").value_or("?") + " \u00B7 " +
            entry.string("text").value_or("");
  }
  if (text.empty()) text = "No feedback yet (" + path + ").";
  return {text, JSONObject::text({{"count", count}, {"lines", std::move(lines)}, {"path", path}})};
}

}  // namespace FlowCLI
}  // namespace tavrel::cli
