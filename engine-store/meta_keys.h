// The keys of the memory file's meta table and the three kinds of value stored there.
//
// Every key the engine uses is named here once: the static keys (MetaKey::all() lists them
// in a fixed order) and three families built from parts (a session's title, a typed field's
// send funnel, a day's capture coverage). A value is a text, an integer or a double, stored
// as text: integers in decimal, doubles in Python's shortest repr.
//
//   writer.metaSet(MetaKey::zuzudDay(), MetaValue(MaskedText::trusted("2025-06-01")));
//   reader.metaGet(MetaKey::obScanT());      // MaskedText or none
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine-core/masked_text.h"

namespace tavrel::engine {

class MetaKey {
 public:
  explicit MetaKey(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  const std::string& description() const { return name_; }
  friend bool operator==(const MetaKey&, const MetaKey&) = default;

  static MetaKey dockClicksDropped() { return MetaKey("dock_clicks_dropped"); }
  static MetaKey promptKeys() { return MetaKey("prompt_keys"); }
  static MetaKey saidMasked() { return MetaKey("said_masked"); }
  static MetaKey v2Backfill() { return MetaKey("v2_backfill"); }
  static MetaKey ocrSeen() { return MetaKey("ocr_seen"); }
  static MetaKey repliesBackfill() { return MetaKey("replies_backfill"); }
  static MetaKey replyBodies() { return MetaKey("reply_bodies"); }
  static MetaKey sessionTitles() { return MetaKey("session_titles"); }
  static MetaKey promptImages() { return MetaKey("prompt_images"); }
  static MetaKey thingRules() { return MetaKey("thing_rules"); }
  static MetaKey dirtyFrom() { return MetaKey("dirty_from"); }
  static MetaKey sentScanT() { return MetaKey("sent_scan_t"); }
  static MetaKey resumeRuns() { return MetaKey("resume_runs"); }
  static MetaKey continueRules() { return MetaKey("continue_rules"); }
  static MetaKey titleRules() { return MetaKey("title_rules"); }
  static MetaKey obScanT() { return MetaKey("ob_scan_t"); }
  static MetaKey agentAsksHW() { return MetaKey("agent_asks_hw"); }
  static MetaKey listRN() { return MetaKey("list_rn"); }
  static MetaKey listPush() { return MetaKey("list_push"); }
  static MetaKey srcListDirty() { return MetaKey("src_list_dirty"); }
  static MetaKey ghRefreshT() { return MetaKey("gh_refresh_t"); }
  static MetaKey ghPoll() { return MetaKey("gh_poll"); }
  static MetaKey obTick() { return MetaKey("ob_tick"); }
  static MetaKey asksTick() { return MetaKey("asks_tick"); }
  static MetaKey listTick() { return MetaKey("list_tick"); }
  static MetaKey zuzudHW() { return MetaKey("zuzud_hw"); }
  static MetaKey zuzudRN() { return MetaKey("zuzud_rn"); }
  static MetaKey zuzudStatus() { return MetaKey("zuzud_status"); }
  static MetaKey zuzudBrief() { return MetaKey("zuzud_brief"); }
  static MetaKey zuzudAsks() { return MetaKey("zuzud_asks"); }
  static MetaKey listMode() { return MetaKey("list_mode"); }
  static MetaKey zuzudDay() { return MetaKey("zuzud_day"); }
  static MetaKey zuzudPruneDay() { return MetaKey("zuzud_prune_day"); }
  static MetaKey zuzudAdopted() { return MetaKey("zuzud_adopted"); }
  // The 34 static keys in their fixed order.
  static const std::vector<MetaKey>& all();

  // "session_title:" tool ":" session
  static MetaKey sessionTitle(const MaskedText& tool, const MaskedText& session);
  // "send_funnel:" snapshot ":" block
  static MetaKey sendFunnel(const MaskedText& snapshot, const MaskedText& block);
  // "capture_cov:" day
  static MetaKey captureCoverage(const std::string& day);

 private:
  std::string name_;
};

struct MetaKeyHash {
  size_t operator()(const MetaKey& k) const { return std::hash<std::string>()(k.name()); }
};

// A meta value: text, integer or double.
class MetaValue {
 public:
  MetaValue(MaskedText v) : v_(std::move(v)) {}
  template <size_t N>
  MetaValue(const char (&literal)[N]) : v_(MaskedText(literal)) {}
  MetaValue(int64_t v) : v_(v) {}
  MetaValue(int v) : v_(static_cast<int64_t>(v)) {}
  MetaValue(double v) : v_(v) {}

  // The text stored in the table: the text, the integer in decimal, the double as repr.
  MaskedText storedText() const;
  friend bool operator==(const MetaValue&, const MetaValue&) = default;

 private:
  std::variant<MaskedText, int64_t, double> v_;
};

}  // namespace tavrel::engine
