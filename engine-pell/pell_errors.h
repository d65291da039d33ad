// The decision client's errors.
//
// - PellFailure: the decision client's own failure (budget, cache miss, Pell error), and
//   PellStageSuperseded: the stage run that asked was superseded (pell_types.h).
// - PellTransportError: a gateway exchange that went wrong (pell_wire.h).
// - PellReplayMiss: a strict replay without an answer (pell_clients.h).
// - PellJournalError: journal order, golden rows and provenance texts (decision_journal.h).
// - PellAccountingError: the spend accounting (sql_decision_journal.h).
// - PellPromptError: the pinned prompt documents (pell_prompts.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform_errors.h"

namespace tavrel::engine {

// The decision client's own failure.
class PellFailure : public Error {
 public:
  enum class Kind { budgetExceeded, cacheMiss, pellError };

  static PellFailure budgetExceeded(std::string text) {
    return PellFailure(Kind::budgetExceeded, std::move(text));
  }
  // Carries the input hash of the request that no journal row answers.
  static PellFailure cacheMiss(std::string inputHash) {
    return PellFailure(Kind::cacheMiss, std::move(inputHash));
  }
  static PellFailure pellError(std::string text) {
    return PellFailure(Kind::pellError, std::move(text));
  }

  Kind kind() const { return kind_; }
  // The text of the failure (for `cacheMiss`, the input hash).
  const std::string& message() const { return text_; }
  // "BudgetExceeded", "CacheMiss" or "PellError".
  std::string_view oracleName() const;
  // "budget", else "pell_unavailable".
  std::string_view listCode() const;

  std::string description() const override { return text_; }
  std::string typeName() const override { return "PellFailure"; }
  friend bool operator==(const PellFailure& a, const PellFailure& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  PellFailure(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// Thrown by the engine's cooperation hooks when the stage run that asked has been
// superseded; a decision that meets it ends with it.
class PellStageSuperseded : public Error {
 public:
  std::string description() const override {
    return "superseded by command; retry from fresh state";
  }
  std::string typeName() const override { return "PellStageSuperseded"; }
};

// The error of a gateway exchange: what went wrong, its latency when an exchange took
// place, and a hint for the caller's back-off.
class PellTransportError : public Error {
 public:
  struct Kind {
    enum class Case {
      http,     // a non-200 answer: status and body
      failure,  // no usable answer: the error's type name and message
      budget,   // the account's spending limit is reached: status and body
    };
    Case which = Case::failure;
    int64_t status = 0;
    std::string body;
    std::string type;
    std::string message;
    friend bool operator==(const Kind&, const Kind&) = default;
  };
  struct Retry {
    enum class Case { rateLimited, unavailable };
    Case which = Case::unavailable;
    std::optional<double> after;  // seconds, from the reply body
    friend bool operator==(const Retry&, const Retry&) = default;
  };

  explicit PellTransportError(Kind kind, std::optional<double> latencyMS = std::nullopt,
                              std::optional<Retry> retry = std::nullopt)
      : kind_(std::move(kind)), latencyMS_(latencyMS), retry_(std::move(retry)) {}
  static PellTransportError http(int64_t status, std::string body) {
    return PellTransportError(Kind{Kind::Case::http, status, std::move(body), {}, {}});
  }
  static PellTransportError budget(int64_t status, std::string body) {
    return PellTransportError(Kind{Kind::Case::budget, status, std::move(body), {}, {}});
  }
  static PellTransportError failure(std::string type, std::string message) {
    return PellTransportError(
        Kind{Kind::Case::failure, 0, {}, std::move(type), std::move(message)});
  }

  const Kind& kind() const { return kind_; }
  const std::optional<double>& latencyMS() const { return latencyMS_; }
  const std::optional<Retry>& retry() const { return retry_; }
  // The error text: PellWire::errorText of the kind.
  std::string oracleText() const;

  std::string description() const override { return oracleText(); }
  std::string typeName() const override { return "PellTransportError"; }
  friend bool operator==(const PellTransportError& a, const PellTransportError& b) {
    return a.kind_ == b.kind_ && a.latencyMS_ == b.latencyMS_ && a.retry_ == b.retry_;
  }

 private:
  Kind kind_;
  std::optional<double> latencyMS_;
  std::optional<Retry> retry_;
};

// Why a replay found no answer; declared with its members in pell_clients.h.
struct PellMissReport;

// A strict replay's miss.
class PellReplayMiss : public Error {
 public:
  explicit PellReplayMiss(PellMissReport report);
  const PellMissReport& report() const { return *report_; }
  std::string description() const override;
  std::string typeName() const override { return "PellReplayMiss"; }

 private:
  std::shared_ptr<const PellMissReport> report_;
};

// The error of journal order, golden rows and provenance texts.
class PellJournalError : public Error {
 public:
  enum class Kind {
    idOutOfOrder,   // a record's id is not above the last one (payload: the id)
    badGoldenRow,   // a golden row is refused (payload: what is wrong)
    idsExhausted,   // an append after the largest 64-bit id (payload: that id)
    badProvenance,  // a provenance text is refused (payload: what is wrong)
  };
  static PellJournalError idOutOfOrder(int64_t id) { return {Kind::idOutOfOrder, id, {}}; }
  static PellJournalError badGoldenRow(std::string text) {
    return {Kind::badGoldenRow, 0, std::move(text)};
  }
  static PellJournalError idsExhausted(int64_t lastID) { return {Kind::idsExhausted, lastID, {}}; }
  static PellJournalError badProvenance(std::string text) {
    return {Kind::badProvenance, 0, std::move(text)};
  }

  Kind kind() const { return kind_; }
  int64_t id() const { return id_; }
  const std::string& text() const { return text_; }
  std::string description() const override;
  std::string typeName() const override { return "PellJournalError"; }
  friend bool operator==(const PellJournalError& a, const PellJournalError& b) {
    return a.kind_ == b.kind_ && a.id_ == b.id_ && a.text_ == b.text_;
  }

 private:
  PellJournalError(Kind kind, int64_t id, std::string text)
      : kind_(kind), id_(id), text_(std::move(text)) {}
  Kind kind_;
  int64_t id_;
  std::string text_;
};

// The error of the spend accounting.
class PellAccountingError : public Error {
 public:
  enum class Kind {
    readOnlyAdmission,  // spend read for admission on a read-only store
    missingMeter,       // spend tables, their state row or the trigger missing
    invalidWindow,      // a bound is not finite, or the start is not below the end
    unknownHistory,     // a receipt of unknown cost in the window, or a bad stored value
    retiredHistory,     // the window starts before receipts were retired
  };
  explicit PellAccountingError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string description() const override;
  std::string typeName() const override { return "PellAccountingError"; }
  friend bool operator==(const PellAccountingError& a, const PellAccountingError& b) {
    return a.kind_ == b.kind_;
  }

 private:
  Kind kind_;
};

// A prompt document that cannot be used: not pinned, missing, changed or refused.
class PellPromptError : public Error {
 public:
  enum class Kind {
    unknown,           // no pin has the name
    missing,           // pinned, but no file could be read
    checksumMismatch,  // the file's digest differs from the pin
    badFile,           // the file matches its pin but its content is refused
  };
  static PellPromptError unknown(std::string name) { return {Kind::unknown, std::move(name)}; }
  static PellPromptError missing(std::string name) { return {Kind::missing, std::move(name)}; }
  static PellPromptError checksumMismatch(std::string name, std::string pinned,
                                          std::string actual) {
    PellPromptError e(Kind::checksumMismatch, std::move(name));
    e.pinned_ = std::move(pinned);
    e.actual_ = std::move(actual);
    return e;
  }
  static PellPromptError badFile(std::string name, std::string reason) {
    PellPromptError e(Kind::badFile, std::move(name));
    e.reason_ = std::move(reason);
    return e;
  }

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  const std::string& pinned() const { return pinned_; }
  const std::string& actual() const { return actual_; }
  const std::string& reason() const { return reason_; }
  std::string description() const override;
  std::string typeName() const override { return "PellPromptError"; }
  friend bool operator==(const PellPromptError& a, const PellPromptError& b) {
    return a.kind_ == b.kind_ && a.name_ == b.name_ && a.pinned_ == b.pinned_ &&
           a.actual_ == b.actual_ && a.reason_ == b.reason_;
  }

 private:
  PellPromptError(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  Kind kind_;
  std::string name_, pinned_, actual_, reason_;
};

}  // namespace tavrel::engine
