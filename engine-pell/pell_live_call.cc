// The live call: budget admission, the gateway back-off, the send, and the journal row
// every live call leaves behind, answered or failed.
//
// Order of one call: the budget (a gateway block still in force, then today's admission
// spend), the back-off gate, the send, then the row. Refusals before the send leave no row
// and count nothing. After the send, the engine's `validateJournal` may refuse the row
// (the asking run was superseded); the money an answered call cost is then still recorded
// as a spend receipt, so that a run superseded again and again cannot spend past the
// budget unseen.
#include <algorithm>
#include <cmath>

#include "engine-core/digest.h"
#include "engine-core/engine_day.h"
#include "engine-core/py_number.h"
#include "engine-core/unicode.h"
#include "engine-pell/pell.h"
#include "engine-pell/pell_cooperation.h"

namespace tavrel::engine {

namespace {

constexpr double kBackoffStart = 30.0;
constexpr double kBackoffMax = 600.0;

// The cost a row records: the reply's cost when finite and not negative, else its input
// tokens at the list price; 0.0 without a reply and for a JSON null reply.
double rowCost(const std::optional<PellResponse>& response) {
  if (!response || response->bodyType == "NoneType") return 0.0;
  if (response->costUSD && std::isfinite(*response->costUSD) && *response->costUSD >= 0) {
    return *response->costUSD;
  }
  return static_cast<double>(response->inputTokens.value_or(0)) * PellConstants::pricePerInputToken;
}

// Answers a row may keep: an object with at least one answer, every answer an object.
bool usableAnswers(const std::optional<PyJSON>& answers) {
  if (!answers) return false;
  const PyJSONObject* o = answers->objectValue();
  if (!o || o->isEmpty()) return false;
  for (const PyJSON& a : o->values()) {
    if (!a.objectValue()) return false;
  }
  return true;
}

}  // namespace

void PellGatewayBackoff::failed(const std::optional<PellTransportError::Retry>& retry, double now,
                                const std::function<double()>& jitter) {
  if (!retry) return;
  std::optional<double> after = retry->after;
  if (after && !(std::isfinite(*after) && *after > 0)) after.reset();
  if (retry->which == PellTransportError::Retry::Case::rateLimited && after) {
    until = now + *after;
    return;
  }
  const double j = jitter();
  const double factor = std::isfinite(j) && j >= 0 ? 1 + 0.2 * std::min(j, 1.0) : 1.0;
  const double delay = std::min(nextDelay * factor, kBackoffMax);
  until = now + std::max(delay, after.value_or(0.0));
  nextDelay = std::min(nextDelay * 2, kBackoffMax);
}

double Pell::spentToday() {
  const EngineDay day = clock_->day();
  const auto [from, until] = day.dayRange(day.dayOf(clock_->now()));
  return journal_->spent(from, until);
}

void Pell::checkBudget() {
  const double now = clock_->now();
  if (blockedUntil_) {
    if (now < *blockedUntil_) {
      throw PellFailure::budgetExceeded("today's Pell budget is spent at the gateway");
    }
    blockedUntil_.reset();
  }
  const EngineDay day = clock_->day();
  const auto [from, until] = day.dayRange(day.dayOf(now));
  const double spent = journal_->spentForAdmission(from, until);
  if (spent >= budget_.dailyUSD) {
    throw PellFailure::budgetExceeded("today's Pell spend passed $" +
                                      PyNumber::repr(budget_.dailyUSD));
  }
}

PellDecision Pell::call(const PellRequest& request) {
  std::optional<PellDecision> decision;
  std::exception_ptr error;
  try {
    decision = callUnchecked(request);
  } catch (...) {
    error = std::current_exception();
  }
  if (const PellCooperation* coop = PellCooperation::current(); coop && coop->validate) {
    coop->validate();
  }
  if (error) std::rethrow_exception(error);
  return std::move(*decision);
}

PellDecision Pell::callUnchecked(const PellRequest& request) {
  checkBudget();
  if (mode_ == PellMode::live && gatewayBackoff_.until) {
    const double now = clock_->now();
    if (*gatewayBackoff_.until > now) {
      throw PellFailure::pellError("Pell gateway is temporarily unavailable; retry after " +
                                   PyNumber::repr(*gatewayBackoff_.until - now) + " seconds");
    }
  }
  // The row will carry the refs' canonical text; a value that cannot be written fails here,
  // before the gateway is paid for an answer that could not be journalled.
  (void)jdumpIfTruthy(request.refs());
  const double started = clock_->now();

  std::optional<PellResponse> response;
  std::optional<PellTransportError> failure;
  try {
    response = sendCooperatively(request);
  } catch (const PellReplayMiss&) {
    throw;
  } catch (const PellFailure&) {
    throw;
  } catch (const PellTransportError& e) {
    failure = e;
    if (mode_ == PellMode::live) gatewayBackoff_.failed(e.retry(), clock_->now(), retryJitter_);
  } catch (const Error& e) {
    failure = PellTransportError::failure(e.typeName(), e.description());
  } catch (const std::exception& e) {
    failure = PellTransportError::failure("Error", e.what());
  }
  if (failure) return journalCall(request, std::nullopt, failure, started);

  PellDecision decision = journalCall(request, response, std::nullopt, started);
  if (mode_ == PellMode::live) gatewayBackoff_ = PellGatewayBackoff{std::nullopt, kBackoffStart};
  return decision;
}

PellDecision Pell::journalCall(const PellRequest& request,
                               const std::optional<PellResponse>& response,
                               const std::optional<PellTransportError>& failure, double started) {
  // 1. The engine may refuse the row; an answer already paid for still leaves its receipt.
  if (const PellCooperation* coop = PellCooperation::current(); coop && coop->validateJournal) {
    try {
      coop->validateJournal();
    } catch (...) {
      const std::exception_ptr refusal = std::current_exception();
      const double cost = rowCost(response);
      if (cost > 0) journal_->appendSpend(clock_->now(), cost);
      std::rethrow_exception(refusal);
    }
  }

  // 2. The error text, or the answers.
  std::optional<std::string> errorText;
  std::optional<std::string> answersText;
  std::optional<PyJSON> answers;
  if (failure) {
    errorText = PellWire::errorText(failure->kind());
  } else if (!response) {
    errorText = "no answers in response";
  } else if (response->bodyType) {
    errorText = "response is not an object (" + *response->bodyType + ")";
  } else if (!usableAnswers(response->answers)) {
    errorText = "no answers in response";
  } else {
    if (!response->answersNotFinite) {
      try {
        answersText = jdumpIfTruthy(response->answers);
      } catch (const PyJSONError&) {
      }
    }
    if (answersText) {
      answers = response->answers;
    } else {
      errorText = "answers hold a number that is not finite";
    }
  }

  // 3. to 5. Cost, time, engine day and latency.
  const double cost = rowCost(response);
  const double now = clock_->now();
  const EngineDay calendar = clock_->day();
  const std::string day = calendar.dayOf(now);
  double latency = (now - started) * 1000;
  if (response && response->latencyMS) {
    latency = *response->latencyMS;
  } else if (failure && failure->latencyMS()) {
    latency = *failure->latencyMS();
  }

  // 6. The row.
  PellDecisionRecord row;
  row.t = now;
  row.model = std::string(PellConstants::model);
  row.purpose = request.purpose();
  row.inputHash = request.inputHash();
  row.inputRefs = jdumpIfTruthy(request.refs());
  row.subject = request.subject();
  row.state = request.stateText();
  row.stateChars = pellCodePoints(request.stateText());
  row.questions = request.questionsText();
  PyJSON::Array ids;
  if (const PyJSONObject* qs = request.questions().objectValue()) {
    std::vector<std::string> keys = qs->keys();
    std::sort(keys.begin(), keys.end());
    for (std::string& k : keys) ids.emplace_back(std::move(k));
  }
  row.questionIDs = PyJSON(std::move(ids)).jdump();
  row.answers = answersText;
  if (response) {
    row.inputTokens = response->inputTokens;
    row.outputTokens = response->outputTokens;
  }
  row.costUSD = cost;
  row.latencyMS = PyNumber::round(latency, 1);
  row.promptVersion = request.promptVersion();
  row.error = errorText;
  try {
    row.sent = PyUnicode::decodeUTF8(request.systemOneBytes()).string();
  } catch (const PyJSONError&) {
  }
  row.questionsRef = request.purpose() + "@" + request.promptVersion() + "#" +
                     Hashlib::sha256Hex(request.questionsText());
  if (response && response->model && !response->model->empty()) row.servedModel = response->model;
  if (response) row.requestID = response->requestID;
  row.engineVersion = engineVersion_;
  row.day = day;

  // 7. Store it; the journal's errors leave the counters as they were.
  const int64_t id = journal_->append(row);

  // 8. A failed call.
  if (errorText) {
    ++counters_.errors;
    if (failure && failure->kind().which == PellTransportError::Kind::Case::budget) {
      try {
        blockedUntil_ = calendar.dayRange(day).second;
      } catch (const EngineDayError&) {
        blockedUntil_ = now;
      }
      throw PellFailure::budgetExceeded(*errorText);
    }
    throw PellFailure::pellError(*errorText);
  }
  // 9. An answer.
  ++counters_.calls;
  return PellDecision{id, PellAnswers::canonical(*answers), false};
}

}  // namespace tavrel::engine
