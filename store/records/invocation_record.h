// One tap of the writing assistant's trigger key as a stored record: one row of
// "invocations", with what was proposed, the act taken, its outcome and any correction.
// Row and JSON coding: platform/record.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"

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
  static constexpr auto members() {
    using R = InvocationRecord;
    return Members{member("id", &R::id),
                   member("at", &R::at),
                   member("gesture", &R::gesture),
                   member("app_bundle_id", &R::appBundleID),
                   member("domain", &R::domain),
                   member("focused_role", &R::focusedRole),
                   member("register", &R::register_),
                   member("field_chars", &R::fieldChars),
                   member("selection_chars", &R::selectionChars),
                   member("prior", &R::prior),
                   member("act", &R::act),
                   member("source", &R::source),
                   member("proposed", &R::proposed),
                   member("confidence", &R::confidence),
                   member("model", &R::model),
                   member("latency_ms", &R::latencyMs),
                   member("candidate_set", &R::candidateSet),
                   member("policy_version", &R::policyVersion),
                   member("question_version", &R::questionVersion),
                   member("label_id", &R::labelID),
                   member("outcome", &R::outcome),
                   member("total_ms", &R::totalMs),
                   member("correction", &R::correction),
                   member("correction_at", &R::correctionAt)};
  }
  TAVREL_STORED_RECORD(InvocationRecord)
};

}  // namespace tavrel::store
