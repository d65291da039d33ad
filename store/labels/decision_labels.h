// Writes and reads of decision labels and batches (records:
// store/records/decision_label_records.h).
//
// The memory's decision makers insert batches and labels; the decision replay inserts
// batches of its own; the memory judge writes verdicts; the write-path replay deletes a
// session's batches before it runs the session again; the app records what the person did
// about a decision's target and exports both tables.
//
// Who last labelled a row is kept in `label_source`, and the last writer wins: an insert
// keeps the record's value (normally "model"); a verdict writes "judge", or "replay" for
// `JudgeVerdict::overruledByReplay`; a user action writes "user".
//
// Every operation is one read or one write transaction of the store's queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/decision_label_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Inserts the label with every record column (absent optionals as NULL) and returns the new
// row id; a label that carries an id is inserted under it and fails when it is taken. A
// `batchID` that names no batch fails with the database's foreign-key error.
int64_t insertDecisionLabel(TavrelStore& store, const DecisionLabelRecord& label);
// The same insert inside a write already in progress.
int64_t insertDecisionLabel(platform::Database& db, const DecisionLabelRecord& label);

// The label with that id, or none.
std::optional<DecisionLabelRecord> decisionLabel(TavrelStore& store, int64_t id);

// Inserts the batch and returns its new row id. A `sessionID` that names no session fails
// with the database's foreign-key error.
int64_t insertDecisionBatch(TavrelStore& store, const DecisionBatchRecord& batch);
int64_t insertDecisionBatch(platform::Database& db, const DecisionBatchRecord& batch);

// The batch with that id, or none.
std::optional<DecisionBatchRecord> decisionBatch(TavrelStore& store, int64_t id);

// Deletes the batches of a capture session, and their labels with them, and returns the
// number of batches deleted (labels are not counted). Labels outside any batch stay.
int64_t deleteDecisionBatchesInSession(TavrelStore& store, int64_t sessionID);

// Writes a verdict on the label, whatever its state and earlier verdict: verdict, the
// judge's answer, model and reason, `judged_at` = at, and `label_source` "replay" for
// `overruledByReplay`, else "judge". An id that names no label changes nothing.
void setDecisionLabelVerdict(TavrelStore& store, int64_t id, JudgeVerdict verdict,
                             const std::optional<std::string>& answerJSON,
                             const std::string& model, const std::optional<std::string>& reason,
                             int64_t at);

// Records what the person did on every fresh label about (targetTable, targetID): sets
// `user_action` and `label_source` = "user". Verdicts are untouched.
void setDecisionLabelUserAction(TavrelStore& store, const std::string& targetTable,
                                int64_t targetID, const std::string& action);
// The same for the one label with that id, when it is fresh.
void setDecisionLabelUserAction(TavrelStore& store, int64_t id, const std::string& action);

// Every batch, by id.
std::vector<DecisionBatchRecord> exportDecisionBatches(TavrelStore& store);
// Every label, oldest first (equal times by id).
std::vector<DecisionLabelRecord> decisionLabels(TavrelStore& store);

}  // namespace tavrel::store
