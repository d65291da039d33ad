// The three-way merge of a lane's anchor and title.
//
// Several writers change a lane's anchor and title without seeing each other: the agent's
// hooks, tool calls, detectors, the app's views and the user. A writer reads the lane,
// decides, and writes later; meanwhile another writer may have changed other parts of the
// same anchor. `FlowLaneFlagMerge::write` makes such a write lose nothing: it compares what
// the writer started from (`base`), what it wants (`proposed`) and what is stored now
// (`onto`), key by key of the anchor's JSON form, and settles the title by the precedence of
// title sources:
//
//   base:     {"app":"A"}                 title "x"
//   proposed: {"app":"A","work_url":U}    (the writer adds a page)
//   onto:     {"app":"A","cwd":"/src"}    (another writer added a folder meanwhile)
//   write(base, proposed, false, onto).anchor   // {"app":"A","cwd":"/src","work_url":U}
//
// Anchor keys merge in groups: "agent_pid" with "agent_started_at", every other key alone,
// and the title keys ("title_source", "title_snapshot_id") together with the title itself
// when a title is proposed. A group the writer did not change stays as stored; a group only
// the writer changed takes the writer's values; a group both changed keeps what was stored
// first. `publish` is the same merge the other way: a committed change carried onto a local
// copy that may hold edits of its own (a local title edit always survives).
//
// The session store runs `write` inside the one write that reads and stores the lane's
// anchor and title (FlowSessionStore::setFlags). Pure functions; they never fail: JSON that
// does not parse counts as an empty object, and a merged object that does not read back as
// an anchor leaves `onto`'s anchor in place.
#pragma once

#include <string>

#include "flow/session/anchors.h"
#include "flow/session/lanes.h"

namespace tavrel::flow::FlowLaneFlagMerge {

// A lane's mergeable flags.
struct Value {
  LaneAnchor anchor{};
  std::string title{};

  static Value of(const FlowLane& lane) { return {lane.anchor, lane.title}; }
  bool operator==(const Value&) const = default;
};

// The value to store (see above).
Value write(const Value& base, const Value& proposed, bool titleProposed, const Value& onto);
// The new local copy after `base` was committed as `committed`.
Value publish(const Value& base, const Value& committed, const Value& onto);
// The anchor merge both use. With `includeTitleKeys` false the title keys stay as in `onto`.
LaneAnchor mergeAnchor(const LaneAnchor& base, const LaneAnchor& incoming, const LaneAnchor& onto,
                       bool includeTitleKeys);

}  // namespace tavrel::flow::FlowLaneFlagMerge
