// One tap of the writing assistant's trigger key as a stored record: one row of
// "invocations", with what was proposed, the act taken, its outcome and any correction.
// Row and JSON coding: store/row_coding.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "store/row_coding.h"

namespace tavrel::store {

struct InvocationRecord {
  std::optional<int64_t> id{};
  int64_t at = 0;
  // How the user invoked the assistant, as the app names it.
  std::string gesture{};
  std::string appBundleID{};
  std::optional<std::string> domain{};
  // Accessibility role of the focused element.
  std::string focusedRole{};
  // The register of the focused field, as the app names it.
  std::string register_{};
  int64_t fieldChars = 0;
  int64_t selectionChars = 0;
  // The act the rules chose.
  std::string prior{};
  // The act performed.
  std::string act{};
  // Who decided: "rules", or the deciding model source.
  std::string source{};
  // The act the model proposed; absent when no model was asked.
  std::optional<std::string> proposed{};
  std::optional<double> confidence{};
  std::optional<std::string> model{};
  int64_t latencyMs = 0;
  std::string candidateSet{};
  std::string policyVersion{};
  std::string questionVersion{};
  // The decision label of the model's decision; absent when the rules decided.
  std::optional<int64_t> labelID{};
  // How it ended; "written" when the act wrote text into the field.
  std::optional<std::string> outcome{};
  // The whole duration; the invocation ends at at + totalMs.
  std::optional<int64_t> totalMs{};
  // The verdict: "confirmed", "reverted_10s", "escaped" or the act that was right.
  std::optional<std::string> correction{};
  std::optional<int64_t> correctionAt{};

  static constexpr std::string_view databaseTableName = "invocations";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto fields() {
    using R = InvocationRecord;
    return std::tuple{field("id", &R::id),
                      field("at", &R::at),
                      field("gesture", &R::gesture),
                      field("app_bundle_id", &R::appBundleID),
                      field("domain", &R::domain),
                      field("focused_role", &R::focusedRole),
                      field("register", &R::register_),
                      field("field_chars", &R::fieldChars),
                      field("selection_chars", &R::selectionChars),
                      field("prior", &R::prior),
                      field("act", &R::act),
                      field("source", &R::source),
                      field("proposed", &R::proposed),
                      field("confidence", &R::confidence),
                      field("model", &R::model),
                      field("latency_ms", &R::latencyMs),
                      field("candidate_set", &R::candidateSet),
                      field("policy_version", &R::policyVersion),
                      field("question_version", &R::questionVersion),
                      field("label_id", &R::labelID),
                      field("outcome", &R::outcome),
                      field("total_ms", &R::totalMs),
                      field("correction", &R::correction),
                      field("correction_at", &R::correctionAt)};
  }
  TAVREL_STORED_RECORD(InvocationRecord)
};

}  // namespace tavrel::store
