#include "cli/arguments.h"

#include <algorithm>
#include <charconv>

#include "cli/cli_errors.h"

namespace tavrel::cli {

bool hasWord(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::optional<int64_t> parseWholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude as unsigned so that the most negative value reads too.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    if (magnitude == kMaxPositive + 1) return INT64_MIN;
    return -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

bool ArgumentList::flag(std::string_view name) {
  std::string word = "--" + std::string(name);
  bool found = false;
  for (auto it = words_.begin(); it != words_.end();) {
    if (*it == word) {
      it = words_.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

std::optional<std::string> ArgumentList::option(std::string_view name) {
  std::string word = "--" + std::string(name);
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] != word) continue;
    if (i + 1 >= words_.size()) throw CLIError::usage(word + " needs a value.");
    std::string value = words_[i + 1];
    words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i),
                 words_.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return value;
  }
  std::string prefix = word + "=";
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i].rfind(prefix, 0) != 0) continue;
    std::string value = words_[i].substr(prefix.size());
    words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i));
    if (value.empty()) throw CLIError::usage(word + " needs a value.");
    return value;
  }
  return std::nullopt;
}

std::optional<int64_t> ArgumentList::intOption(std::string_view name, int64_t min) {
  auto value = option(name);
  if (!value) return std::nullopt;
  auto number = parseWholeNumber(*value);
  if (!number || *number < min) {
    throw CLIError::usage("--" + std::string(name) + " must be a whole number " +
                          std::to_string(min) + " or greater, not \"" + *value + "\".");
  }
  return number;
}

std::vector<std::string> ArgumentList::rest() {
  for (const auto& w : words_) {
    if (w.rfind("--", 0) == 0) throw CLIError::usage("Unknown option " + w + ".");
  }
  std::vector<std::string> out = std::move(words_);
  words_.clear();
  return out;
}

std::optional<ArgumentList::Step> ArgumentList::next(
    std::initializer_list<std::string_view> valued) {
  if (words_.empty()) return std::nullopt;
  Step step{.option = {}, .value = std::move(words_.front())};
  words_.erase(words_.begin());
  if (step.value.rfind("--", 0) != 0) return step;
  std::string_view name = std::string_view(step.value).substr(2);
  for (std::string_view option : valued) {
    if (name != option) continue;
    if (words_.empty()) throw CLIError::usage(step.value + " needs a value.");
    step.option = option;
    step.value = std::move(words_.front());
    words_.erase(words_.begin());
    return step;
  }
  return step;
}

}  // namespace tavrel::cli
