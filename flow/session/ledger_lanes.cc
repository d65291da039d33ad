#include "flow/session/ledger_lanes.h"

#include <algorithm>
#include <set>

#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/records/entity_naming.h"

namespace tavrel::flow {

// ---- FlowLedger ------------------------------------------------------------------------------

int64_t FlowLedger::clippedMs(const store::TimeLedgerRecord& row, int64_t from, int64_t to) {
  const int64_t ms = std::min(row.endedAt, to) - std::max(row.startedAt, from);
  return std::max<int64_t>(ms, 0);
}

std::optional<size_t> FlowLedger::laneIndex(const store::TimeLedgerRecord& row,
                                            const std::vector<FlowLane>& lanes) {
  const std::optional<std::string_view> title =
      row.windowTitle ? std::optional<std::string_view>(*row.windowTitle) : std::nullopt;
  const std::optional<std::string_view> url =
      row.url ? std::optional<std::string_view>(*row.url) : std::nullopt;
  // One window against every lane: its folds are made once.
  const WindowTexts window(row.appBundleID, title, url, std::nullopt);
  for (size_t i = 0; i < lanes.size(); ++i) {
    if (lanes[i].anchor.matches(window)) return i;
  }
  return std::nullopt;
}

std::optional<FlowLane> FlowLedger::lane(const store::TimeLedgerRecord& row,
                                         const std::vector<FlowLane>& lanes) {
  const std::optional<size_t> i = laneIndex(row, lanes);
  if (!i) return std::nullopt;
  return lanes[*i];
}

time::GeneralCategory FlowLedger::category(const store::TimeLedgerRecord& row) {
  return time::TimeClassifier::category(row.appBundleID, row.domain);
}

// ---- LaneProjects ----------------------------------------------------------------------------

namespace {

// The separators of title pieces: dashes, bar, middle dot, colon, at and hash signs, line
// breaks.
bool isTitleSeparator(char32_t c) {
  switch (c) {
    case U'\u2014':
    case U'\u2013':
    case U'|':
    case U'\u00B7':
    case U':':
    case U'@':
    case U'#':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
      return true;
    default:
      return c >= 0x0A && c <= 0x0D;
  }
}

void appendTitlePieces(std::string_view text, std::vector<std::string>& out) {
  size_t start = 0;
  auto flush = [&](size_t end) {
    std::string piece =
        platform::trimmed(text.substr(start, end - start), platform::TrimSet::whitespaces);
    if (!piece.empty()) out.push_back(std::move(piece));
  };
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    if (isTitleSeparator(platform::nextCodePoint(text, i))) {
      flush(at);
      start = i;
    }
  }
  flush(text.size());
}

std::vector<std::string> splitPath(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    if (slash > start) pieces.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return pieces;
}

}  // namespace

std::vector<std::string> LaneProjects::pathSegments(std::string_view pattern) {
  if (pattern.starts_with("https://")) pattern.remove_prefix(8);
  if (pattern.starts_with("http://")) pattern.remove_prefix(7);
  pattern = pattern.substr(0, pattern.find_first_of("?#"));
  std::vector<std::string> pieces = splitPath(pattern);
  if (!pieces.empty() && pieces.front().find('.') != std::string::npos) {
    pieces.erase(pieces.begin());
  }
  return pieces;
}

std::vector<std::string> LaneProjects::candidates(const LaneAnchor& anchor,
                                                  const std::optional<std::string>& title) {
  std::vector<std::string> names;
  if (anchor.cwd) {
    std::vector<std::string> folders = splitPath(*anchor.cwd);
    std::erase(folders, "~");
    if (folders.size() >= 2) names.push_back(folders[folders.size() - 2]);
    if (!folders.empty()) names.push_back(folders.back());
  }
  if (anchor.urlPattern) {
    for (std::string& piece : pathSegments(*anchor.urlPattern)) names.push_back(std::move(piece));
  }
  if (anchor.titlePattern) appendTitlePieces(*anchor.titlePattern, names);
  if (title) appendTitlePieces(*title, names);
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (std::string& name : names) {
    if (seen.insert(platform::lowercased(name)).second) unique.push_back(std::move(name));
  }
  return unique;
}

std::optional<int64_t> LaneProjects::resolve(const LaneAnchor& anchor,
                                             const std::optional<std::string>& title,
                                             store::TavrelStore& store) {
  for (const std::string& candidate : candidates(anchor, title)) {
    const std::string key = store::EntityNaming::normalize(candidate);
    if (key.empty()) continue;
    const std::vector<store::EntityRecord> found =
        store::findEntities(store, key, store::EntityType::project);
    if (!found.empty() && found.front().id) return found.front().id;
  }
  return std::nullopt;
}

}  // namespace tavrel::flow
