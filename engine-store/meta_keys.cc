#include "engine-store/meta_keys.h"

#include "engine-core/py_number.h"

namespace tavrel::engine {

const std::vector<MetaKey>& MetaKey::all() {
  static const std::vector<MetaKey> keys = {
      dockClicksDropped(), promptKeys(),    saidMasked(),    v2Backfill(),   ocrSeen(),
      repliesBackfill(),   replyBodies(),   sessionTitles(), promptImages(), thingRules(),
      dirtyFrom(),         sentScanT(),     resumeRuns(),    continueRules(), titleRules(),
      obScanT(),           agentAsksHW(),   listRN(),        listPush(),     srcListDirty(),
      ghRefreshT(),        ghPoll(),        obTick(),        asksTick(),     listTick(),
      zuzudHW(),           zuzudRN(),       zuzudStatus(),   zuzudBrief(),   zuzudAsks(),
      listMode(),          zuzudDay(),      zuzudPruneDay(), zuzudAdopted()};
  return keys;
}

MetaKey MetaKey::sessionTitle(const MaskedText& tool, const MaskedText& session) {
  return MetaKey("session_title:" + tool.string() + ":" + session.string());
}

MetaKey MetaKey::sendFunnel(const MaskedText& snapshot, const MaskedText& block) {
  return MetaKey("send_funnel:" + snapshot.string() + ":" + block.string());
}

MetaKey MetaKey::captureCoverage(const std::string& day) { return MetaKey("capture_cov:" + day); }

MaskedText MetaValue::storedText() const {
  if (const MaskedText* t = std::get_if<MaskedText>(&v_)) return *t;
  if (const int64_t* i = std::get_if<int64_t>(&v_)) return MaskedText::trusted(std::to_string(*i));
  return MaskedText::trusted(PyNumber::repr(std::get<double>(v_)));
}

}  // namespace tavrel::engine
