// The memory's errors.
//
// - MemoryError: what a memory pass reports when it cannot do its job: a target that does not
//   exist or a job without one, a prompt template that cannot be loaded, a model answer that
//   gives no digest, a backup that failed before the nightly review moved anything, and a job
//   kind this build does not run. The job runner decides from the case whether a job fails
//   for good (missingTarget, notBuiltYet, missingTargetID, prompt) or is tried again later
//   (badDigest, reviewBackupFailed).
// Model failures pass through as llm::LLMError and database failures as store::StoreError or
// platform::DatabaseError. Nothing here logs.
#pragma once

#include <exception>
#include <string>

#include "platform/platform_errors.h"

namespace tavrel::memory {

class MemoryError : public Error {
 public:
  enum class Kind {
    missingTarget,
    notBuiltYet,
    missingTargetID,
    prompt,
    badDigest,
    reviewBackupFailed,
  };

  // The job's target is gone; `what` names it ("session 42", "entity 7").
  static MemoryError missingTarget(std::string what) {
    return {Kind::missingTarget, std::move(what), {}};
  }
  // A job of `kind` that this build does not run yet; `phase` names where it comes.
  static MemoryError notBuiltYet(std::string kind, std::string phase) {
    return {Kind::notBuiltYet, std::move(kind), std::move(phase)};
  }
  // A job of `kind` (its wire name) that needs a target and has none.
  static MemoryError missingTargetID(std::string kind) {
    return {Kind::missingTargetID, std::move(kind), {}};
  }
  // A prompt template that cannot be loaded; `text` says which and why.
  static MemoryError prompt(std::string text) { return {Kind::prompt, std::move(text), {}}; }
  // A model answer that gives nothing to store; `text` says what was empty.
  static MemoryError badDigest(std::string text) { return {Kind::badDigest, std::move(text), {}}; }
  // The backup before the nightly review failed with `text`; nothing was moved.
  static MemoryError reviewBackupFailed(std::string text) {
    return {Kind::reviewBackupFailed, std::move(text), {}};
  }

  Kind kind() const { return kind_; }
  // The case's text; for notBuiltYet and missingTargetID the job kind.
  const std::string& text() const { return text_; }
  // notBuiltYet only: where the kind comes.
  const std::string& phase() const { return phase_; }

  // missingTarget: "missing target: " + text; notBuiltYet: kind + " is not built yet — it
  // lands in " + phase (an em dash between blanks); missingTargetID: kind + " job has no
  // target_id"; prompt: "prompt: " + text; badDigest: "digest: " + text; reviewBackupFailed:
  // "review: backup failed (" + text + "), nothing moved".
  std::string description() const override;
  std::string typeName() const override { return "MemoryError"; }
  // Equal when case and payload are.
  friend bool operator==(const MemoryError& a, const MemoryError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.phase_ == b.phase_;
  }

 private:
  MemoryError(Kind kind, std::string text, std::string phase)
      : kind_(kind), text_(std::move(text)), phase_(std::move(phase)) {}
  Kind kind_;
  std::string text_;
  std::string phase_;
};

// The text a memory error line or job row shows for `error`: a tavrel::Error's
// `description()` (a StoreError's too: "notFound(table: \"jobs\", id: 7)"), else `what()`.
std::string describe(const std::exception& error);

}  // namespace tavrel::memory
