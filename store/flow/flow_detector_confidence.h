// Detector confidence per detector and app ("flow_detector_confidence"): outcomes counted,
// successes, when the detector was switched off for the app and the hook-confirmed finishes
// seen there since. Every count moves inside its statement, so racing observers lose nothing.
// Updates of a pair without a row change nothing and create none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One more attempt (and a success when `succeeded`); creates the pair's row on first use.
// Neither the switched-off instant nor its count is touched.
void recordFlowDetectorOutcome(TavrelStore& store, const std::string& detector,
                               const std::string& bundleID, bool succeeded, int64_t at);
// One more confirmed finish for every detector switched off in the app.
void recordFlowDetectorConfirmedFinish(TavrelStore& store, const std::string& bundleID, int64_t at);
// Switches the pair off from `disabledAt` (keeping its count) or back on (none: the count
// returns to 0).
void setFlowDetectorDisabled(TavrelStore& store, const std::string& detector,
                             const std::string& bundleID, std::optional<int64_t> disabledAt,
                             int64_t at);
// Rows matching what is given, by detector then app.
std::vector<FlowDetectorConfidenceRecord> flowDetectorConfidence(
    TavrelStore& store, const std::optional<std::string>& detector,
    const std::optional<std::string>& bundleID);

}  // namespace tavrel::store
