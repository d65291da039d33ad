#include "cli/driver.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/memory_view.h"
#include "cli/output.h"
#include "cli/socket_flow_transport.h"
#include "cli/usage.h"
#include "platform/app_identity.h"
#include "platform/files.h"

namespace tavrel::cli {
namespace {

// Every socket call of a command waits at most this long per step unless the call names its
// own time-out.
constexpr double kIdleTimeoutSeconds = 1.5;

// Runs a command that opens the app database: the store is opened (read-write or query-only
// as the row decides) before the verb or any option is looked at, so a wrong verb on a
// machine without the database reports the missing database; then the memory view is
// chosen and the handler runs. The store is closed on every path before this returns, so
// that no connection is still closing on another thread while the process exits.
int runWithDatabase(const CommandRow& row, CommandCall& call) {
  const GlobalOptions& options = call.options;
  call.databasePath = databasePathFor(options);
  std::unique_ptr<store::TavrelStore> store = opensReadWrite(row.access, options.arguments)
                                                  ? openStore(call.databasePath)
                                                  : openStoreReadOnly(call.databasePath);
  // With --db the app database is always the memory; otherwise an engine folder may be.
  std::unique_ptr<CLIMemory> memory = std::make_unique<StoreMemory>(*store);
  if (!options.databasePath) {
    platform::UserDefaults defaults(platform::kAppBundleIdentifier);
    EngineCLIMemory::located(&defaults, platform::joinPath(platform::supportDirectory(), "engine"));
  }
  call.store = store.get();
  call.memory = memory.get();
  int code = 0;
  try {
    code = row.handler(call);
  } catch (...) {
    memory.reset();
    try {
      store->close();
    } catch (...) {
    }
    throw;
  }
  memory.reset();
  store->close();
  return code;
}

int runCommand(const CommandRow& row, const std::string& word, const GlobalOptions& options) {
  CommandCall call = callFor(row, word, options);
  SocketFlowTransport transport(options.socketPath, kIdleTimeoutSeconds);
  call.transport = &transport;
  if (row.access == Access::none) return row.handler(call);
  return runWithDatabase(row, call);
}

}  // namespace

namespace Tavrel {

bool writes(const std::string& command, const std::vector<std::string>& arguments) {
  const CommandRow* row = findCommand(command, arguments);
  return row != nullptr && opensReadWrite(row->access, arguments);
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
    // 2. No command, "-h" and "--help" are "help".
    std::string word = options.command.value_or("help");
    if (word == "-h" || word == "--help") word = "help";
    // 3. The table routes every word, compared exactly.
    const CommandRow* row = findCommand(word, options.arguments);
    if (row == nullptr) throw CLIError::usage("Unknown command \"" + word + "\".");
    return runCommand(*row, word, options);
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
