// PellRequest: one question set in the form in which it may leave the engine.
//
// Preparation masks the caller's state and questions, writes their canonical texts and
// names the request by its input hash, the SHA-256 of the canonical text of
//
//   ["vexolin-ai/pell", purpose, promptVersion, state, questions]
//
// (keys sorted by code point, no blanks, raw UTF-8). The hash identifies the request
// everywhere else: journal lookups, replay, second opinions and miss reports. Every state
// string is scrubbed by the mask to at most 300 code points; question strings are masked
// but never cut; object keys are never masked. Subject and refs pass through unchanged
// and are neither hashed nor sent.
//
//   auto request = PellRequest::prepare("title", "title-v4", state, questions,
//                                       "title:42", std::nullopt, mask);
//   request.inputHash();     // 64 lowercase hexadecimal digits
//   request.gatewayBody();   // the bytes sent to the gateway
//
// A PellRequest is an immutable value; copies may be shared between threads.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"

namespace tavrel::engine {

class PellRequest {
 public:
  // Prepares a request (see the file comment). Throws PellFailure::pellError with
  // "state is not JSON: nonFiniteFloat" for a NaN or an infinity in the state or the
  // questions, and with "state over 4000 characters: not sent" for a canonical state text
  // of more than 4000 code points.
  static PellRequest prepare(std::string purpose, std::string promptVersion, const PyJSON& state,
                             const PyJSON& questions, std::optional<std::string> subject,
                             std::optional<PyJSON> refs, const TextMask& mask);
  // The same with each question string masked by `maskQuestion` instead of mask.mask().
  static PellRequest prepare(std::string purpose, std::string promptVersion, const PyJSON& state,
                             const PyJSON& questions, std::optional<std::string> subject,
                             std::optional<PyJSON> refs, const TextMask& mask,
                             const std::function<std::string(const std::string&)>& maskQuestion);

  const std::string& purpose() const { return purpose_; }
  const std::string& promptVersion() const { return promptVersion_; }
  const std::optional<std::string>& subject() const { return subject_; }
  const std::optional<PyJSON>& refs() const { return refs_; }
  const PyJSON& state() const { return state_; }
  const PyJSON& questions() const { return questions_; }
  const std::string& stateText() const { return stateText_; }
  const std::string& questionsText() const { return questionsText_; }
  const std::string& inputHash() const { return inputHash_; }

  // A copy whose refs are `refs`; everything else, the input hash included, is unchanged.
  PellRequest withRefs(std::optional<PyJSON> refs) const;

  // {"model": "vexolin-ai/pell", "state": ..., "questions": ...} in this order.
  PyJSON systemOneBody() const;
  // The wire text of systemOneBody() (ASCII).
  std::string systemOneBytes() const;
  // The request body: systemOneBody() plus "purpose" and "prompt_version", as wire text.
  std::string gatewayBody() const;

 private:
  PellRequest() = default;

  std::string purpose_;
  std::string promptVersion_;
  std::optional<std::string> subject_;
  std::optional<PyJSON> refs_;
  PyJSON state_;
  PyJSON questions_;
  std::string stateText_;
  std::string questionsText_;
  std::string inputHash_;
};

namespace PellWire {
// A recursive copy in which every string is replaced by mask.scrub(text, 300); keys,
// order and other values are kept.
PyJSON sanitize(const PyJSON& state, const TextMask& mask);
// A recursive copy in which every string value (never a key) is replaced by f(text).
PyJSON maskQuestions(const PyJSON& questions,
                     const std::function<std::string(const std::string&)>& f);
// The wire writer: Python's default json.dumps (insertion order, ", " and ": ", ASCII
// escapes, floats as repr); throws PyJSONError::nonFiniteFloat for a NaN or an infinity.
std::string dumps(const PyJSON& value);
}  // namespace PellWire

}  // namespace tavrel::engine
