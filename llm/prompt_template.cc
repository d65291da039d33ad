#include "llm/prompt_template.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "llm/cache_files.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace tavrel::llm {

namespace {

// One placeholder found by the scan: where it starts and ends in the text, and its name.
struct Placeholder {
  size_t begin;  // at "{{"
  size_t end;    // just after "}}"
  std::string name;
};

// The next placeholder at or after `from`, or none when the rest is plain text.
std::optional<Placeholder> nextPlaceholder(std::string_view text, size_t from) {
  size_t open = text.find("{{", from);
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = text.find("}}", open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  std::string name =
      platform::trimmed(text.substr(open + 2, close - open - 2), platform::TrimSet::whitespaces);
  return Placeholder{open, close + 2, std::move(name)};
}

std::string fill(std::string_view text, const PromptTemplate::Variables& variables) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (auto p = nextPlaceholder(text, at)) {
    out.append(text.substr(at, p->begin - at));
    auto it = variables.find(p->name);
    if (it != variables.end()) {
      out += it->second;
    } else {
      out.append(text.substr(p->begin, p->end - p->begin));
    }
    at = p->end;
  }
  out.append(text.substr(at));
  return out;
}

bool isBlank(std::string_view line) {
  return platform::trimmed(line, platform::TrimSet::whitespaces).empty();
}

}  // namespace

// ---- Templates ------------------------------------------------------------------------------

PromptTemplate PromptTemplate::load(const std::string& name, const std::string& directory) {
  std::string path = platform::joinPath(directory, name + ".md");
  struct stat st {};
  // A dangling symbolic link is a missing file too.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) throw Error::notFound(name, path);
  std::string text;
  try {
    text = readRegularFile(path);
  } catch (const platform::FileError& e) {
    throw Error::unreadable(name, e.reason());
  }
  if (!platform::isWellFormedUTF8(text)) throw Error::unreadable(name, "not valid UTF-8 text");
  return PromptTemplate{name, std::move(text)};
}

PromptTemplate PromptTemplate::loadRole(ModelRole role, const std::string& directory) {
  return load(std::string(rawValue(role)), directory);
}

std::string PromptTemplate::render(const Variables& variables) const {
  return fill(system, variables);
}

std::vector<std::string> PromptTemplate::variables() const {
  std::vector<std::string> names;
  size_t at = 0;
  while (auto p = nextPlaceholder(system, at)) {
    if (!p->name.empty() && std::find(names.begin(), names.end(), p->name) == names.end())
      names.push_back(std::move(p->name));
    at = p->end;
  }
  return names;
}

std::vector<std::string> PromptTemplate::missingVariables(const Variables& variables) const {
  std::vector<std::string> missing;
  for (auto& name : this->variables())
    if (!variables.count(name)) missing.push_back(std::move(name));
  return missing;
}

PromptTemplate::Split PromptTemplate::renderSplit(
    const Variables& variables, const std::set<std::string>& volatileNames) const {
  std::vector<std::string_view> stable, changing;
  std::string_view body = system;
  size_t start = 0;
  for (;;) {
    size_t lf = body.find('\n', start);
    std::string_view line =
        body.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    bool isVolatile = false;
    size_t at = 0;
    while (auto p = nextPlaceholder(line, at)) {
      if (!p->name.empty() && volatileNames.count(p->name)) {
        isVolatile = true;
        break;
      }
      at = p->end;
    }
    if (isVolatile) {
      changing.push_back(line);
    } else if (!isBlank(line) || stable.empty() || !isBlank(stable.back())) {
      stable.push_back(line);
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  auto finish = [&](const std::vector<std::string_view>& lines) {
    return platform::trimmed(fill(platform::join(lines, "\n"), variables),
                             platform::TrimSet::whitespacesAndNewlines);
  };
  return Split{finish(stable), finish(changing)};
}

// ---- Prompt clock ---------------------------------------------------------------------------

std::string PromptClock::localTimestamp(double instant, std::string_view timeZoneID) {
  // An empty id is one the zone database does not know, not the host's zone.
  const std::string_view zone = timeZoneID.empty() ? "Etc/Unknown" : timeZoneID;
  // Whole seconds; ICU holds instants beyond a few million years at its limit anyway.
  const int64_t ms = std::isfinite(instant)
                         ? static_cast<int64_t>(std::clamp(std::floor(instant), -9e15, 9e15)) * 1000
                         : 0;
  return platform::formatLocalTime(ms, "yyyy-MM-dd'T'HH:mm:ssXXX", zone) + " (" +
         platform::formatLocalTime(ms, "EEEE", zone) + ", " + platform::timeZoneID(zone) + ")";
}

}  // namespace tavrel::llm
