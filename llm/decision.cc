#include "llm/decision.h"

#include <cmath>
#include <set>

#include "platform/record_coding.h"

// Questions and answers are tagged unions: their member "type" says which members follow.
template <>
struct tavrel::JSONCoding<tavrel::llm::DecisionQuestion> {
  static json::Value encode(const llm::DecisionQuestion& q) { return q.json().document(); }
  static llm::DecisionQuestion decode(const json::Value& value, std::vector<std::string>& path);
};

template <>
struct tavrel::JSONCoding<tavrel::llm::DecisionAnswer> {
  static json::Value encode(const llm::DecisionAnswer& a) { return a.json().document(); }
  static llm::DecisionAnswer decode(const json::Value& value, std::vector<std::string>& path);
};

namespace tavrel::llm {

namespace {

// ---- Wire forms -----------------------------------------------------------------------------

// What every question holds: its type and its instructions (any JSON, null included).
struct QuestionHead {
  std::string type;
  JSONValue instructions;
  static constexpr auto members() {
    using R = QuestionHead;
    return Members{member("type", &R::type), member("instructions", &R::instructions)};
  }
};

// A choice's options by name, each with its description (a text, else none).
struct ChoiceCriteria {
  std::map<std::string, std::optional<std::string>> criteria;
  static constexpr auto members() {
    return Members{member("criteria", &ChoiceCriteria::criteria).lenient()};
  }
};

// A score's levels, any JSON each.
struct ScoreCriteria {
  std::vector<JSONValue> criteria;
  static constexpr auto members() { return Members{member("criteria", &ScoreCriteria::criteria)}; }
};

// A noul criterion's texts for yes and no; criteria of another shape count as none.
struct NoulTexts {
  std::optional<std::string> yes;
  std::optional<std::string> no;
  static constexpr auto members() {
    using R = NoulTexts;
    return Members{member("true", &R::yes).lenient(), member("false", &R::no).lenient()};
  }
};

struct NoulCriteria {
  std::optional<NoulTexts> criteria;
  static constexpr auto members() {
    return Members{member("criteria", &NoulCriteria::criteria).lenient()};
  }
};

struct RequestOptions {
  std::optional<std::string> modelPin;
  static constexpr auto members() {
    return Members{member("model_pin", &RequestOptions::modelPin).lenient()};
  }
};

struct RequestWire {
  ModelRole role = ModelRole::assistant;
  JSONValue state;
  std::map<std::string, DecisionQuestion> questions;
  std::optional<RequestOptions> options;
  static constexpr auto members() {
    using R = RequestWire;
    return Members{member("role", &R::role), member("state", &R::state),
                   member("questions", &R::questions), member("options", &R::options).lenient()};
  }
};

struct AnswerHead {
  std::string type;
  static constexpr auto members() { return Members{member("type", &AnswerHead::type)}; }
};

struct ChoiceAnswerWire {
  std::string choice;
  std::map<std::string, double> probabilities;
  double confidence = 0;
  static constexpr auto members() {
    using R = ChoiceAnswerWire;
    return Members{member("choice", &R::choice), member("probabilities", &R::probabilities),
                   member("confidence", &R::confidence)};
  }
};

// A legend member that is not a text is left out.
struct ScoreAnswerWire {
  double score = 0;
  std::map<std::string, std::optional<std::string>> legend;
  std::map<std::string, double> probabilities;
  double confidence = 0;
  static constexpr auto members() {
    using R = ScoreAnswerWire;
    return Members{member("score", &R::score), member("legend", &R::legend).lenient(),
                   member("probabilities", &R::probabilities),
                   member("confidence", &R::confidence)};
  }
};

struct NoulAnswerWire {
  double noul = 0;
  static constexpr auto members() { return Members{member("noul", &NoulAnswerWire::noul)}; }
};

// Token counts as reported: the input count is required, an output count that is not a
// number counts as 0, the cached count is read by `UsageNumbers::cachedToken`.
struct DecisionUsageWire {
  double inputTokens = 0;
  std::optional<double> outputTokens;
  std::optional<JSONValue> cachedInputTokens;
  static constexpr auto members() {
    using R = DecisionUsageWire;
    return Members{member("input_tokens", &R::inputTokens),
                   member("output_tokens", &R::outputTokens).lenient(),
                   member("cached_input_tokens", &R::cachedInputTokens)};
  }
};

struct ResponseWire {
  ModelRef model;
  ServedBy servedBy = ServedBy::decision;
  std::map<std::string, DecisionAnswer> answers;
  DecisionUsageWire usage;
  static constexpr auto members() {
    using R = ResponseWire;
    return Members{member("model", &R::model), member("served_by", &R::servedBy),
                   member("answers", &R::answers), member("usage", &R::usage)};
  }
};

// Reads a `T` from its JSON form; none when the form does not decode.
template <class T>
std::optional<T> readLeniently(const JSONValue& v) {
  try {
    json::Value document = v.document();
    coding::Path path;
    return coding::decodeValue<T>(document, path);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

JSONValue writeProbabilities(const std::map<std::string, double>& m) {
  std::vector<JSONValue::Member> members;
  for (const auto& [k, v] : m) members.emplace_back(k, v);
  return JSONValue::object(std::move(members));
}

bool finiteUnit(double d) { return std::isfinite(d) && d >= 0 && d <= 1; }

std::set<std::string> keysOf(const std::map<std::string, double>& m) {
  std::set<std::string> out;
  for (const auto& kv : m) out.insert(kv.first);
  return out;
}

}  // namespace

// ---- Questions ------------------------------------------------------------------------------

DecisionQuestion DecisionQuestion::makeChoice(JSONValue instructions,
                                              std::vector<DecisionOption> options) {
  DecisionQuestion q;
  q.type_ = Type::choice;
  q.instructions_ = std::move(instructions);
  q.options_ = std::move(options);
  return q;
}

DecisionQuestion DecisionQuestion::makeScore(JSONValue instructions,
                                             std::vector<JSONValue> levels) {
  DecisionQuestion q;
  q.type_ = Type::score;
  q.instructions_ = std::move(instructions);
  q.levels_ = std::move(levels);
  return q;
}

DecisionQuestion DecisionQuestion::makeNoul(JSONValue instructions, std::optional<std::string> yes,
                                            std::optional<std::string> no) {
  DecisionQuestion q;
  q.type_ = Type::noul;
  q.instructions_ = std::move(instructions);
  q.yes_ = std::move(yes);
  q.no_ = std::move(no);
  return q;
}

DecisionQuestion DecisionQuestion::choice(std::string instructions,
                                          std::vector<DecisionOption> options) {
  return makeChoice(JSONValue(std::move(instructions)), std::move(options));
}

DecisionQuestion DecisionQuestion::choiceWords(std::string instructions,
                                               std::vector<std::string> words) {
  std::vector<DecisionOption> options;
  for (auto& w : words) options.push_back(DecisionOption{std::move(w), std::nullopt});
  return choice(std::move(instructions), std::move(options));
}

DecisionQuestion DecisionQuestion::score(std::string instructions,
                                         std::vector<std::string> levels) {
  std::vector<JSONValue> values;
  for (auto& l : levels) values.emplace_back(std::move(l));
  return makeScore(JSONValue(std::move(instructions)), std::move(values));
}

DecisionQuestion DecisionQuestion::noul(std::string instructions, std::optional<std::string> yes,
                                        std::optional<std::string> no) {
  return makeNoul(JSONValue(std::move(instructions)), std::move(yes), std::move(no));
}

std::string_view DecisionQuestion::typeName() const {
  switch (type_) {
    case Type::choice:
      return "choice";
    case Type::score:
      return "score";
    case Type::noul:
      return "noul";
  }
  return "noul";
}

std::vector<std::string> DecisionQuestion::vocabulary() const {
  std::vector<std::string> out;
  if (type_ == Type::choice)
    for (const auto& o : options_) out.push_back(o.name);
  if (type_ == Type::score)
    for (size_t i = 0; i < levels_.size(); ++i) out.push_back(std::to_string(i));
  return out;
}

JSONValue DecisionQuestion::json() const {
  JSONValue o = JSONValue::object({{"type", typeName()}, {"instructions", instructions_}});
  switch (type_) {
    case Type::choice: {
      std::vector<JSONValue::Member> criteria;
      for (const auto& opt : options_)
        criteria.emplace_back(opt.name,
                              opt.description ? JSONValue(*opt.description) : JSONValue());
      o.set("criteria", JSONValue::object(std::move(criteria)));
      break;
    }
    case Type::score:
      o.set("criteria", JSONValue(levels_));
      break;
    case Type::noul:
      if (yes_ || no_) {
        JSONValue c = JSONValue::emptyObject();
        if (yes_) c.set("true", *yes_);
        if (no_) c.set("false", *no_);
        o.set("criteria", std::move(c));
      }
      break;
  }
  return o;
}

std::optional<DecisionQuestion> DecisionQuestion::fromJSON(const JSONValue& v) {
  return readLeniently<DecisionQuestion>(v);
}

// ---- Requests -------------------------------------------------------------------------------

std::vector<std::string> DecisionRequest::questionKeys() const {
  std::vector<std::string> out;
  for (const auto& q : questions) out.push_back(q.first);
  return out;
}

JSONValue DecisionRequest::json() const {
  std::vector<JSONValue::Member> qs;
  for (const auto& [k, q] : questions) qs.emplace_back(k, q.json());
  JSONValue o = JSONValue::object({{"role", rawValue(role)},
                                   {"state", state},
                                   {"questions", JSONValue::object(std::move(qs))}});
  if (modelPin) o.set("options", JSONValue::object({{"model_pin", *modelPin}}));
  return o;
}

std::optional<DecisionRequest> DecisionRequest::fromJSON(const JSONValue& v) {
  std::optional<RequestWire> wire = readLeniently<RequestWire>(v);
  if (!wire || wire->questions.empty()) return std::nullopt;
  DecisionRequest req;
  req.role = wire->role;
  req.state = std::move(wire->state);
  for (auto& [k, q] : wire->questions) req.questions.emplace_back(k, std::move(q));
  if (wire->options) req.modelPin = std::move(wire->options->modelPin);
  return req;
}

// ---- Answers --------------------------------------------------------------------------------

std::string_view rawValue(ServedBy s) { return enumText(s); }

std::optional<ServedBy> servedByFromRaw(std::string_view text) {
  return enumFromText<ServedBy>(text);
}

DecisionAnswer DecisionAnswer::makeChoice(std::string choice,
                                          std::map<std::string, double> probabilities,
                                          double confidence) {
  DecisionAnswer a;
  a.type_ = Type::choice;
  a.choice_ = std::move(choice);
  a.probabilities_ = std::move(probabilities);
  a.confidence_ = confidence;
  return a;
}

DecisionAnswer DecisionAnswer::makeScore(double score, std::map<std::string, std::string> legend,
                                         std::map<std::string, double> probabilities,
                                         double confidence) {
  DecisionAnswer a;
  a.type_ = Type::score;
  a.score_ = score;
  a.legend_ = std::move(legend);
  a.probabilities_ = std::move(probabilities);
  a.confidence_ = confidence;
  return a;
}

DecisionAnswer DecisionAnswer::makeNoul(double probability) {
  DecisionAnswer a;
  a.type_ = Type::noul;
  a.noul_ = probability;
  return a;
}

std::string_view DecisionAnswer::typeName() const {
  switch (type_) {
    case Type::choice:
      return "choice";
    case Type::score:
      return "score";
    case Type::noul:
      return "noul";
  }
  return "noul";
}

std::optional<std::string> DecisionAnswer::choice() const {
  if (type_ != Type::choice) return std::nullopt;
  return choice_;
}
std::optional<double> DecisionAnswer::score() const {
  if (type_ != Type::score) return std::nullopt;
  return score_;
}
const std::map<std::string, std::string>* DecisionAnswer::legend() const {
  return type_ == Type::score ? &legend_ : nullptr;
}
std::optional<double> DecisionAnswer::confidence() const {
  if (type_ == Type::noul) return std::nullopt;
  return confidence_;
}
const std::map<std::string, double>* DecisionAnswer::probabilities() const {
  return type_ == Type::noul ? nullptr : &probabilities_;
}
std::optional<double> DecisionAnswer::noul() const {
  if (type_ != Type::noul) return std::nullopt;
  return noul_;
}
std::optional<double> DecisionAnswer::probability(const std::string& key) const {
  if (type_ == Type::noul) return std::nullopt;
  auto it = probabilities_.find(key);
  if (it == probabilities_.end()) return std::nullopt;
  return it->second;
}

JSONValue DecisionAnswer::json() const {
  switch (type_) {
    case Type::choice:
      return JSONValue::object({{"type", "choice"},
                                {"choice", choice_},
                                {"probabilities", writeProbabilities(probabilities_)},
                                {"confidence", confidence_}});
    case Type::score: {
      std::vector<JSONValue::Member> legend;
      for (const auto& [k, t] : legend_) legend.emplace_back(k, t);
      return JSONValue::object({{"type", "score"},
                                {"score", score_},
                                {"legend", JSONValue::object(std::move(legend))},
                                {"probabilities", writeProbabilities(probabilities_)},
                                {"confidence", confidence_}});
    }
    case Type::noul:
      return JSONValue::object({{"type", "noul"}, {"noul", noul_}});
  }
  return JSONValue();
}

std::optional<DecisionAnswer> DecisionAnswer::fromJSON(const JSONValue& v) {
  return readLeniently<DecisionAnswer>(v);
}

// ---- Responses ------------------------------------------------------------------------------

const DecisionAnswer* DecisionResponse::operator[](const std::string& key) const {
  auto it = answers.find(key);
  return it == answers.end() ? nullptr : &it->second;
}

JSONValue DecisionResponse::json() const {
  std::vector<JSONValue::Member> as;
  for (const auto& [k, a] : answers) as.emplace_back(k, a.json());
  return JSONValue::object({{"model", toJSON(model)},
                            {"served_by", rawValue(servedBy)},
                            {"answers", JSONValue::object(std::move(as))},
                            {"usage", toJSON(usage)}});
}

std::optional<DecisionResponse> DecisionResponse::fromJSON(const JSONValue& v) {
  std::optional<ResponseWire> wire = readLeniently<ResponseWire>(v);
  if (!wire) return std::nullopt;
  DecisionResponse r;
  r.model = std::move(wire->model);
  r.servedBy = wire->servedBy;
  r.answers = std::move(wire->answers);
  const DecisionUsageWire& usage = wire->usage;
  auto count = [](double x) { return x < 0 ? int64_t{-1} : UsageNumbers::perCall(x); };
  int64_t input = count(usage.inputTokens);
  int64_t output = usage.outputTokens ? count(*usage.outputTokens) : 0;
  std::optional<int64_t> cached =
      UsageNumbers::cachedToken(usage.cachedInputTokens ? &*usage.cachedInputTokens : nullptr);
  r.usage = Usage(input, output, cached);
  return r;
}

double DecisionResponse::probabilityTolerance(size_t options) {
  return std::max(static_cast<double>(options) * 0.005, 0.01) + 0.000000001;
}

bool DecisionResponse::sumsToOne(const std::vector<double>& probabilities) {
  double sum = 0;
  for (double p : probabilities) {
    if (!std::isfinite(p) || p < 0) return false;
    sum += p;
  }
  return std::fabs(sum - 1) <= probabilityTolerance(probabilities.size());
}

std::optional<std::string> DecisionResponse::invariantViolation(
    const DecisionQuestions& asked) const {
  std::set<std::string> keys;
  for (const auto& q : asked) keys.insert(q.first);
  // `answers` iterates in ascending key order, so the smallest unasked key comes first.
  for (const auto& [k, a] : answers)
    if (!keys.count(k)) return "answer \"" + k + "\" has no question";

  for (const auto& [k, q] : asked) {
    std::string prefix = "question \"" + k + "\"";
    auto it = answers.find(k);
    if (it == answers.end()) return prefix + " has no answer";
    const DecisionAnswer& a = it->second;
    if (a.typeName() != q.typeName())
      return prefix + " is a " + std::string(q.typeName()) + " but the answer is a " +
             std::string(a.typeName());
    std::vector<double> ps;
    if (a.probabilities())
      for (const auto& kv : *a.probabilities()) ps.push_back(kv.second);
    switch (q.type()) {
      case DecisionQuestion::Type::choice: {
        auto vocabulary = q.vocabulary();
        std::set<std::string> vocab(vocabulary.begin(), vocabulary.end());
        if (!vocab.count(*a.choice())) return prefix + ": choice is not an option";
        if (keysOf(*a.probabilities()) != vocab)
          return prefix + ": probabilities are not over the options";
        if (!sumsToOne(ps)) return prefix + ": probabilities do not sum to 1";
        if (!finiteUnit(*a.confidence())) return prefix + ": confidence is not in [0, 1]";
        break;
      }
      case DecisionQuestion::Type::score: {
        double n = static_cast<double>(q.levels().size());
        double s = *a.score();
        if (!(s >= 0 && s <= n - 1)) return prefix + ": score is outside the levels";
        auto vocabulary = q.vocabulary();
        std::set<std::string> levels(vocabulary.begin(), vocabulary.end());
        if (keysOf(*a.probabilities()) != levels)
          return prefix + ": probabilities are not over the levels";
        if (!sumsToOne(ps)) return prefix + ": probabilities do not sum to 1";
        for (const auto& level : vocabulary)
          if (!a.legend()->count(level)) return prefix + ": legend is not over the levels";
        if (!finiteUnit(*a.confidence())) return prefix + ": confidence is not in [0, 1]";
        break;
      }
      case DecisionQuestion::Type::noul:
        if (!finiteUnit(*a.noul())) return prefix + ": noul is not in [0, 1]";
        break;
    }
  }
  return std::nullopt;
}

}  // namespace tavrel::llm

// ---- The tagged unions ----------------------------------------------------------------------

namespace tavrel {

using llm::DecisionAnswer;
using llm::DecisionOption;
using llm::DecisionQuestion;

DecisionQuestion JSONCoding<DecisionQuestion>::decode(const json::Value& value,
                                                      std::vector<std::string>& path) {
  auto head = coding::decodeJSONAt<llm::QuestionHead>(value, path);
  if (head.type == "choice") {
    std::vector<DecisionOption> options;
    // The criteria come sorted by name: ascending code-point order.
    for (auto& [name, description] :
         coding::decodeJSONAt<llm::ChoiceCriteria>(value, path).criteria) {
      options.push_back(DecisionOption{name, std::move(description)});
    }
    if (options.size() < 2) coding::throwCorrupted(path, "a choice needs two options");
    return DecisionQuestion::makeChoice(std::move(head.instructions), std::move(options));
  }
  if (head.type == "score") {
    auto levels = coding::decodeJSONAt<llm::ScoreCriteria>(value, path).criteria;
    if (levels.size() < 2) coding::throwCorrupted(path, "a score needs two levels");
    return DecisionQuestion::makeScore(std::move(head.instructions), std::move(levels));
  }
  if (head.type == "noul") {
    auto texts = coding::decodeJSONAt<llm::NoulCriteria>(value, path).criteria;
    if (!texts) texts.emplace();
    return DecisionQuestion::makeNoul(std::move(head.instructions), std::move(texts->yes),
                                      std::move(texts->no));
  }
  coding::throwCorrupted(path, "unknown question type \"" + head.type + "\"");
}

DecisionAnswer JSONCoding<DecisionAnswer>::decode(const json::Value& value,
                                                  std::vector<std::string>& path) {
  auto head = coding::decodeJSONAt<llm::AnswerHead>(value, path);
  if (head.type == "choice") {
    auto a = coding::decodeJSONAt<llm::ChoiceAnswerWire>(value, path);
    return DecisionAnswer::makeChoice(std::move(a.choice), std::move(a.probabilities),
                                      a.confidence);
  }
  if (head.type == "score") {
    auto a = coding::decodeJSONAt<llm::ScoreAnswerWire>(value, path);
    std::map<std::string, std::string> legend;
    for (auto& [level, text] : a.legend) {
      if (text) legend.emplace(level, std::move(*text));
    }
    return DecisionAnswer::makeScore(a.score, std::move(legend), std::move(a.probabilities),
                                     a.confidence);
  }
  if (head.type == "noul") {
    return DecisionAnswer::makeNoul(coding::decodeJSONAt<llm::NoulAnswerWire>(value, path).noul);
  }
  coding::throwCorrupted(path, "unknown answer type \"" + head.type + "\"");
}

}  // namespace tavrel
