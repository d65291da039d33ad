// `read_manual`: the product's own manual for an AI agent, read on every call.
//
// The manual is a Markdown file, optionally preceded by a shorter guide; its "## " lines open
// sections and its "### " lines name subsections. The tool gives the outline (every heading,
// no content), one section found by a piece of its heading, of a subheading or by an alias
// ("MCP" is the chapter on other AI tools), or the whole text, cut at the call's character
// budget (user-perceived characters). It reads only a regular file of at most
// `ReadManualTool::maxFileBytes`; anything else is reported as no manual installed.
//
//   ManualDocument doc("## Command line\n### tavrel pause\n...");
//   doc.section("pause")->heading;   // "Command line"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/tool_values.h"

namespace tavrel::tools {

struct ManualDocument {
  struct Section {
    // The level-2 heading text.
    std::string heading;
    // The section's lines, its heading line first, joined with line feeds.
    std::string body;
    bool operator==(const Section&) const = default;
  };

  // The six lowercase aliases and the headings they name.
  static const std::vector<std::pair<std::string, std::string>>& aliases();

  std::vector<std::string> headings;
  // "## heading" and "### subheading" lines in document order.
  std::vector<std::string> outline;
  std::vector<Section> sections;
  // Level-3 heading texts with the index of the section holding them.
  std::vector<std::pair<std::string, size_t>> subheadings;

  // Parses `text`; never fails. Lines before the first "## " line belong to no section.
  explicit ManualDocument(std::string_view text);
  // The first section whose heading, else whose first matching subheading, contains the
  // trimmed, lowercased query; else the section an alias names; none for an empty query.
  std::optional<Section> section(std::string_view query) const;
};

class ReadManualTool : public MemoryTool {
 public:
  // The largest manual or guide file read.
  static constexpr size_t maxFileBytes = 16 * 1024 * 1024;

  // Touches neither file.
  ReadManualTool(std::string manualPath, std::optional<std::string> guidePath);
  const ToolDefinition& definition() const override { return definition_; }
  // Never throws.
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  std::string manualPath_;
  std::optional<std::string> guidePath_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
