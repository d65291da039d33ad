#include "engine-pell/pell_request.h"

#include "engine-core/digest.h"
#include "engine-pell/pell_types.h"

namespace tavrel::engine {

PyJSON PellWire::sanitize(const PyJSON& state, const TextMask& mask) {
  return state.mapStrings([&mask](const std::string*, const std::string& text) {
    return mask.scrub(text, PellConstants::stringMaxChars);
  });
}

PyJSON PellWire::maskQuestions(const PyJSON& questions,
                               const std::function<std::string(const std::string&)>& f) {
  return questions.mapStrings(
      [&f](const std::string*, const std::string& text) { return f(text); });
}

std::string PellWire::dumps(const PyJSON& value) { return value.dumps(true); }

PellRequest PellRequest::prepare(std::string purpose, std::string promptVersion,
                                 const PyJSON& state, const PyJSON& questions,
                                 std::optional<std::string> subject, std::optional<PyJSON> refs,
                                 const TextMask& mask) {
  return prepare(std::move(purpose), std::move(promptVersion), state, questions, std::move(subject),
                 std::move(refs), mask,
                 [&mask](const std::string& text) { return mask.mask(text); });
}

PellRequest PellRequest::prepare(
    std::string purpose, std::string promptVersion, const PyJSON& state, const PyJSON& questions,
    std::optional<std::string> subject, std::optional<PyJSON> refs, const TextMask& mask,
    const std::function<std::string(const std::string&)>& maskQuestion) {
  PellRequest r;
  r.state_ = PellWire::sanitize(state, mask);
  r.questions_ = PellWire::maskQuestions(questions, maskQuestion);
  try {
    r.stateText_ = r.state_.jdump();
    r.questionsText_ = r.questions_.jdump();
  } catch (const PyJSONError& e) {
    throw PellFailure::pellError("state is not JSON: " + pellErrorText(e));
  }
  // A text has at most as many code points as bytes.
  if (static_cast<int64_t>(r.stateText_.size()) > PellConstants::stateMaxChars &&
      pellCodePoints(r.stateText_) > PellConstants::stateMaxChars) {
    throw PellFailure::pellError("state over " + std::to_string(PellConstants::stateMaxChars) +
                                 " characters: not sent");
  }
  // The canonical text of [model, purpose, promptVersion, state, questions], built from
  // the two texts already written: an array's canonical text is its elements' texts
  // joined by ",".
  std::string hashed;
  hashed.reserve(r.stateText_.size() + r.questionsText_.size() + purpose.size() +
                 promptVersion.size() + 48);
  hashed += '[';
  PyJSONWriter::writeString(PellConstants::model, hashed);
  hashed += ',';
  PyJSONWriter::writeString(purpose, hashed);
  hashed += ',';
  PyJSONWriter::writeString(promptVersion, hashed);
  hashed += ',';
  hashed += r.stateText_;
  hashed += ',';
  hashed += r.questionsText_;
  hashed += ']';
  r.inputHash_ = Hashlib::sha256Hex(hashed);
  r.purpose_ = std::move(purpose);
  r.promptVersion_ = std::move(promptVersion);
  r.subject_ = std::move(subject);
  r.refs_ = std::move(refs);
  return r;
}

PellRequest PellRequest::withRefs(std::optional<PyJSON> refs) const {
  PellRequest copy = *this;
  copy.refs_ = std::move(refs);
  return copy;
}

PyJSON PellRequest::systemOneBody() const {
  PyJSONObject body;
  body.set("model", PyJSON(PellConstants::model));
  body.set("state", state_);
  body.set("questions", questions_);
  return PyJSON(std::move(body));
}

std::string PellRequest::systemOneBytes() const { return PellWire::dumps(systemOneBody()); }

std::string PellRequest::gatewayBody() const {
  PyJSON body = systemOneBody();
  body.objectValue()->set("purpose", PyJSON(purpose_));
  body.objectValue()->set("prompt_version", PyJSON(promptVersion_));
  return PellWire::dumps(body);
}

}  // namespace tavrel::engine
