// The intent commands over the record of trigger-key taps (the app database's invocations):
// "intent list", "stats" and "label", each a row of the command table (cli/command_table.cc),
// and the results "list" and "stats" print under --json. Each result is a plain value record;
// the keys are the printed ones, and optional members are left out when absent.
//
// The database is opened query-only for all three: "label" never writes it, each verdict
// goes to the running app as the tool "intent_correct", which records it on the tap.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/output.h"
#include "platform/record.h"

namespace tavrel::cli {

// intent list: one tap of the trigger key.
struct IntentListOut {
  struct Row {
    std::string act;
    std::string app;
    int64_t at = 0;
    std::optional<double> confidence;
    std::optional<std::string> correction;
    int64_t fieldChars = 0;
    int64_t id = 0;
    int64_t latencyMs = 0;
    std::optional<std::string> model;
    std::optional<std::string> outcome;
    std::string prior;
    std::optional<std::string> proposed;
    std::string register_;
    int64_t selectionChars = 0;
    std::string source;
    std::optional<int64_t> totalMs;
    static constexpr auto members() {
      using R = Row;
      return Members{member("act", &R::act),
                     member("app", &R::app),
                     member("at", &R::at),
                     member("confidence", &R::confidence),
                     member("correction", &R::correction),
                     member("field_chars", &R::fieldChars),
                     member("id", &R::id),
                     member("latency_ms", &R::latencyMs),
                     member("model", &R::model),
                     member("outcome", &R::outcome),
                     member("prior", &R::prior),
                     member("proposed", &R::proposed),
                     member("register", &R::register_),
                     member("selection_chars", &R::selectionChars),
                     member("source", &R::source),
                     member("total_ms", &R::totalMs)};
    }
    TAVREL_RECORD(Row)
  };
  static constexpr int64_t kDefaultLimit = 30;
};

// intent stats: one source, act and confidence bucket.
struct IntentStatsOut {
  struct Row {
    std::string act;
    std::optional<double> bucket;  // absent for "rules" and for taps without a confidence
    int64_t judged = 0;
    std::optional<double> precision;  // right / judged
    int64_t reverted = 0;
    int64_t right = 0;
    std::string source;
    int64_t total = 0;
    int64_t wrong = 0;
    static constexpr auto members() {
      using R = Row;
      return Members{member("act", &R::act),           member("bucket", &R::bucket),
                     member("judged", &R::judged),     member("precision", &R::precision),
                     member("reverted", &R::reverted), member("right", &R::right),
                     member("source", &R::source),     member("total", &R::total),
                     member("wrong", &R::wrong)};
    }
    TAVREL_RECORD(Row)
  };
};

namespace IntentCLI {

// The next line of the answers without its line end; none at the end of input.
using LineReader = std::function<std::optional<std::string>()>;

// The six acts a verdict may name, numbered from 1 in the "label" dialogue.
inline constexpr const char* kActs[] = {"rewrite_selection",  "polish_field",
                                        "follow_instruction", "draft_from_empty",
                                        "answer_question",    "do_task"};

// The last non-empty piece of a dotted bundle identifier; the text itself when it has none.
std::string shortApp(const std::string& bundleID);

// The rows' handlers. "label" reads its answers with `readLine` (standard input in `label`).
int list(const CommandCall& call);
int stats(const CommandCall& call);
int label(const CommandCall& call, const LineReader& readLine);
int label(const CommandCall& call);

}  // namespace IntentCLI

}  // namespace tavrel::cli
