#include "engine-pell/pell_errors.h"

#include "engine-pell/pell_clients.h"
#include "engine-pell/pell_wire.h"

namespace tavrel::engine {

std::string_view PellFailure::oracleName() const {
  switch (kind_) {
    case Kind::budgetExceeded:
      return "BudgetExceeded";
    case Kind::cacheMiss:
      return "CacheMiss";
    case Kind::pellError:
      return "PellError";
  }
  return "PellError";
}

std::string_view PellFailure::listCode() const {
  return kind_ == Kind::budgetExceeded ? "budget" : "pell_unavailable";
}

std::string PellTransportError::oracleText() const { return PellWire::errorText(kind_); }

PellReplayMiss::PellReplayMiss(PellMissReport report)
    : report_(std::make_shared<const PellMissReport>(std::move(report))) {}

std::string PellReplayMiss::description() const { return report_->description(); }

std::string PellJournalError::description() const {
  switch (kind_) {
    case Kind::idOutOfOrder:
      return "decision id " + std::to_string(id_) + " is out of order";
    case Kind::badGoldenRow:
      return "bad golden decision row: " + text_;
    case Kind::idsExhausted:
      return "the decision journal has no id left after " + std::to_string(id_);
    case Kind::badProvenance:
      return "bad decision provenance: " + text_;
  }
  return text_;
}

std::string PellAccountingError::description() const {
  switch (kind_) {
    case Kind::readOnlyAdmission:
      return "readOnlyAdmission";
    case Kind::missingMeter:
      return "missingMeter";
    case Kind::invalidWindow:
      return "invalidWindow";
    case Kind::unknownHistory:
      return "unknownHistory";
    case Kind::retiredHistory:
      return "retiredHistory";
  }
  return "unknownHistory";
}

std::string PellPromptError::description() const {
  switch (kind_) {
    case Kind::unknown:
      return "prompt " + name_ + " is not pinned";
    case Kind::missing:
      return "prompt " + name_ + " is missing";
    case Kind::checksumMismatch:
      return "prompt " + name_ + " does not match its pin (pinned " + pinned_ + ", actual " +
             actual_ + ")";
    case Kind::badFile:
      return "prompt " + name_ + " is refused: " + reason_;
  }
  return name_;
}

}  // namespace tavrel::engine
