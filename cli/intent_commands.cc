#include "cli/intent_commands.h"

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <string_view>

#include "cli/app_call.h"
#include "cli/arguments.h"
#include "cli/cli_errors.h"
#include "cli/json_object.h"
#include "cli/time_values.h"
#include "platform/files.h"
#include "platform/record_coding.h"
#include "platform/text.h"
#include "store/labels/invocations.h"

namespace tavrel::cli {

TAVREL_DEFINE_RECORD(IntentListOut::Row)
TAVREL_DEFINE_RECORD(IntentStatsOut::Row)

namespace IntentCLI {
namespace {

constexpr const char* kNoTaps = "No taps recorded yet.";

// Appends one line of fixed-width cells and a line feed to `out`. A cell of `width`
// characters is the text and blanks up to the width, or the text and one blank when it
// fills the width or more (pushing the rest of the line right); the last cell has no width
// and no trailing blank.
void appendTableLine(std::string& out, std::initializer_list<std::string_view> cells,
                     const std::vector<size_t>& widths) {
  size_t i = 0;
  for (std::string_view text : cells) {
    out += text;
    if (++i < cells.size()) {
      size_t shown = platform::graphemeCount(text);
      size_t width = widths[i - 1];
      out.append(shown < width ? width - shown : 1, ' ');
    }
  }
  out += '\n';
}

std::string tableLine(std::initializer_list<std::string_view> cells,
                      const std::vector<size_t>& widths) {
  std::string line;
  appendTableLine(line, cells, widths);
  line.pop_back();
  return line;
}

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string when(int64_t at) { return TimeFormat::local(at); }

std::string contextText(const std::string& text, size_t limit) {
  std::string joined;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    joined += text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    joined += " \u23CE ";
    start = end + 1;
  }
  if (platform::graphemeCount(joined) > limit) {
    joined = std::string(platform::graphemePrefix(joined, limit)) + "\u2026";
  }
  return joined;
}

// The lines that show what the tap worked on: the label's field and selection, or the sizes
// the tap recorded when the rules decided without a label.
void printContext(store::TavrelStore& store, const store::InvocationRecord& tap) {
  std::optional<JSONObject> state;
  if (tap.labelID) {
    if (auto text = store::decisionLabelState(store, *tap.labelID))
      state = JSONObject::parse(*text);
  }
  if (state) {
    auto field = state->string("field");
    if (field && !field->empty()) Out::text("  field: " + contextText(*field, 240));
    auto selection = state->string("selection");
    if (selection && !selection->empty()) {
      Out::text("  selection: " + contextText(*selection, 160));
    }
    return;
  }
  if (tap.fieldChars > 0) {
    Out::text("  (no label state: the rules decided; " + std::to_string(tap.fieldChars) +
              " chars, " + std::to_string(tap.selectionChars) + " selected)");
  }
}

// The verdict an answer gives: "confirmed", an act name, or none for a word that is none.
std::optional<std::string> verdictOf(const std::string& answer) {
  if (answer.empty()) return "confirmed";
  if (answer.size() == 1 && answer[0] >= '1' && answer[0] <= '6') return kActs[answer[0] - '1'];
  for (const char* act : kActs) {
    if (answer == act) return answer;
  }
  return std::nullopt;
}

std::optional<std::string> standardInputLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

}  // namespace

std::string shortApp(const std::string& bundleID) {
  std::string last;
  size_t start = 0;
  while (start <= bundleID.size()) {
    size_t end = bundleID.find('.', start);
    if (end == std::string::npos) end = bundleID.size();
    if (end > start) last = bundleID.substr(start, end - start);
    start = end + 1;
  }
  return last.empty() ? bundleID : last;
}

int list(const CommandCall& call) {
  ArgumentList args(call.arguments);
  int64_t limit = args.intOption("limit", 1).value_or(IntentListOut::kDefaultLimit);
  if (!args.rest().empty()) throw CLIError::usage("intent list [--limit N]");
  // Rows are turned into output as they are read: a full listing keeps no second copy of
  // every tap.
  if (call.json()) {
    std::vector<IntentListOut::Row> rows;
    store::forEachRecentInvocation(*call.store, limit, std::nullopt,
                                   [&](store::InvocationRecord&& tap) {
                                     rows.push_back({.act = std::move(tap.act),
                                                     .app = std::move(tap.appBundleID),
                                                     .at = tap.at,
                                                     .confidence = tap.confidence,
                                                     .correction = std::move(tap.correction),
                                                     .fieldChars = tap.fieldChars,
                                                     .id = tap.id.value_or(0),
                                                     .latencyMs = tap.latencyMs,
                                                     .model = std::move(tap.model),
                                                     .outcome = std::move(tap.outcome),
                                                     .prior = std::move(tap.prior),
                                                     .proposed = std::move(tap.proposed),
                                                     .register_ = std::move(tap.register_),
                                                     .selectionChars = tap.selectionChars,
                                                     .source = std::move(tap.source),
                                                     .totalMs = tap.totalMs});
                                   });
    Out::json(toJSONArray(rows));
    return 0;
  }
  static const std::vector<size_t> widths = {5, 20, 22, 9, 34, 9, 6, 6, 12};
  std::string table;
  appendTableLine(
      table,
      {"id", "when", "app", "reg", "prior\u2192act", "src", "conf", "ms", "outcome", "verdict"},
      widths);
  const size_t headerSize = table.size();
  store::forEachRecentInvocation(
      *call.store, limit, std::nullopt, [&](store::InvocationRecord&& tap) {
        appendTableLine(
            table,
            {std::to_string(tap.id.value_or(0)), when(tap.at), shortApp(tap.appBundleID),
             tap.register_, tap.prior == tap.act ? tap.act : tap.prior + "\u2192" + tap.act,
             tap.source, tap.confidence ? formatted("%.2f", *tap.confidence) : "\u2014",
             std::to_string(tap.latencyMs), tap.outcome.value_or("\u2026"),
             tap.correction.value_or("")},
            widths);
      });
  if (table.size() == headerSize) {
    Out::text(kNoTaps);
    return 0;
  }
  table.pop_back();
  Out::text(table);
  return 0;
}

int stats(const CommandCall& call) {
  if (!ArgumentList(call.arguments).rest().empty()) {
    throw CLIError::usage("intent stats takes no arguments.");
  }
  std::vector<store::IntentStatRow> groups = store::intentStats(*call.store);
  if (call.json()) {
    std::vector<IntentStatsOut::Row> rows;
    rows.reserve(groups.size());
    for (const auto& g : groups) {
      rows.push_back({.act = g.act,
                      .bucket = g.bucket,
                      .judged = g.judged,
                      .precision = g.precision(),
                      .reverted = g.reverted,
                      .right = g.right,
                      .source = g.source,
                      .total = g.total,
                      .wrong = g.wrong});
    }
    Out::json(toJSONArray(rows));
    return 0;
  }
  if (groups.empty()) {
    Out::text(kNoTaps);
    return 0;
  }
  static const std::vector<size_t> widths = {10, 20, 7, 7, 8, 7, 7, 10};
  std::vector<std::string> lines;
  lines.push_back(tableLine(
      {"source", "act", "\u2265conf", "total", "judged", "right", "wrong", "reverted", "precision"},
      widths));
  int64_t judged = 0, total = 0;
  for (const auto& g : groups) {
    judged += g.judged;
    total += g.total;
    auto precision = g.precision();
    lines.push_back(
        tableLine({g.source, g.act, g.bucket ? formatted("%.1f", *g.bucket) : "\u2014",
                   std::to_string(g.total), std::to_string(g.judged), std::to_string(g.right),
                   std::to_string(g.wrong), std::to_string(g.reverted),
                   precision ? formatted("%.0f%%", *precision * 100) : "\u2014"},
                  widths));
  }
  lines.push_back("");
  lines.push_back(std::to_string(judged) + " of " + std::to_string(total) +
                  " taps judged. `tavrel intent label` grades the rest.");
  Out::lines(lines);
  return 0;
}

int label(const CommandCall& call, const LineReader& readLine) {
  ArgumentList args(call.arguments);
  int64_t limit = args.intOption("limit", 1).value_or(100);
  bool all = args.flag("all");
  if (!args.rest().empty()) throw CLIError::usage("intent label [--limit N] [--all]");
  std::vector<store::InvocationRecord> taps;
  for (auto& tap : store::recentInvocations(*call.store, limit)) {
    if (all || !tap.correction) taps.push_back(std::move(tap));
  }
  if (taps.empty()) {
    Out::text("Nothing to label: every recorded tap has a verdict.");
    return 0;
  }
  Out::text(std::to_string(taps.size()) +
            " tap(s). Return = the act was right \u00B7 1\u20136 = what it should have been "
            "\u00B7 s = skip \u00B7 q = quit");
  std::string legend;
  for (size_t i = 0; i < std::size(kActs); ++i) {
    if (i) legend += "  ";
    legend += std::to_string(i + 1) + " " + kActs[i];
  }
  Out::text(legend);
  int64_t written = 0;
  for (const auto& tap : taps) {
    Out::text("");
    Out::text("\u2014 #" + std::to_string(tap.id.value_or(0)) + " \u00B7 " + when(tap.at) +
              " \u00B7 " + shortApp(tap.appBundleID) + " \u00B7 " + tap.register_ + " \u00B7 " +
              tap.outcome.value_or("\u2026"));
    printContext(*call.store, tap);
    Out::text("  rules said " + tap.prior + "; " + tap.source + " said " +
              tap.proposed.value_or("\u2014") +
              (tap.confidence ? formatted(" %.2f", *tap.confidence) : "") + "; did " + tap.act);
    platform::writeAll(STDOUT_FILENO, "  verdict? ");
    std::optional<std::string> line = readLine();
    if (!line) break;
    std::string answer =
        platform::lowercased(platform::trimmed(*line, platform::TrimSet::whitespacesAndNewlines));
    if (answer == "q") {
      Out::text("stopped after " + std::to_string(written) + " verdict(s).");
      return 0;
    }
    if (answer == "s") continue;
    std::optional<std::string> verdict = verdictOf(answer);
    if (!verdict) {
      Out::text("  not a verdict; skipped.");
      continue;
    }
    answerFromApp(call, "intent_correct",
                  JSONObject::text({{"id", tap.id.value_or(0)}, {"correction", *verdict}}));
    ++written;
  }
  Out::text("");
  Out::text(std::to_string(written) +
            " verdict(s) written. `tavrel intent stats` has the numbers.");
  return 0;
}

int label(const CommandCall& call) { return label(call, standardInputLine); }

}  // namespace IntentCLI
}  // namespace tavrel::cli
