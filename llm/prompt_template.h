// Prompt templates: system prompts kept as Markdown files, one per prompt, in a folder the
// caller chooses, with placeholders filled from a map of variables.
//
// A placeholder is "{{", a name, "}}". The name is the text between the markers with white
// space other than line breaks (spaces, tabs, other Unicode space separators) trimmed from
// both ends; names compare exactly, letter case included. Scanning finds the next "{{",
// then the first "}}" after it; without one, the rest of the text is plain. So a
// placeholder may span lines, "{{" inside a name starts nothing, and a lone "{{" is text.
//
//   PromptTemplate t = PromptTemplate::load("brief", promptsFolder);   // reads brief.md
//   for (auto& name : t.missingVariables(vars)) log(name);
//   std::string system = t.render(vars);
//
// `render` replaces each placeholder whose name is a variable with its value, inserted as
// it stands (values are never scanned again), and keeps every other placeholder exactly as
// written. `renderSplit` separates the lines that name a volatile variable (the part of a
// prompt that changes from call to call) from the stable rest.
//
// `PromptClock::localTimestamp` writes an instant for prompts as local time of a zone:
// "2026-03-05T14:30:00+01:00 (Thursday, Europe/Berlin)".
//
// Values without shared state; everything here may run on any thread at once.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "llm/llm_errors.h"
#include "llm/models.h"

namespace tavrel::llm {

struct PromptTemplate {
  using Variables = std::map<std::string, std::string>;

  // A failed load (llm_errors.h).
  using Error = PromptTemplateError;

  struct Split {
    std::string stable;
    std::string volatile_;
    friend bool operator==(const Split&, const Split&) = default;
  };

  std::string name;    // the name it was loaded under
  std::string system;  // the whole body

  // Reads "<directory>/<name>.md" as UTF-8 text, unchanged (no trimming, no front matter).
  // Throws `Error::notFound` with that path when no file exists there, `Error::unreadable`
  // with the reason when it cannot be read: no permission, not valid UTF-8, or not a
  // regular file (a FIFO or device is never read, so loading cannot hang on one).
  static PromptTemplate load(const std::string& name, const std::string& directory);
  // The same with the role's wire name as the name.
  static PromptTemplate loadRole(ModelRole role, const std::string& directory);

  // The body with every placeholder that names a variable filled (see the header comment).
  std::string render(const Variables& variables) const;
  // The body's lines split at line feeds: a line whose placeholders name a volatile
  // variable goes to `volatile_`, every other line to `stable`, where runs of blank lines
  // (also those left where volatile lines were taken out) shrink to one. Each part is then
  // rendered and trimmed of white space and line breaks at both ends.
  Split renderSplit(const Variables& variables, const std::set<std::string>& volatileNames) const;
  // The distinct non-empty placeholder names, in order of first appearance.
  std::vector<std::string> variables() const;
  // The names of `variables()` that `variables` lacks, in the same order.
  std::vector<std::string> missingVariables(const Variables& variables) const;

  friend bool operator==(const PromptTemplate&, const PromptTemplate&) = default;
};

namespace PromptClock {
// The instant (seconds since 1970) as an ISO 8601 date-time in the zone ("Z" for offset 0),
// a blank, and "(<full English weekday>, <zone identifier>)". An identifier the time-zone
// database does not know gives GMT under ICU's "Etc/Unknown".
std::string localTimestamp(double instant, std::string_view timeZoneID);
}  // namespace PromptClock

}  // namespace tavrel::llm
