// The database commands: open the app database for the command (read-write or query-only),
// choose the memory view, and dispatch on the command word and its verb.
#include <memory>

#include "cli/commands.h"
#include "cli/driver.h"
#include "cli/memory_view.h"
#include "cli/snapshot_commands.h"
#include "platform/app_identity.h"
#include "platform/files.h"

namespace tavrel::cli {
namespace {

const char* const kMemoryVerbs =
    "memory takes one verb: labels, facts, review, report, hour, plan, doctor, label, replay or "
    "rebuild.";
const char* const kWorkVerbs =
    "work takes one verb: list, today, add, start, done, later, drop, edit, archive, score, "
    "rhythm, plan or labels.";

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

void dispatch(const std::string& command, store::TavrelStore& store, CLIMemory& memory,
              const std::vector<std::string>& arguments, bool json) {
  if (command == "dump-recent") return runDumpRecent(memory, arguments, json);
  if (command == "search") return runSearch(memory, arguments, json);
  if (command == "show") return runShow(memory, arguments, json);
  if (command == "sessions") return runSessions(memory, arguments, json);
  if (command == "stats") return runStats(store, arguments, json);
  if (command == "pause") return runPause(store, arguments, json);
  if (command == "resume") return runResume(store, arguments, json);
  if (command == "memory") {
    if (arguments.empty()) throw CLIError::usage(kMemoryVerbs);
    const std::string& verb = arguments.front();
    if (!isOneOf(verb, {"labels", "facts", "review", "report", "hour", "plan", "doctor", "label",
                        "replay", "rebuild"})) {
      throw CLIError::usage(kMemoryVerbs);
    }
    notAvailable("tavrel memory " + verb);
  }
  if (command == "work") {
    if (arguments.empty()) throw CLIError::usage(kWorkVerbs);
    const std::string& verb = arguments.front();
    if (!isOneOf(verb, {"list", "today", "add", "archive", "score", "rhythm", "plan", "labels",
                        "done", "drop", "start", "later", "edit"})) {
      throw CLIError::usage(kWorkVerbs);
    }
    notAvailable("tavrel work " + verb);
  }
  if (command == "remask") notAvailable("tavrel remask");
  if (command == "time") {
    if (arguments.empty() || arguments.front() != "report") {
      throw CLIError::usage("time takes one verb: report.");
    }
    notAvailable("tavrel time report");
  }
  throw CLIError::usage("Unknown command \"" + command + "\".");
}

}  // namespace

void runDatabaseCommand(const GlobalOptions& options) {
  const std::string& command = *options.command;
  const std::string path = databasePathFor(options);
  std::unique_ptr<store::TavrelStore> store =
      Tavrel::writes(command, options.arguments) ? openStore(path) : openStoreReadOnly(path);
  // With --db the app database is always the memory; otherwise an engine folder may be.
  std::unique_ptr<CLIMemory> memory = std::make_unique<StoreMemory>(*store);
  if (!options.databasePath) {
    platform::UserDefaults defaults(platform::kAppBundleIdentifier);
    EngineCLIMemory::located(&defaults, platform::joinPath(platform::supportDirectory(), "engine"));
  }
  try {
    dispatch(command, *store, *memory, options.arguments, options.json);
  } catch (...) {
    // The store is closed on every path before the driver returns, so that no connection
    // is still closing on another thread while the process exits.
    memory.reset();
    try {
      store->close();
    } catch (...) {
    }
    throw;
  }
  memory.reset();
  store->close();
}

}  // namespace tavrel::cli
