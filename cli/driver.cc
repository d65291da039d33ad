#include "cli/driver.h"

#include <algorithm>
#include <array>
#include <exception>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/usage.h"
#include "platform/files.h"

namespace tavrel::cli {
namespace {

const std::array<const char*, 11> kDatabaseCommands = {
    "dump-recent", "search", "show",   "sessions", "stats", "pause",
    "resume",      "memory", "remask", "time",     "work"};

bool isDatabaseCommand(const std::string& word) {
  return std::find(kDatabaseCommands.begin(), kDatabaseCommands.end(), word) !=
         kDatabaseCommands.end();
}

bool hasWord(const std::vector<std::string>& words, const char* word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

namespace Tavrel {

bool writes(const std::string& command, const std::vector<std::string>& arguments) {
  if (command == "pause" || command == "resume" || command == "remask") return true;
  bool apply = hasWord(arguments, "--apply");
  if (command == "work") {
    if (arguments.empty()) return true;
    const std::string& verb = arguments.front();
    if (verb == "list" || verb == "today" || verb == "score") return false;
    if (verb == "archive" || verb == "rhythm" || verb == "plan") return apply;
    return true;
  }
  if (command == "memory") {
    if (arguments.empty()) return false;
    const std::string& verb = arguments.front();
    if (verb == "review" || verb == "plan") return apply;
    if (verb == "label" || verb == "replay") return true;
    if (verb == "rebuild") return !hasWord(arguments, "--dry-run");
    return false;
  }
  return false;
}

int report(const CLIError& error, bool json) {
  if (json) {
    Out::jsonError(error.description());
  } else if (error.kind() == CLIError::Kind::usage) {
    Out::error(error.description());
    Out::error("");
    Out::error(usageText());
  } else {
    Out::error(error.description());
  }
  return error.exitCode();
}

int run(const std::vector<std::string>& words) {
  // 1. The error format is fixed first, so that a failure to read the options is reported
  //    in the requested form too.
  const bool jsonErrors = hasWord(words, "--json");
  try {
    GlobalOptions options = GlobalOptions::parse(words);
    if (!options.command || *options.command == "help" || *options.command == "-h" ||
        *options.command == "--help") {
      Out::text(usageText());
      return 0;
    }
    const std::string& command = *options.command;
    if (isDatabaseCommand(command)) {
      runDatabaseCommand(options);
      return 0;
    }
    if (command == "decide" || command == "intent") {
      runLaterAppCommand(options);
      return 0;
    }
    if (command == "bench-pack" || command == "bench-write") {
      return runBenchmarkCommand(options);
    }
    if (command == "zuzud-replay" || command == "agent" || command == "island" ||
        command == "notify" || command == "flow") {
      return runAppCommand(options);
    }
    throw CLIError::usage("Unknown command \"" + command + "\".");
  } catch (const CLIError& e) {
    return report(e, jsonErrors);
  } catch (const std::exception& e) {
    std::string message;
    if (const auto* err = dynamic_cast<const Error*>(&e)) {
      message = err->description();
    } else {
      message = e.what();
    }
    if (jsonErrors) {
      Out::jsonError(message);
    } else {
      Out::error(message);
    }
    return 1;
  } catch (...) {
    if (jsonErrors) {
      Out::jsonError("unknown error");
    } else {
      Out::error("unknown error");
    }
    return 1;
  }
}

}  // namespace Tavrel
}  // namespace tavrel::cli
