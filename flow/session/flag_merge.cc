#include "flow/session/flag_merge.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tavrel::flow::FlowLaneFlagMerge {

namespace {

// Keys merged as one unit.
const std::vector<std::vector<std::string>> kFixedGroups{{"agent_pid", "agent_started_at"}};
// The keys that belong to the title rather than to the anchor proper.
const std::vector<std::string> kTitleKeys{"title_source", "title_snapshot_id"};

bool inFixedGroup(const std::string& key) {
  for (const auto& group : kFixedGroups) {
    if (std::find(group.begin(), group.end(), key) != group.end()) return true;
  }
  return false;
}

bool isTitleKey(const std::string& key) {
  return std::find(kTitleKeys.begin(), kTitleKeys.end(), key) != kTitleKeys.end();
}

// The anchor's JSON object, or the empty object when its text does not parse as one.
json::Value objectOf(const LaneAnchor& anchor) {
  std::optional<json::Value> v = json::tryParse(anchor.encoded());
  if (!v || !v->isObject()) return json::Value(json::Object{});
  return std::move(*v);
}

// The canonical text of a member (sorted keys, no white space), or none when absent or
// when it cannot be written (which then counts as different from everything).
struct Canonical {
  bool present = false;
  bool writable = true;
  std::string text;
};

Canonical canonical(const json::Value& object, const std::string& key) {
  const json::Value* v = object.find(key);
  if (!v) return {};
  try {
    return {true, true, json::write(*v)};
  } catch (const Error&) {
    return {true, false, {}};
  }
}

bool sameMember(const json::Value& a, const json::Value& b, const std::string& key) {
  const Canonical ca = canonical(a, key);
  const Canonical cb = canonical(b, key);
  if (!ca.present || !cb.present) return ca.present == cb.present;
  return ca.writable && cb.writable && ca.text == cb.text;
}

bool sameGroup(const json::Value& a, const json::Value& b, const std::vector<std::string>& group) {
  return std::all_of(group.begin(), group.end(),
                     [&](const std::string& key) { return sameMember(a, b, key); });
}

// Sets or removes each key of `group` in `out` as it is in `from`.
void copyGroup(json::Value& out, const json::Value& from, const std::vector<std::string>& group) {
  for (const std::string& key : group) {
    json::Object& members = out.asObject();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&](const json::Member& m) { return m.first == key; }),
                  members.end());
    if (const json::Value* v = from.find(key)) out.set(key, *v);
  }
}

bool sameTitle(const Value& a, const Value& b) {
  return a.title == b.title && a.anchor.titleSource == b.anchor.titleSource &&
         a.anchor.titleSnapshotID == b.anchor.titleSnapshotID;
}

void takeTitle(Value& result, const Value& from) {
  result.title = from.title;
  result.anchor.titleSource = from.anchor.titleSource;
  result.anchor.titleSnapshotID = from.anchor.titleSnapshotID;
}

}  // namespace

LaneAnchor mergeAnchor(const LaneAnchor& base, const LaneAnchor& incoming, const LaneAnchor& onto,
                       bool includeTitleKeys) {
  // 1. The writer changed nothing.
  if (incoming == base) return onto;
  // 2. Nothing changed under the writer.
  if (onto == base) {
    LaneAnchor result = incoming;
    if (!includeTitleKeys) {
      result.titleSource = onto.titleSource;
      result.titleSnapshotID = onto.titleSnapshotID;
    }
    return result;
  }
  // 3. Key by key.
  const json::Value b = objectOf(base);
  const json::Value in = objectOf(incoming);
  const json::Value on = objectOf(onto);
  std::vector<std::vector<std::string>> groups = kFixedGroups;
  std::vector<std::string> singles;
  for (const json::Value* object : {&b, &in, &on}) {
    for (const json::Member& m : object->asObject()) {
      if (inFixedGroup(m.first) || isTitleKey(m.first)) continue;
      if (std::find(singles.begin(), singles.end(), m.first) == singles.end()) {
        singles.push_back(m.first);
      }
    }
  }
  for (const std::string& key : singles) groups.push_back({key});
  if (includeTitleKeys) groups.push_back(kTitleKeys);

  json::Value result = on;
  for (const auto& group : groups) {
    if (sameGroup(b, in, group)) continue;                      // the writer left it alone
    if (sameGroup(on, b, group)) copyGroup(result, in, group);  // only the writer changed it
    // Otherwise both changed it: the stored value, which came first, stays.
  }
  try {
    return LaneAnchor::fromJSON(json::parse(json::write(result)));
  } catch (const Error&) {
    return onto;
  }
}

Value write(const Value& base, const Value& proposed, bool titleProposed, const Value& onto) {
  Value result = onto;
  result.anchor = mergeAnchor(base.anchor, proposed.anchor, onto.anchor, !titleProposed);
  if (!titleProposed) return result;
  if (sameTitle(onto, base)) {
    takeTitle(result, proposed);
  } else if (proposed.anchor.titleSource == FlowTitleSource::user) {
    takeTitle(result, proposed);
  } else if (FlowTitle::replaces(onto.title, onto.anchor.titleSource, proposed.title,
                                 proposed.anchor.titleSource.value_or(FlowTitleSource::provider))) {
    takeTitle(result, proposed);
  } else {
    takeTitle(result, onto);
  }
  return result;
}

Value publish(const Value& base, const Value& committed, const Value& onto) {
  Value result = onto;
  result.anchor = mergeAnchor(base.anchor, committed.anchor, onto.anchor, false);
  if (sameTitle(onto, base)) takeTitle(result, committed);
  return result;
}

}  // namespace tavrel::flow::FlowLaneFlagMerge
