// The manual tool (see manual_tool.h).
#include "tools/catalogue/manual_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"
#include "platform/text.h"
#include "tools/schema.h"

namespace tavrel::tools {
namespace {

constexpr const char* kManualDescription =
    "Use whenever the question is about Tavrel itself \u2014 what it captures and what it never "
    "captures, where data lives, how a memory layer works, what a control does, how MCP access "
    "is granted \u2014 and answer from what comes back rather than from general knowledge about "
    "similar products. Returns the manual in Markdown, which opens with How to use Tavrel "
    "\u2014 every feature, how to reach it, and what to say \u2014 plus the list of its section "
    "headings; with `section`, returns just the section whose heading contains that text "
    "(case-insensitive). Start with headings_only: true, then ask for the one section you want: "
    "the whole manual is over 200,000 characters and comes back cut. Aliases work too: section "
    "\"MCP\" is the chapter on using Tavrel from other AI tools. If the answer is not in here, "
    "say the manual does not cover it instead of inventing behaviour or internal schema.";
constexpr const char* kManualMCPDescription =
    "Use whenever the question is about Tavrel itself \u2014 what it captures and what it never "
    "captures, where data lives, how a memory layer works, what a control does, how MCP access "
    "is granted \u2014 and answer from what comes back rather than from general knowledge about "
    "similar products. Returns the manual in Markdown with its headings, or one section; start "
    "with headings_only: true, since the whole manual comes back cut.";

const platform::Logger& manualLog() {
  static const platform::Logger log("tools");
  return log;
}

std::string trimmedBlanks(std::string_view text) {
  return platform::trimmed(text, platform::TrimSet::whitespaces);
}

// The whole of a regular file of at most `maxFileBytes` that is valid UTF-8; none with the
// reason otherwise. Opening does not block on a FIFO or device.
std::optional<std::string> readRegularFile(const std::string& path, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > ReadManualTool::maxFileBytes) {
    why = "larger than the manual's size cap";
  } else {
    std::string bytes;
    char buffer[65536];
    while (true) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::strerror(errno);
        break;
      }
      if (n == 0) {
        if (platform::isValidUTF8(bytes)) {
          text = std::move(bytes);
        } else {
          why = "not UTF-8";
        }
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
      if (bytes.size() > ReadManualTool::maxFileBytes) {
        why = "larger than the manual's size cap";
        break;
      }
    }
  }
  ::close(fd);
  return text;
}

// `text` cut to `budget` user-perceived characters, and whether it was cut.
std::pair<std::string, bool> cut(std::string_view text, int64_t budget, size_t length) {
  const size_t limit = budget < 0 ? 0 : static_cast<size_t>(budget);
  if (length <= limit) return {std::string(text), false};
  return {std::string(platform::graphemePrefix(text, limit)), true};
}

json::Array textArray(const std::vector<std::string>& texts) {
  json::Array out;
  for (const std::string& text : texts) out.emplace_back(text);
  return out;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& ManualDocument::aliases() {
  static const std::vector<std::pair<std::string, std::string>> all = {
      {"mcp", "Using Tavrel from other AI tools"},
      {"claude code", "Using Tavrel from other AI tools"},
      {"codex", "Using Tavrel from other AI tools"},
      {"cursor", "Using Tavrel from other AI tools"},
      {"tools", "Tool surface"},
      {"cli", "Command line"}};
  return all;
}

ManualDocument::ManualDocument(std::string_view text) {
  std::optional<Section> open;
  std::string collected;
  auto close = [&] {
    if (!open) return;
    open->body = std::move(collected);
    collected.clear();
    sections.push_back(std::move(*open));
    open.reset();
  };
  size_t from = 0;
  while (true) {
    const size_t end = text.find('\n', from);
    const std::string_view line =
        text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (line.starts_with("## ")) {
      close();
      open = Section{trimmedBlanks(line.substr(3)), {}};
      collected = std::string(line);
      outline.push_back("## " + open->heading);
    } else {
      if (open && line.starts_with("### ")) {
        std::string_view rest = line;
        while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
        std::string sub = trimmedBlanks(rest);
        outline.push_back("### " + sub);
        subheadings.emplace_back(std::move(sub), sections.size());
      }
      if (open) {
        collected += '\n';
        collected += line;
      }
    }
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  close();
  for (const Section& s : sections) headings.push_back(s.heading);
}

std::optional<ManualDocument::Section> ManualDocument::section(std::string_view query) const {
  const std::string q = platform::lowercased(trimmedBlanks(query));
  if (q.empty()) return std::nullopt;
  for (const Section& s : sections) {
    if (platform::lowercased(s.heading).find(q) != std::string::npos) return s;
  }
  for (const auto& [sub, index] : subheadings) {
    if (platform::lowercased(sub).find(q) != std::string::npos) {
      if (index < sections.size()) return sections[index];
      break;
    }
  }
  for (const auto& [key, heading] : aliases()) {
    if (key != q) continue;
    if (platform::lowercased(heading) == q) return std::nullopt;
    return section(heading);
  }
  return std::nullopt;
}

ReadManualTool::ReadManualTool(std::string manualPath, std::optional<std::string> guidePath)
    : manualPath_(std::move(manualPath)), guidePath_(std::move(guidePath)) {
  definition_.name = "read_manual";
  definition_.description = kManualDescription;
  definition_.mcpDescription = kManualMCPDescription;
  definition_.inputSchema = Schema::object(
      {{"section",
        Schema::string("Part of a section heading, e.g. 'what gets captured', 'time tracking', "
                       "'controls', or an alias such as 'MCP'. Omit for the whole manual.")},
       {"headings_only", Schema::boolean("Return the outline \u2014 every ## and ### heading in "
                                         "order \u2014 and no content. The cheap first call.",
                                         false)}});
  definition_.kind = ToolKind::retrieval;
}

ToolResult ReadManualTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  std::string why;
  std::optional<std::string> manual = readRegularFile(manualPath_, why);
  if (!manual) {
    manualLog().debug("read_manual: no manual at " + manualPath_ + " (" + why + ")");
    return ToolResult::failure(ToolErrorCode::notFound, "read_manual: no manual installed");
  }
  std::string text = std::move(*manual);
  if (guidePath_) {
    std::string ignored;
    if (std::optional<std::string> guide = readRegularFile(*guidePath_, ignored)) {
      text = *guide + "\n\n" + text;
    }
  }
  const ManualDocument doc(text);
  const ToolJSON* sectionArg = member(arguments, "section");
  const std::string* sectionText = sectionArg ? stringValue(*sectionArg) : nullptr;
  const ToolJSON* headingsOnly = member(arguments, "headings_only");

  if (headingsOnly && boolValue(*headingsOnly) == true) {
    json::Object aliases;
    for (const auto& [key, heading] : ManualDocument::aliases()) aliases.emplace_back(key, heading);
    return ToolResult::success(
        object({{"section", sectionText ? ToolJSON(*sectionText) : ToolJSON()},
                {"headings", textArray(doc.headings)},
                {"outline", textArray(doc.outline)},
                {"aliases", std::move(aliases)},
                {"chars", static_cast<int64_t>(platform::graphemeCount(text))}}),
        "manual outline, " + std::to_string(doc.headings.size()) + " section(s), " +
            std::to_string(doc.outline.size()) + " heading(s)");
  }
  const int64_t budget = context.maxTextChars;
  if (sectionText && !trimmedBlanks(*sectionText).empty()) {
    std::optional<ManualDocument::Section> found = doc.section(*sectionText);
    if (!found) {
      std::string list;
      for (const std::string& h : doc.headings) list += (list.empty() ? "" : ", ") + h;
      return ToolResult::failure(
          ToolErrorCode::notFound,
          "read_manual: no section matching '" + *sectionText + "'. Available sections: " + list);
    }
    const size_t length = platform::graphemeCount(found->body);
    auto [content, truncated] = cut(found->body, budget, length);
    return ToolResult::success(object({{"section", found->heading},
                                       {"headings", textArray(doc.headings)},
                                       {"content", std::move(content)},
                                       {"truncated", truncated},
                                       {"chars", static_cast<int64_t>(length)}}),
                               "manual section '" + found->heading + "'");
  }
  const size_t length = platform::graphemeCount(text);
  auto [content, truncated] = cut(text, budget, length);
  return ToolResult::success(
      object({{"section", ToolJSON()},
              {"headings", textArray(doc.headings)},
              {"content", std::move(content)},
              {"truncated", truncated},
              {"chars", static_cast<int64_t>(length)},
              {"next_step", truncated ? "The manual was cut at the call's character budget. Call "
                                        "again with headings_only: true for the outline, then "
                                        "with `section` for the one you need."
                                      : "Answer from this text; say what it does not cover."}}),
      "manual, " + std::to_string(doc.headings.size()) + " section(s)");
}

}  // namespace tavrel::tools
