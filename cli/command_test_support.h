// What the command line's unit tests share: a transport that stands in for the app's socket
// and remembers what it was asked, and running one command line through the command table
// as the driver does, without a socket or a database.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/command_table.h"
#include "cli/flow_transport.h"
#include "cli/global_options.h"

namespace tavrel::cli::clitest {

// Answers every call with one reply and remembers the last call.
class FakeTransport : public FlowTransport {
 public:
  explicit FakeTransport(FlowReply reply) : reply_(std::move(reply)) {}
  FlowReply call(const std::string& name, const std::string& argumentsJSON,
                 std::optional<double> timeout) override {
    name_ = name;
    arguments_ = argumentsJSON;
    timeout_ = timeout;
    ++calls_;
    return reply_;
  }
  FlowReply reply_;
  std::string name_, arguments_;
  std::optional<double> timeout_;
  int calls_ = 0;
};

// What one command line ended with: the handler's exit code or the CLIError it threw, and
// what it printed on standard output.
struct Ran {
  std::variant<int, CLIError> result;
  std::string out;

  const CLIError* error() const { return std::get_if<CLIError>(&result); }
};

// Routes `words` (global options included) through the command table and runs the row's
// handler with `transport` as the app's socket. No database is opened: only for rows that
// open none, and for handlers that refuse before they would read it.
inline Ran runLine(const std::vector<std::string>& words, FlowTransport& transport) {
  Ran ran{0, {}};
  try {
    GlobalOptions options = GlobalOptions::parse(words);
    std::string word = options.command.value_or("help");
    const CommandRow* row = findCommand(word, options.arguments);
    if (row == nullptr) throw CLIError::usage("Unknown command \"" + word + "\".");
    CommandCall call = callFor(*row, word, options);
    call.transport = &transport;
    testing::internal::CaptureStdout();
    try {
      ran.result = row->handler(call);
    } catch (...) {
      ran.out = testing::internal::GetCapturedStdout();
      throw;
    }
    ran.out = testing::internal::GetCapturedStdout();
  } catch (const CLIError& e) {
    ran.result = e;
  }
  return ran;
}

}  // namespace tavrel::cli::clitest
