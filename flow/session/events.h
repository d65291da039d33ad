// The flow's feedback events: user-visible moments (a session started, a next step shown, a
// drift alert and the user's choice, a tip, a recap) with a few typed properties. Each is
// stored as one `flow_events` row whose `props_json` is `propsJSON()`, and read back by the
// reviews:
//
//   FlowEvent e{FlowEventKind::driftChoice, 7, {{"choice", FlowEventValue::label("queue")},
//                                               {"minutes", FlowEventValue::integer(-3)}}, at};
//   e.propsJSON();   // {"choice":"queue","minutes":-3}
//
// The properties text is compact JSON with the names in ascending order; a label or name is
// quoted with tab, line feed, double quote and backslash as two-character escapes and every
// other control character as "\u00xx", so the text always reads back as JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/enum_texts.h"
#include "store/records/flow_records.h"

namespace tavrel::flow {

enum class FlowEventKind {
  flowSessionStarted,
  flowSessionEnded,
  nextRequested,
  nextShown,
  nextAccepted,
  nextDismissed,
  nextRefused,
  driftAlertShown,
  driftChoice,
  tipShown,
  tipActed,
  intentCheckShown,
  intentCheckOpened,
  draftRequested,
  autoRecapShown,
  recapShown
};
TAVREL_ENUM_TEXTS(FlowEventKind, "flow_session_started", "flow_session_ended", "next_requested",
                  "next_shown", "next_accepted", "next_dismissed", "next_refused",
                  "drift_alert_shown", "drift_choice", "tip_shown", "tip_acted",
                  "intent_check_shown", "intent_check_opened", "draft_requested",
                  "auto_recap_shown", "recap_shown");

// One property value: a 64-bit integer, a flag or a label.
struct FlowEventValue {
  enum class Kind { integer, flag, label };
  Kind kind = Kind::integer;
  int64_t number = 0;
  bool flagValue = false;
  std::string text{};

  static FlowEventValue integer(int64_t v) { return {Kind::integer, v, false, {}}; }
  static FlowEventValue flag(bool v) { return {Kind::flag, 0, v, {}}; }
  static FlowEventValue label(std::string v) { return {Kind::label, 0, false, std::move(v)}; }
  bool operator==(const FlowEventValue&) const = default;
};

using FlowEventProps = std::map<std::string, FlowEventValue>;

struct FlowEvent {
  FlowEventKind kind = FlowEventKind::nextShown;
  // The lane it concerns.
  std::optional<int64_t> laneID{};
  FlowEventProps props{};
  int64_t at = 0;

  bool operator==(const FlowEvent&) const = default;

  // The properties as one compact JSON object, names in ascending order: integers in
  // decimal, flags as true or false, labels quoted. No properties give "{}".
  std::string propsJSON() const;
  // The JSON string literal of a name or label (see above).
  static std::string quoted(std::string_view text);

  // The properties of a stored text: in a JSON object, booleans become flags, other
  // numbers integers (a fraction cut off; a number beyond 64 bits is left out), strings
  // labels; other values are left out. Text that is not a JSON object gives no properties.
  static FlowEventProps decodeProps(std::string_view text);
  // The event of a stored row; none when its kind word is not one of the sixteen.
  static std::optional<FlowEvent> fromRecord(const store::FlowEventRecord& record);
};

}  // namespace tavrel::flow
