#include "flow/drift/drift_match.h"

#include "flow/flow_errors.h"
#include "platform/json.h"
#include "platform/record_coding.h"
#include "platform/text.h"
#include "time/categories.h"

namespace tavrel::flow::DriftEngine {

namespace {

bool coveredByRule(const DriftRule& rule, const DriftForeground& foreground) {
  return rule.matches(foreground.appBundleID, foreground.domain);
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// An anchor that names only a working folder: no app, page, document, title or window.
bool onlyFolder(const LaneAnchor& anchor) {
  return !anchor.app && !anchor.documentPath && !anchor.workURL && !anchor.workTitle &&
         !anchor.titlePattern && !anchor.urlPattern && !anchor.windowNumber && anchor.cwd;
}

}  // namespace

std::optional<DriftMatch> match(const DriftForeground& foreground,
                                const std::vector<DriftRule>& rules) {
  std::vector<DriftRule> covering;
  for (const DriftRule& rule : rules) {
    if (rule.source != DriftRuleSource::exception && coveredByRule(rule, foreground)) {
      covering.push_back(rule);
    }
  }
  if (covering.empty() || excepted(foreground, rules)) return std::nullopt;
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
  for (const DriftRule& rule : rules) {
    if (rule.source == DriftRuleSource::exception && coveredByRule(rule, foreground)) return true;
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
