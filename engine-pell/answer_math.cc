#include "engine-pell/answer_math.h"

#include <algorithm>
#include <unordered_set>

#include "engine-core/py_number.h"

namespace tavrel::engine {

namespace {

// A JSON number as a double: a boolean as 0 or 1, an integer converted, a double.
std::optional<double> numberOf(const PyJSON& v) {
  switch (v.type()) {
    case PyJSON::Type::boolean:
      return *v.boolValue() ? 1.0 : 0.0;
    case PyJSON::Type::integer:
      return static_cast<double>(*v.intValue());
    case PyJSON::Type::floating:
      return v.doubleValue();
    default:
      return std::nullopt;
  }
}

bool isNumber(const PyJSON* v) { return v && numberOf(*v).has_value(); }

std::vector<std::string> sortedKeys(const PyJSONObject& o) {
  std::vector<std::string> keys = o.keys();
  std::sort(keys.begin(), keys.end());  // std::string orders by unsigned bytes
  return keys;
}

// Python's min(1.0, max(0.0, v)): a NaN compares false both times and becomes 0.0.
double clampUnit(double v) {
  const double low = v > 0.0 ? v : 0.0;
  return low < 1.0 ? low : 1.0;
}
double raiseToZero(double v) { return v > 0.0 ? v : 0.0; }

// A number as Python's sum sees it in mean(): nonzero numbers with their kind (true as the
// integer 1), anything else as the integer 0.
PyNum meanTerm(const PyJSON* v) {
  if (!v) return PyNum::fromInt(0);
  switch (v->type()) {
    case PyJSON::Type::boolean:
      return PyNum::fromInt(*v->boolValue() ? 1 : 0);
    case PyJSON::Type::integer:
      return PyNum::fromInt(*v->intValue());
    case PyJSON::Type::floating: {
      const double d = *v->doubleValue();
      return d != 0.0 ? PyNum::fromFloat(d) : PyNum::fromInt(0);
    }
    default:
      return PyNum::fromInt(0);
  }
}

// A probability as mean() reads it: a double as it is (zero included), booleans as the
// integers 1 and 0, an integer, anything else as the integer 0.
PyNum probabilityTerm(const PyJSON* v) {
  if (v && v->type() == PyJSON::Type::floating) return PyNum::fromFloat(*v->doubleValue());
  return meanTerm(v);
}

double averaged(const std::vector<PyNum>& terms) {
  const PyNum total = PyNumber::sum(terms, PyNum::fromInt(0));
  const double sum = total.isInt() ? static_cast<double>(total.intValue()) : total.floatValue();
  return sum / static_cast<double>(terms.size());
}

}  // namespace

PyJSON PellAnswerMath::canonical(const PyJSON& value) {
  return *PyJSON::load(value.jdump(), PyJSON());
}

std::optional<std::string> PellAnswerMath::top(const PyJSONObject& answers,
                                               const std::vector<std::string>& order) {
  if (answers.isEmpty()) return std::nullopt;
  std::vector<const std::string*> candidates;
  for (const std::string& o : order) {
    if (answers.find(o)) candidates.push_back(&o);
  }
  const std::unordered_set<std::string_view> ordered(order.begin(), order.end());
  std::vector<std::string> rest;
  for (const std::string& k : answers.keys()) {
    if (!ordered.count(k)) rest.push_back(k);
  }
  std::sort(rest.begin(), rest.end());
  for (const std::string& k : rest) candidates.push_back(&k);

  const std::string* best = nullptr;
  double bestValue = 0;
  for (const std::string* c : candidates) {
    const auto v = numberOf(*answers.find(*c));
    if (!v) continue;
    if (!best || *v > bestValue) {
      best = c;
      bestValue = *v;
    }
  }
  if (!best) best = candidates.front();
  return *best;
}

std::optional<std::string> PellAnswerMath::top(const std::optional<PyJSON>& answers,
                                               const std::vector<std::string>& order) {
  if (!answers || !answers->objectValue()) return std::nullopt;
  return top(*answers->objectValue(), order);
}

std::vector<PyJSON> PellAnswerMath::nudged(const PyJSON& answers, double eps) {
  std::vector<PyJSON> variants;
  const PyJSONObject* root = answers.objectValue();
  if (!root) return variants;
  // A copy of `answers` whose answer at `q` is `answer`.
  auto with = [&](const std::string& q, PyJSONObject answer) {
    PyJSON copy = answers;
    copy.objectValue()->set(q, PyJSON(std::move(answer)));
    variants.push_back(std::move(copy));
  };
  for (const std::string& q : sortedKeys(*root)) {
    const PyJSONObject* answer = root->find(q)->objectValue();
    if (!answer) continue;
    if (const PyJSON* noul = answer->find("noul"); isNumber(noul)) {
      const double v = *numberOf(*noul);
      for (double moved : {v - eps, v + eps}) {
        PyJSONObject a = *answer;
        a.set("noul", PyJSON(clampUnit(moved)));
        with(q, std::move(a));
      }
    }
    if (const PyJSON* probs = answer->find("probabilities"); probs && probs->objectValue()) {
      const PyJSONObject& p = *probs->objectValue();
      for (const std::string& option : sortedKeys(p)) {
        const PyJSON* value = p.find(option);
        if (!isNumber(value)) continue;
        const double v = *numberOf(*value);
        for (double moved : {v - eps, v + eps}) {
          PyJSONObject movedProbs = p;
          movedProbs.set(option, PyJSON(clampUnit(moved)));
          PyJSONObject a = *answer;
          a.set("probabilities", PyJSON(std::move(movedProbs)));
          with(q, std::move(a));
        }
      }
    }
    if (const PyJSON* score = answer->find("score"); isNumber(score)) {
      const double v = *numberOf(*score);
      for (double moved : {v - 3 * eps, v + 3 * eps}) {
        PyJSONObject a = *answer;
        a.set("score", PyJSON(raiseToZero(moved)));
        with(q, std::move(a));
      }
    }
  }
  return variants;
}

bool PellAnswerMath::borderline(const PellDecide& decide, const PyJSON& answers, double eps) {
  const std::string base = decide(answers).jdump();
  for (const PyJSON& variant : nudged(answers, eps)) {
    if (decide(variant).jdump() != base) return true;
  }
  return false;
}

PyJSON PellAnswerMath::mean(const std::vector<PyJSON>& sets,
                            const std::optional<PyJSON>& questions) {
  if (sets.empty()) return PyJSON(PyJSONObject());
  if (sets.size() == 1) return sets.front();
  const PyJSONObject* first = sets.front().objectValue();
  if (!first) return PyJSON(PyJSONObject());

  PyJSONObject result;
  for (const std::string& q : sortedKeys(*first)) {
    std::vector<const PyJSONObject*> per;
    for (const PyJSON& set : sets) {
      const PyJSONObject* o = set.objectValue();
      if (!o) continue;
      const PyJSON* answer = o->find(q);
      if (answer && answer->objectValue()) per.push_back(answer->objectValue());
    }
    if (per.empty()) continue;
    PyJSONObject merged = *per.front();

    for (const char* key : {"noul", "score", "confidence"}) {
      if (!isNumber(per.front()->find(key))) continue;
      std::vector<PyNum> terms;
      for (const PyJSONObject* entry : per) terms.push_back(meanTerm(entry->find(key)));
      merged.set(key, PyJSON(averaged(terms)));
    }

    const PyJSON* firstProbs = per.front()->find("probabilities");
    if (firstProbs && firstProbs->objectValue()) {
      std::vector<std::string> options;
      std::unordered_set<std::string> seen;
      for (const PyJSONObject* entry : per) {
        const PyJSON* probs = entry->find("probabilities");
        if (!probs || !probs->objectValue()) continue;
        for (const std::string& k : probs->objectValue()->keys()) {
          if (seen.insert(k).second) options.push_back(k);
        }
      }
      std::sort(options.begin(), options.end());
      PyJSONObject averagedProbs;
      for (const std::string& option : options) {
        std::vector<PyNum> terms;
        for (const PyJSONObject* entry : per) {
          const PyJSON* probs = entry->find("probabilities");
          const PyJSON* value =
              probs && probs->objectValue() ? probs->objectValue()->find(option) : nullptr;
          terms.push_back(probabilityTerm(value));
        }
        averagedProbs.set(option, PyJSON(averaged(terms)));
      }
      if (merged.find("choice")) {
        std::vector<std::string> order;
        const PyJSONObject* qs = questions ? questions->objectValue() : nullptr;
        const PyJSON* question = qs ? qs->find(q) : nullptr;
        const PyJSON* criteria = question && question->objectValue()
                                     ? question->objectValue()->find("criteria")
                                     : nullptr;
        if (criteria && criteria->objectValue()) order = criteria->objectValue()->keys();
        const auto choice = top(averagedProbs, order);
        merged.set("probabilities", PyJSON(std::move(averagedProbs)));
        merged.set("choice", choice ? PyJSON(*choice) : PyJSON());
      } else {
        merged.set("probabilities", PyJSON(std::move(averagedProbs)));
      }
    }
    result.set(q, PyJSON(std::move(merged)));
  }
  return canonical(PyJSON(std::move(result)));
}

}  // namespace tavrel::engine
