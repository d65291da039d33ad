// Prompt documents ("tavrel.pell.prompt/1"): every question set the engine puts to the
// decision model comes from one, a JSON file named "<purpose>@<prompt version>.json":
//
//   {"schema": "tavrel.pell.prompt/1", "purpose": "title", "prompt_version": "title-v4",
//    "builder": [["q", {...}]], "constants": {...}}
//
// It holds exactly one of "questions" (an object, the constant question set) and "builder"
// (a list of [target, template] pairs the asking stage fills), and optionally "constants"
// and "variants" that the stage reads by key; other keys are kept.
//
// Each document is pinned: `PellPrompts::pins()` lists every name that may be loaded with
// the SHA-256 its bytes must have, so no stage runs with another prompt than the pinned
// one. Documents come from the application's prompt folder when it exists ("EnginePrompts"
// in ../share/tavrel beside the executable, looked up once per process), and otherwise
// from the copies compiled into this library:
//
//   PellPrompt p = PellPrompts::load("title", "title-v4");
//   p.builder();            // [("q", {...})]
//   p.constant("titles.INSTRUCTIONS");
//
// Loading reads regular files only (a FIFO, device or folder is `missing`), hashes them in
// chunks, and parses nothing before the digest matches. Documents are not cached.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine-core/py_json.h"
#include "engine-pell/pell_errors.h"

namespace tavrel::engine {

struct PellPromptPin {
  std::string name;    // purpose + "@" + prompt version
  std::string sha256;  // the file's digest, 64 lowercase hexadecimal digits
  friend bool operator==(const PellPromptPin&, const PellPromptPin&) = default;
};

// A loaded, verified document.
struct PellPrompt {
  std::string name;
  std::string purpose;
  std::string promptVersion;
  std::string sha256;  // computed from the file's bytes (equal to the pin)
  PyJSON document;

  // The "questions" member, of whatever type.
  std::optional<PyJSON> questions() const;
  // The [target, template] pairs of "builder"; an element that is not an array starting
  // with a string and holding a second element is skipped.
  std::vector<std::pair<std::string, PyJSON>> builder() const;
  // "constants" / "variants" when an object, else an empty object.
  PyJSONObject constants() const;
  PyJSONObject variants() const;
  std::optional<PyJSON> constant(std::string_view key) const;
};

// Where documents are read from and how they are checked.
class PellPromptsLoader {
 public:
  // Reads from `appDirectory` when given (and only from there), else from the compiled
  // documents.
  explicit PellPromptsLoader(std::optional<std::string> appDirectory)
      : appDirectory_(std::move(appDirectory)) {}
  // The process's loader: the application's "EnginePrompts" folder when it exists and is a
  // folder, looked up once; safe under concurrent first use.
  static const PellPromptsLoader& standard();
  // "<directory of the executable>/../share/tavrel/EnginePrompts" when it is a folder.
  static std::optional<std::string> lookUpAppDirectory();

  const std::optional<std::string>& appDirectory() const { return appDirectory_; }
  // Finds the pin, reads the document and verifies it. Throws PellPromptError.
  PellPrompt load(std::string_view name) const;
  // Checks bytes against a pin: the digest first (checksumMismatch), then JSON ("not JSON:
  // <reader error>"), "schema", the name ("purpose@prompt_version is not the file's name")
  // and "needs exactly one of questions and builder".
  static PellPrompt verify(std::string_view name, std::string_view pinned, std::string_view data);

 private:
  std::optional<std::string> appDirectory_;
};

namespace PellPrompts {
// Every loadable name with its digest, in name order.
const std::vector<PellPromptPin>& pins();
// Pinned names that are retired; nothing consults the list.
const std::vector<std::string>& retired();
// PellPromptsLoader::standard().load(...).
PellPrompt load(std::string_view name);
PellPrompt load(std::string_view purpose, std::string_view promptVersion);
// Every pinned document in table order; the first error stops.
std::vector<PellPrompt> all();
// purpose + "@" + promptVersion + "#" + the SHA-256 of the questions' canonical text.
// Throws PyJSONError::nonFiniteFloat.
std::string questionsRef(std::string_view purpose, std::string_view promptVersion,
                         const PyJSON& questions);
}  // namespace PellPrompts

}  // namespace tavrel::engine
