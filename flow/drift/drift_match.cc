#include "flow/drift/drift_match.h"

#include "flow/flow_errors.h"
#include "platform/json.h"
#include "platform/record_coding.h"
#include "platform/text.h"
#include "time/categories.h"

namespace tavrel::flow::DriftEngine {

namespace {

// A window's bundle identifier and host, lowercased once for many rules.
struct LoweredWindow {
  explicit LoweredWindow(const DriftForeground& f)
      : app(platform::lowercased(f.appBundleID)),
        domain(f.domain ? std::optional<std::string>(platform::lowercased(*f.domain))
                        : std::nullopt) {}
  bool coveredBy(const DriftRule& rule) const {
    return rule.matchesLowercased(app,
                                  domain ? std::optional<std::string_view>(*domain) : std::nullopt);
  }
  std::string app;
  std::optional<std::string> domain;
};

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// An anchor that names only a working folder: no app, page, document, title or window.
bool onlyFolder(const LaneAnchor& anchor) {
  return !anchor.app && !anchor.documentPath && !anchor.workURL && !anchor.workTitle &&
         !anchor.titlePattern && !anchor.urlPattern && !anchor.windowNumber && anchor.cwd;
}

}  // namespace

std::optional<DriftMatch> match(const DriftForeground& foreground,
                                const std::vector<DriftRule>& rules) {
  const LoweredWindow window(foreground);
  std::vector<DriftRule> covering;
  bool exception = false;
  for (const DriftRule& rule : rules) {
    if (!window.coveredBy(rule)) continue;
    if (rule.source == DriftRuleSource::exception) {
      exception = true;
    } else {
      covering.push_back(rule);
    }
  }
  if (covering.empty() || exception) return std::nullopt;
  DriftMatch found;
  if (covering.front().kind == DriftRuleKind::domain) {
    found.key = DriftKey::domain(DriftRule::normalised(foreground.domain.value_or("")));
  } else {
    found.key = DriftKey::app(DriftRule::normalised(foreground.appBundleID));
  }
  found.rules = std::move(covering);
  return found;
}

bool excepted(const DriftForeground& foreground, const std::vector<DriftRule>& rules) {
  const LoweredWindow window(foreground);
  for (const DriftRule& rule : rules) {
    if (rule.source == DriftRuleSource::exception && window.coveredBy(rule)) return true;
  }
  return false;
}

bool claims(const FlowLane& lane, const DriftForeground& foreground) {
  const LaneAnchor& anchor = lane.anchor;
  if (lane.kind == FlowLaneKind::work && anchor.documentPath) {
    const std::optional<std::string> mine =
        LaneAnchor::normalizedWorkDocumentPath(anchor.documentPath);
    const std::optional<std::string> theirs =
        LaneAnchor::normalizedWorkDocumentPath(foreground.documentPath);
    return mine && theirs && *mine == *theirs;
  }
  if (onlyFolder(anchor)) {
    // Neither app nor pattern nor window: the working folder's name in the title decides.
    const std::optional<std::string> name = LaneAnchor::folder(*anchor.cwd);
    return hasText(name) && foreground.windowTitle &&
           platform::containsIgnoringCase(*foreground.windowTitle, *name);
  }
  return anchor.matches(foreground.appBundleID, foreground.windowTitle, foreground.url,
                        foreground.documentPath);
}

std::optional<int64_t> claim(const DriftForeground& foreground,
                             const std::vector<FlowLane>& lanes) {
  std::optional<int64_t> claimed;
  bool several = false;
  for (const FlowLane& lane : lanes) {
    if (lane.lifetime != FlowLifetime::open || !claims(lane, foreground)) continue;
    if (claimed) several = true;
    claimed = lane.id;
  }
  if (several) return std::nullopt;
  if (claimed) return claimed;
  const std::optional<std::string_view> domain =
      foreground.domain ? std::optional<std::string_view>(*foreground.domain) : std::nullopt;
  if (time::TimeClassifier::category(foreground.appBundleID, domain) !=
      time::GeneralCategory::messaging) {
    return std::nullopt;
  }
  for (const FlowLane& lane : lanes) {
    const LaneAnchor& anchor = lane.anchor;
    if (lane.lifetime == FlowLifetime::open && !anchor.workTitle && !anchor.workURL &&
        !anchor.documentPath && anchor.app &&
        platform::equalIgnoringCase(*anchor.app, foreground.appBundleID)) {
      return lane.id;
    }
  }
  return std::nullopt;
}

std::vector<DriftRule> builtinRules(std::string_view data) {
  const json::Value document = json::parse(data);
  coding::Path path;
  coding::ObjectReader reader(document, path);
  const json::Value& rows = reader.required("rules");
  if (!rows.isArray()) {
    throw DecodingError(DecodingError::Kind::typeMismatch, {"rules"},
                        "Expected to decode Array but found another value instead.");
  }
  std::vector<DriftRule> rules;
  rules.reserve(rows.asArray().size());
  for (const json::Value& row : rows.asArray()) rules.push_back(DriftRule::fromJSON(row));
  for (const DriftRule& rule : rules) {
    if (rule.source != DriftRuleSource::builtin)
      throw DriftBuiltinError::notBuiltin(rule.pattern());
    if (rule.pattern().empty()) throw DriftBuiltinError::emptyPattern();
  }
  return rules;
}

}  // namespace tavrel::flow::DriftEngine
