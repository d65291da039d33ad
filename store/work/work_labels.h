// Work labels: the person's verdict, for one day, on a work item or on a candidate that never
// became one (real, not a task, should have been, right to skip, missed). Labelling the same
// subject again on the same day replaces the earlier verdict: by work item when the label
// names one, else by candidate key. Labels outlive their item and moment (the references are
// cleared).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/records/work_records.h"
#include "store/store_errors.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Stores the label (its `id` ignored), replacing the same day's label of the same subject, in
// one write; returns the new row's id.
int64_t labelWork(TavrelStore& store, const WorkLabelRecord& label);
// The day's labels by `labeled_at`, then id.
std::vector<WorkLabelRecord> workLabels(TavrelStore& store, const std::string& day);
// Every label by day (as text), `labeled_at`, id.
std::vector<WorkLabelRecord> exportWorkLabels(TavrelStore& store);

}  // namespace tavrel::store
