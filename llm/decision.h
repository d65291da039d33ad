// Calibrated decisions: keyed questions about a state object, and the model's answers.
//
// A question is a choice among named options, a score on a scale of levels, or a yes/no
// criterion ("noul") whose answer is the probability that it holds. The JSON forms here
// are the body and reply of the gateway's decision call, recorded decisions and the
// stored question and answer texts of decision labels:
//
//   question  {"type": "choice"|"score"|"noul", "instructions": <any>, "criteria": ...}
//   request   {"role", "state", "questions": {key: question}, "options"?: {"model_pin"}}
//   answer    {"type", "choice"|"score"|"noul", "probabilities", "legend", "confidence"}
//   response  {"model": {"provider", "id"}, "served_by", "answers": {key: answer},
//              "usage": {"input_tokens", "output_tokens", "cached_input_tokens"?}}
//
// Readers return none for anything malformed (a required member missing or of the wrong
// type, an unknown type, role, provider or server); an option's description, a legend text,
// the model pin and the output token count are read leniently: a value of another type
// counts as absent. `invariantViolation` checks a response against the questions asked
// before anyone uses its answers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/generation.h"
#include "llm/json_value.h"
#include "llm/models.h"

namespace tavrel::llm {

struct DecisionOption {
  std::string name;
  std::optional<std::string> description;
  friend bool operator==(const DecisionOption&, const DecisionOption&) = default;
};

class DecisionQuestion {
 public:
  enum class Type { choice, score, noul };

  // Makers with text instructions (held as a JSON string).
  static DecisionQuestion choice(std::string instructions, std::vector<DecisionOption> options);
  static DecisionQuestion choiceWords(std::string instructions, std::vector<std::string> words);
  static DecisionQuestion score(std::string instructions, std::vector<std::string> levels);
  static DecisionQuestion noul(std::string instructions, std::optional<std::string> yes = {},
                               std::optional<std::string> no = {});
  // Makers with any instructions value.
  static DecisionQuestion makeChoice(JSONValue instructions, std::vector<DecisionOption> options);
  static DecisionQuestion makeScore(JSONValue instructions, std::vector<JSONValue> levels);
  static DecisionQuestion makeNoul(JSONValue instructions, std::optional<std::string> yes,
                                   std::optional<std::string> no);

  Type type() const { return type_; }
  // "choice", "score" or "noul".
  std::string_view typeName() const;
  const JSONValue& instructions() const { return instructions_; }
  const std::vector<DecisionOption>& options() const { return options_; }
  const std::vector<JSONValue>& levels() const { return levels_; }
  const std::optional<std::string>& yes() const { return yes_; }
  const std::optional<std::string>& no() const { return no_; }

  // The keys answers may use: option names; level indices "0" …; nothing for noul.
  std::vector<std::string> vocabulary() const;

  JSONValue json() const;
  static std::optional<DecisionQuestion> fromJSON(const JSONValue& v);

  // Equal when the JSON forms are equal.
  friend bool operator==(const DecisionQuestion& a, const DecisionQuestion& b) {
    return a.json() == b.json();
  }

 private:
  Type type_ = Type::noul;
  JSONValue instructions_;
  std::vector<DecisionOption> options_;
  std::vector<JSONValue> levels_;
  std::optional<std::string> yes_;
  std::optional<std::string> no_;
};

using DecisionQuestions = std::vector<std::pair<std::string, DecisionQuestion>>;

struct DecisionRequest {
  ModelRole role = ModelRole::assistant;
  JSONValue state;
  DecisionQuestions questions;  // keys unique
  std::optional<std::string> modelPin;

  std::vector<std::string> questionKeys() const;
  // With a repeated key, the later question wins in the JSON form.
  JSONValue json() const;
  static std::optional<DecisionRequest> fromJSON(const JSONValue& v);

  friend bool operator==(const DecisionRequest& a, const DecisionRequest& b) {
    return a.json() == b.json();
  }
};

enum class ServedBy { decision, adapter };
TAVREL_ENUM_TEXTS(ServedBy, "decision", "adapter");
std::string_view rawValue(ServedBy s);
std::optional<ServedBy> servedByFromRaw(std::string_view text);

class DecisionAnswer {
 public:
  enum class Type { choice, score, noul };

  static DecisionAnswer makeChoice(std::string choice, std::map<std::string, double> probabilities,
                                   double confidence);
  static DecisionAnswer makeScore(double score, std::map<std::string, std::string> legend,
                                  std::map<std::string, double> probabilities, double confidence);
  static DecisionAnswer makeNoul(double probability);

  Type type() const { return type_; }
  std::string_view typeName() const;
  // The chosen option (choice only).
  std::optional<std::string> choice() const;
  // The score (score only).
  std::optional<double> score() const;
  // The legend (score only).
  const std::map<std::string, std::string>* legend() const;
  // Confidence and probabilities (choice and score only).
  std::optional<double> confidence() const;
  const std::map<std::string, double>* probabilities() const;
  // The probability of a noul criterion.
  std::optional<double> noul() const;
  // The probability under `key` (choice and score), none otherwise.
  std::optional<double> probability(const std::string& key) const;

  JSONValue json() const;
  static std::optional<DecisionAnswer> fromJSON(const JSONValue& v);

  friend bool operator==(const DecisionAnswer&, const DecisionAnswer&) = default;

 private:
  Type type_ = Type::noul;
  std::string choice_;
  double score_ = 0;
  std::map<std::string, std::string> legend_;
  std::map<std::string, double> probabilities_;
  double confidence_ = 0;
  double noul_ = 0;
};

struct DecisionResponse {
  ModelRef model;
  ServedBy servedBy = ServedBy::decision;
  std::map<std::string, DecisionAnswer> answers;
  Usage usage;

  const DecisionAnswer* operator[](const std::string& key) const;

  JSONValue json() const;
  static std::optional<DecisionResponse> fromJSON(const JSONValue& v);

  // The text of the first violation against the asked questions, or none when sound.
  // Of several answers without a question, the smallest key is named.
  std::optional<std::string> invariantViolation(const DecisionQuestions& asked) const;

  // max(options × 0.005, 0.01) + 1e-9.
  static double probabilityTolerance(size_t options);
  // Every value finite and not negative, and the sum within the tolerance of 1.
  static bool sumsToOne(const std::vector<double>& probabilities);

  friend bool operator==(const DecisionResponse&, const DecisionResponse&) = default;
};

}  // namespace tavrel::llm
