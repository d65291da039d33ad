// Reading a command's words: flags, options with values, whole-number options and the
// remaining words. Options are "--name value" or "--name=value", matched exactly and
// case-sensitively. Each operation removes what it takes; a command reads its flags and
// options first and calls `rest()` last, which refuses any "--" word left over.
//
//   ArgumentList args(words);
//   bool full = args.flag("full");
//   std::optional<int64_t> limit = args.intOption("limit", 1);
//   std::vector<std::string> query = args.rest();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::cli {

class ArgumentList {
 public:
  explicit ArgumentList(std::vector<std::string> words) : words_(std::move(words)) {}

  // True when "--name" stands at least once; every such word is removed.
  bool flag(std::string_view name);
  // The value of the first "--name value" (the next word, whatever it is), else of the first
  // "--name=value". Throws CLIError::usage "--name needs a value." for a value-less option.
  std::optional<std::string> option(std::string_view name);
  // `option` read as a base-10 whole number (optional sign, digits only, 64-bit) of at least
  // `min`; throws CLIError::usage "--name must be a whole number <min> or greater, not
  // "<value>"." otherwise.
  std::optional<int64_t> intOption(std::string_view name, int64_t min);
  // The remaining words; throws CLIError::usage "Unknown option <word>." for the first word
  // beginning with "--".
  std::vector<std::string> rest();

  const std::vector<std::string>& words() const { return words_; }

 private:
  std::vector<std::string> words_;
};

// Whether `word` stands among `words`, as a whole word ("--json").
bool hasWord(const std::vector<std::string>& words, std::string_view word);

// Reads a base-10 whole number: an optional "+" or "-", then at least one digit, nothing
// else, within the signed 64-bit range.
std::optional<int64_t> parseWholeNumber(std::string_view text);

}  // namespace tavrel::cli
