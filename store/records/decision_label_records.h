// Decision labels and batches as stored records.
//
// Every calibrated decision the memory asks of a model is kept as a label: the role and
// question that asked, the state the model was shown, its answer and confidence, who served
// it, whether the caller acted on it, and later what a judge, a replay or the person made of
// it. A request carrying several questions is kept as one batch ("decision_batches": the
// shared state and per-question metadata) with one label per answered question pointing at
// it; a label may also stand alone. Deleting a batch deletes its labels (the schema's
// cascading key on `batch_id`).
//
// "decision_labels" has three more columns that these records do not carry
// (`question_version`, `options_count`, `candidate_set_hash`): only the label stamp of the
// invocations and replay-written labels fill them; an insert through these records leaves
// them NULL and a read ignores them. Row and JSON coding: platform/record.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"

namespace tavrel::store {

// What a judge (or a replay) concluded about a label's answer.
enum class JudgeVerdict { confirmed, overruled, cannotTell, overruledByReplay };
TAVREL_ENUM_TEXTS(JudgeVerdict, "confirmed", "overruled", "cannot_tell", "overruled_by_replay");

// The verdicts a model judge may return (confirmed, overruled, cannot_tell, in this order);
// `overruledByReplay` is given only by a replay.
const std::vector<JudgeVerdict>& judgeCases();

// One row of "decision_labels".
struct DecisionLabelRecord {
  std::optional<int64_t> id{};
  // The model role that asked ("memory_select", "entity_admit", "followup_triage", ...).
  std::string role{};
  // The question's key within its request ("adds_new_fact").
  std::string question{};
  // "choice", "score" or "noul" (a yes/no question).
  std::string kind{};
  std::optional<std::string> targetTable{};
  std::optional<int64_t> targetID{};
  // The state object the model was shown, as JSON text.
  std::string stateJSON{};
  // The question's and the answer's wire JSON.
  std::string questionJSON{};
  // JSON array of the snapshot ids the decision rests on.
  std::string sourceIDs = "[]";
  std::string answerJSON{};
  std::optional<double> confidence{};
  // "decision" or "adapter".
  std::string servedBy{};
  std::string model{};
  // Whether the caller acted on the answer.
  bool applied = true;
  std::optional<JudgeVerdict> judgeVerdict{};
  std::optional<std::string> judgeAnswerJSON{};
  std::optional<std::string> judgeModel{};
  std::optional<std::string> judgeReason{};
  // What the person did about the decision's target, as the app words it.
  std::optional<std::string> userAction{};
  // "fresh" for every label written; the judge queue and the statistics read only these.
  std::string state = "fresh";
  int64_t createdAt = 0;
  std::optional<int64_t> judgedAt{};
  std::optional<int64_t> batchID{};
  // Who last labelled the row: "model", "judge", "replay", "user" or the stamp's source.
  std::string labelSource = "model";
  std::optional<std::string> policyVersion{};

  static constexpr std::string_view databaseTableName = "decision_labels";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = DecisionLabelRecord;
    return Members{member("id", &R::id),
                   member("role", &R::role),
                   member("question", &R::question),
                   member("kind", &R::kind),
                   member("target_table", &R::targetTable),
                   member("target_id", &R::targetID),
                   member("state_json", &R::stateJSON),
                   member("question_json", &R::questionJSON),
                   member("source_ids", &R::sourceIDs),
                   member("answer_json", &R::answerJSON),
                   member("confidence", &R::confidence),
                   member("served_by", &R::servedBy),
                   member("model", &R::model),
                   member("applied", &R::applied),
                   member("judge_verdict", &R::judgeVerdict),
                   member("judge_answer_json", &R::judgeAnswerJSON),
                   member("judge_model", &R::judgeModel),
                   member("judge_reason", &R::judgeReason),
                   member("user_action", &R::userAction),
                   member("state", &R::state),
                   member("created_at", &R::createdAt),
                   member("judged_at", &R::judgedAt),
                   member("batch_id", &R::batchID),
                   member("label_source", &R::labelSource),
                   member("policy_version", &R::policyVersion)};
  }
  TAVREL_STORED_RECORD(DecisionLabelRecord)
};

// One row of "decision_batches": one request of several questions.
struct DecisionBatchRecord {
  std::optional<int64_t> id{};
  std::string role{};
  // The capture session the request was about; NULL once that session is deleted.
  std::optional<int64_t> sessionID{};
  // The request's shared state object, as JSON text (emptied when the batch goes stale).
  std::string stateJSON{};
  // A JSON object of what the asker records about each question.
  std::string metaJSON = "{}";
  std::string sourceIDs = "[]";
  // "fresh" when written; "stale" once the forgetting of an entity retires the batch.
  std::string state = "fresh";
  int64_t createdAt = 0;

  static constexpr std::string_view databaseTableName = "decision_batches";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = DecisionBatchRecord;
    return Members{member("id", &R::id),
                   member("role", &R::role),
                   member("session_id", &R::sessionID),
                   member("state_json", &R::stateJSON),
                   member("meta_json", &R::metaJSON),
                   member("source_ids", &R::sourceIDs),
                   member("state", &R::state),
                   member("created_at", &R::createdAt)};
  }
  TAVREL_STORED_RECORD(DecisionBatchRecord)
};

}  // namespace tavrel::store
