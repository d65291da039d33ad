// Reading a command's words: flags, options with values, whole-number options and the
// remaining words. Options are "--name value" or "--name=value", matched exactly and
// case-sensitively. Each operation removes what it takes; a command reads its flags and
// options first and calls `rest()` last, which refuses any "--" word left over.
//
//   ArgumentList args(words);
//   bool full = args.flag("full");
//   std::optional<int64_t> limit = args.intOption("limit", 1);
//   std::vector<std::string> query = args.rest();
//
// A command whose options come only as "--name value" and may repeat (a later one replacing
// an earlier one, or each adding to a list) reads its words in order with `next` instead:
//
//   while (auto step = args.next({"mode", "text"})) {
//     if (step->option == "mode") mode = step->value;
//     else if (step->option == "text" || step->option.empty()) text.push_back(step->value);
//   }
#pragma once

#include <cstdint>
#include <initializer_list>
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

  // One word read from the front.
  struct Step {
    // The option's name without its dashes; empty for a word that is no option of `valued`.
    std::string option;
    // The option's value, or the word itself.
    std::string value;
  };
  // Takes the first word; when it is "--name" for a name in `valued`, takes the word after
  // it (whatever it is) as its value too. "--name=value" is not read as an option here: it
  // comes back as a word, like any other, for the caller to accept or refuse. None when no
  // word is left; throws CLIError::usage "--name needs a value." when an option of `valued`
  // is the last word.
  std::optional<Step> next(std::initializer_list<std::string_view> valued);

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
