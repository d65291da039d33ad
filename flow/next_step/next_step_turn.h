// The turn-end next step: when an AI agent's turn ends, the one thing the person does next
// about that agent — answer it in its window, open the document its final message hands
// over, or nothing yet. Text rules always give an answer; where there is a real choice a
// calibrated decision model is asked (role "next_step", one choice question "lane_next"
// limited to the acts that fit the turn), and its choice is taken only when confident.
//
//   FlowTurnNext::Input turn{request, finalMessage, notAddressed, "Claude"};
//   if (auto request = FlowTurnNext::request(turn)) {
//     ... the decision model answers `response` ...
//     step = FlowTurnNext::decode(response, turn, FlowTurnNext::confidence);
//   } else {
//     step = FlowTurnNext::resolve(turn);   // an empty final message: nothing to choose
//   }
//
// Sending the request, storing the step and showing it are the caller's. Lengths are
// user-perceived characters. Pure functions that never throw, safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/next_step/next_step.h"
#include "flow/next_step/next_step_plan.h"
#include "llm/decision.h"

namespace tavrel::flow::FlowTurnNext {

// The version tag of the question (its options, rules and state).
inline constexpr std::string_view questionVersion = "t1";
// The key of the one question and of its answer.
inline constexpr std::string_view key = "lane_next";
// The confidence offered to callers of `decode`.
inline constexpr double confidence = 0.6;

namespace Limits {
inline constexpr size_t request = 600;     // characters of the request shown to the model
inline constexpr size_t reportTail = 900;  // characters of the final message's end shown
inline constexpr size_t line = 200;        // characters of each not-addressed part shown
inline constexpr size_t title = 84;        // cap of a title taken from the texts
inline constexpr size_t why = 120;         // cap of a quotation in the reason line
}  // namespace Limits

// The texts of one ended turn.
struct Input {
  std::string request{};                    // the person's request that began the turn
  std::string report{};                     // the agent's final message
  std::vector<std::string> notAddressed{};  // parts of the request the message left
  std::string agent{};                      // the agent's display name
  bool operator==(const Input&) const = default;

  // The document references of the final message (at most five, in order).
  std::vector<std::string> documents() const;
};

// The decided step.
struct Resolution {
  FlowNextAct act = FlowNextAct::nothingYet;
  std::string title{};                 // one line; empty for nothingYet
  std::string app{};                   // the document's app for goToDocument, else empty
  std::optional<std::string> url{};    // the document for goToDocument
  std::string why{};                   // the reason line, starting with the agent's name
  std::string source{};                // "rules", "decision" or "adapter"
  std::optional<double> confidence{};  // of the answer read; none for yes/no answers
  std::optional<FlowNextAct> proposed{};
  bool operator==(const Resolution&) const = default;
};

// The acts the model may choose among: replyToAgent with a final message, goToDocument with
// a document in it, and always nothingYet.
std::vector<FlowNextAct> candidates(const Input& input);
// The act of the text rules: a question at the end of the message is answered; otherwise
// a named document is opened when the person promised work on it or the message hands it
// over; otherwise nothing yet.
FlowNextAct rulesAct(const Input& input);
// The rules' step (source "rules").
Resolution resolve(const Input& input);
// The decision request, or none when fewer than two acts fit (an empty final message).
std::optional<llm::DecisionRequest> request(const Input& input,
                                            std::optional<std::string> modelPin = {});
// {"question", "rules": [...]}.
const llm::JSONValue& instructions();
// The state shown to the model.
llm::JSONValue state(const Input& input);
// The step a response gives: the model's single most probable act when its confidence
// reaches `threshold` and the act fits the turn; otherwise the rules' act, with the answer's
// confidence and what it proposed.
Resolution decode(const llm::DecisionResponse& response, const Input& input, double threshold);
// The step that words `act` for the turn.
Resolution resolution(FlowNextAct act, const Input& input, std::string source,
                      std::optional<double> confidence, std::optional<FlowNextAct> proposed);

// Whether `lastQuestion` finds a question in `text`.
bool askedSomething(std::string_view text);
// The last sentence of the last of the message's last three lines that ends with "?" and
// is no quotation.
std::optional<std::string> lastQuestion(std::string_view report);
// The last sentence of the message's last line, when that line has 8 to 160 characters.
std::optional<std::string> lastLine(std::string_view report);
// The first sentence of the last of the message's last six lines that hands the person
// something to do ("проверь", "take a look", ...).
std::optional<std::string> handover(std::string_view report);
// The first sentence of the first not-addressed part in which the person said they would
// do something themselves.
std::optional<std::string> ownPromise(const Input& input);
// The first sentence of the first line of `report` that contains `name`, tidied.
std::optional<std::string> sentence(std::string_view name, std::string_view report);

// Trimmed, without leading list and prompt markers and "**", white-space runs as one blank.
std::string cleaned(std::string_view text);
std::string firstLine(std::string_view text);
std::string firstSentence(std::string_view text);
std::string lastSentence(std::string_view text);
// Whether the text speaks in the first person ("я ", "i'll ", a Russian first-person future).
bool isFirstPerson(std::string_view text);

}  // namespace tavrel::flow::FlowTurnNext
