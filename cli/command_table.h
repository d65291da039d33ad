// The command table of `tavrel`: every command word, its verbs, how each opens the app
// database, the handler that runs it and its entries in the usage text. Routing, the choice
// between read-write and query-only opening (`Tavrel::writes`), the "<word> takes one verb:
// …" errors and the usage text are all read from this one table.
//
// A row is one command word, or one or more verbs of a command word:
//
//   {"work", {"list"}, Access::reads, runWorkList, kCommands, {
//       {{"work list [--state <s>] [--limit N] [--all]"},
//        {"The task list, highest priority first, hiding what is snoozed unless --all.",
//         "States: queued, doing, waiting, done, dropped, archived."}}}},
//
// - A row with no verbs is the whole command: its handler gets every argument. Such a word
//   has exactly one row.
// - Rows with verbs: the first argument picks the row, and the handler gets the words after
//   it. A word that takes verbs has one row whose only verb is `kOtherVerb`, taken when the
//   verb is missing or unknown; its access decides how the database opens before the verb
//   is refused by its handler: `refuseVerb`, or the word's own refusal where its texts are
//   its own (island, agent, flow, decide; built on `refuseVerbSaying`).
// - The verbs a word takes, as `verbError` lists them, are the verbs of its rows in table
//   order.
// - Rows stand in the order of the usage text. A row's usage entries are printed under its
//   section's heading; a row may have none (a verb that the usage text does not show).
//
// Adding a command or a verb is one row in cli/command_table.cc and its handler (with the
// results it prints) in the command's own file beside it.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/global_options.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::cli {

class CLIMemory;
class FlowTransport;

// How a command opens the app database before its handler runs.
enum class Access {
  // Nothing is opened (the command asks the running app, or opens what it needs itself).
  none,
  // Query-only: never migrates or writes.
  reads,
  // Read-write, with the write lease and pending migrations.
  writes,
  // Read-write only when some argument is exactly "--apply", else query-only.
  writesWithApply,
  // Query-only when some argument is exactly "--dry-run", else read-write.
  writesUnlessDryRun,
};

// What a handler gets: the global options, the words it runs on, the running app's socket
// and, for a command that opens the database, the store, the memory view and the database
// path.
struct CommandCall {
  const GlobalOptions& options;
  std::string word{};
  // The verb that picked the row; empty for a command without verbs.
  std::string verb{};
  // The words after the verb (every argument for a command without verbs).
  std::vector<std::string> arguments{};
  // Set when the row's access is not `none`; borrowed for the length of the call.
  store::TavrelStore* store = nullptr;
  CLIMemory* memory = nullptr;
  std::string databasePath{};
  // The running app's socket (--socket, idle time-out 1.5 s); nothing is connected until a
  // handler calls a tool. Borrowed for the length of the call.
  FlowTransport* transport = nullptr;

  bool json() const { return options.json; }
};

// Runs one command and returns its exit code; throws CLIError for what it refuses.
using CommandHandler = int (*)(const CommandCall& call);

// One entry of the usage text: the synopsis (later lines continue a long one and are lined up
// under its options) and the description lines, as they read.
struct UsageEntry {
  std::initializer_list<const char*> synopsis;
  std::initializer_list<const char*> description;
};

// The verb of the row taken for a missing or unknown verb.
inline constexpr const char* kOtherVerb = "";

struct CommandRow {
  const char* word;
  std::initializer_list<const char*> verbs;
  Access access;
  CommandHandler handler;
  // The heading of the usage section the row's entries stand in.
  const char* section;
  std::initializer_list<UsageEntry> usage;

  // Whether the first argument is this row's verb (false for a command without verbs and
  // for the row of a missing or unknown verb).
  bool takesVerb() const {
    return verbs.size() > 1 ||
           (verbs.size() == 1 && std::string_view(*verbs.begin()) != kOtherVerb);
  }
};

// Every row, in the order of the usage text. The table is constant data: its lists live as
// long as the program.
std::span<const CommandRow> commandTable();

// The row that runs `word` with `arguments`: the word's only row, the row of its verb, or
// its `kOtherVerb` row. Null for a word that is no command.
const CommandRow* findCommand(const std::string& word, const std::vector<std::string>& arguments);

// The call of `row` for the command `word` and the command line's options: the verb, when
// the row takes one, comes off the front of the arguments. The store, memory view, database
// path and transport are the caller's to set.
CommandCall callFor(const CommandRow& row, const std::string& word, const GlobalOptions& options);

// Whether the row opens the database read-write for these arguments (all the command's
// arguments, the verb included).
bool opensReadWrite(Access access, const std::vector<std::string>& arguments);

// "<word> takes one verb: a, b or c." with the word's verbs in table order.
std::string verbError(const std::string& word);

// The handler of the `kOtherVerb` rows: throws CLIError::usage with `verbError`.
[[noreturn]] int refuseVerb(const CommandCall& call);

// The refusal of a `kOtherVerb` row whose texts are the word's own: throws CLIError::usage
// `needsVerb` for a missing verb; for an unknown one "Unknown <word> verb "<verb>"." when
// `namesUnknownVerb`, else `needsVerb` again.
[[noreturn]] void refuseVerbSaying(const CommandCall& call, const std::string& needsVerb,
                                   bool namesUnknownVerb);

// The handler of "help": writes the usage text (laid out from this table, cli/usage.cc).
int showUsage(const CommandCall& call);

// The handler of a command whose subsystem this build does not have yet: fails with
// "tavrel <word> [<verb>] is not available in this build of tavrel yet.".
[[noreturn]] int notInThisBuild(const CommandCall& call);

}  // namespace tavrel::cli
