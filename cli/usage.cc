// The usage text of `tavrel`, laid out from the command table.
//
// Each entry is its synopsis indented by two blanks and its description lines indented by
// 18; a one-line synopsis shorter than 15 characters takes the first description line on
// its own line, at the 19th column. Later lines of a long synopsis line up under its first
// option (the first word that begins with "-", "[", "<", "(" or a double quotation mark).
#include "cli/usage.h"

#include "cli/command_table.h"
#include "cli/output.h"

namespace tavrel::cli {
namespace {

constexpr size_t kDescriptionColumn = 18;
constexpr size_t kIndent = 2;
constexpr size_t kShortSynopsis = 15;

const char* const kHead =
    "tavrel \u2014 read and control Tavrel's memory from the terminal.\n"
    "\n"
    "usage: tavrel <command> [options]\n";

const char* const kTail =
    "\n"
    "global options:\n"
    "  --db <path>     Database to open.\n"
    "                  Default ~/Library/Application Support/Tavrel/tavrel.sqlite\n"
    "                  (or $TAVREL_SUPPORT_DIR/tavrel.sqlite when that is set).\n"
    "  --socket <path> Socket the flow commands talk to.\n"
    "                  Default ~/Library/Application Support/Tavrel/tavrel.sock\n"
    "                  (or $TAVREL_SUPPORT_DIR/tavrel.sock when that is set).\n"
    "  --json          Machine-readable output on stdout.\n"
    "\n"
    "<when> is 2025-09-06T10:00:00Z, 2025-09-06, or a span: 30m, 12h, 3d, 2w.\n"
    "exit codes: 0 fine, 1 error, 2 Tavrel.app is not running (or has never run).";

// Characters, not bytes: the synopses hold "…".
size_t characters(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Where the options of a synopsis begin, in characters from its start.
size_t optionsColumn(std::string_view synopsis) {
  size_t at = 0;
  while (at < synopsis.size()) {
    if (std::string_view("-[<(\"").find(synopsis[at]) != std::string_view::npos) break;
    size_t space = synopsis.find(' ', at);
    if (space == std::string_view::npos) return characters(synopsis);
    at = space + 1;
  }
  return characters(synopsis.substr(0, at));
}

void appendEntry(std::string& text, const UsageEntry& entry) {
  const char* const* synopsis = entry.synopsis.begin();
  const char* const* description = entry.description.begin();
  const std::string_view first = synopsis[0];
  text.append(kIndent, ' ').append(first);
  size_t next = 0;  // the first description line not yet written
  if (entry.synopsis.size() == 1 && characters(first) < kShortSynopsis &&
      entry.description.size() > 0) {
    text.append(kDescriptionColumn - kIndent - characters(first), ' ')
        .append(description[0])
        .append("\n");
    next = 1;
  } else {
    text.append("\n");
    const size_t continuation = kIndent + optionsColumn(first);
    for (size_t i = 1; i < entry.synopsis.size(); ++i) {
      text.append(continuation, ' ').append(synopsis[i]).append("\n");
    }
  }
  for (size_t i = next; i < entry.description.size(); ++i) {
    text.append(kDescriptionColumn, ' ').append(description[i]).append("\n");
  }
}

std::string render() {
  std::string text = kHead;
  const char* section = nullptr;
  for (const CommandRow& row : commandTable()) {
    for (const UsageEntry& entry : row.usage) {
      if (section == nullptr || std::string_view(section) != row.section) {
        section = row.section;
        text.append("\n").append(section).append("\n");
      }
      appendEntry(text, entry);
    }
  }
  return text + kTail;
}

}  // namespace

const std::string& usageText() {
  static const std::string kText = render();
  return kText;
}

int showUsage(const CommandCall&) {
  Out::text(usageText());
  return 0;
}

}  // namespace tavrel::cli
