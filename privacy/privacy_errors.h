// The privacy layer's error: a masking detector whose expression stopped matching
// (mask_engine.h).
#pragma once

#include <string>
#include <utility>

#include "platform/platform_errors.h"

namespace tavrel::privacy {

// The kinds of masked value; declared with its cases in mask_engine.h.
enum class MaskKind;

// A detector's expression stopped matching before it could decide (it ran out of its
// time limit, or ICU failed). Masking stops: the text must not pass unchecked.
class MaskError : public Error {
 public:
  enum class Kind { timedOut, matchFailed };
  MaskError(Kind kind, MaskKind detectorKind, std::string label, std::string pattern)
      : kind_(kind),
        detectorKind_(detectorKind),
        label_(std::move(label)),
        pattern_(std::move(pattern)) {}

  std::string description() const override;
  std::string typeName() const override { return "MaskError"; }

  Kind kind() const { return kind_; }
  MaskKind detectorKind() const { return detectorKind_; }
  const std::string& label() const { return label_; }
  const std::string& pattern() const { return pattern_; }

 private:
  Kind kind_;
  MaskKind detectorKind_;
  std::string label_;
  std::string pattern_;
};

}  // namespace tavrel::privacy
