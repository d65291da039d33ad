// The clients through which a `Pell` sends each prepared request.
//
// `GatewayPellClient` posts it through the application's transport. `ReplayPellClient`
// answers only from a recorded journal, so a past engine day can be re-run with no network
// and the exact answers it had; when a request is not in the journal, its miss report says
// which row came nearest and where the inputs differ:
//
//   Pell replay miss: title@title-v4 subject title:42 hash 9f…; nearest row 17
//   (title-v3, hash 3c…); state differs at:
//     $.things[0].title: "Inbox" vs "Inbox (3)"
//
// `FakePellClient` answers from a function and records every request, for runs that must
// not depend on any model.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-pell/decision_journal.h"
#include "engine-pell/pell_errors.h"
#include "engine-pell/pell_request.h"
#include "engine-pell/pell_wire.h"

namespace tavrel::engine {

// Sends one prepared request and returns its answer set. send() blocks; it may be called
// from any thread unless the client says otherwise.
class PellClient {
 public:
  virtual ~PellClient() = default;
  virtual PellResponse send(const PellRequest& request) = 0;
};

class GatewayPellClient : public PellClient {
 public:
  explicit GatewayPellClient(std::shared_ptr<PellGatewayTransport> transport)
      : transport_(std::move(transport)) {}
  // PellClients::gateway() over the transport, with its errors.
  PellResponse send(const PellRequest& request) override;

 private:
  std::shared_ptr<PellGatewayTransport> transport_;
};

// Why a replay found no answer: the request, the nearest journal row and at most 20 lines
// on where they differ.
struct PellMissReport {
  std::string purpose;
  std::string promptVersion;
  std::optional<std::string> subject;
  std::string inputHash;
  PyJSON state;  // the sanitised state of the request
  std::optional<PellDecisionRecord> nearest;
  std::vector<std::string> stateDiff;

  // "Pell replay miss: <purpose>@<version> subject <subject or -> hash <hash>" then
  // "; no journal row has this purpose and subject", or "; nearest row <id> (<version or
  // ->, hash <hash or ->)" followed by "; state differs at:\n  <lines joined by \n  >" or
  // "; states equal (questions or version differ)".
  std::string description() const;
};

// Answers from a recorded journal. Immutable once built; any thread may call it.
class ReplayPellClient : public PellClient {
 public:
  // From records in journal order; throws PellJournalError::idOutOfOrder for an id that is
  // below 1 first or not above the one before it.
  ReplayPellClient(const std::vector<PellDecisionRecord>& journal, bool strict);
  // From the text of golden decision rows (their reader's errors pass through).
  static ReplayPellClient fromGolden(std::string_view goldenJournal, bool strict);

  const std::vector<PellDecisionRecord>& records() const { return index_.rows(); }
  bool strict() const { return strict_; }
  // The earliest error-free row of the request's hash, with every error-free row of that
  // hash. A miss throws PellReplayMiss (strict) or PellFailure::cacheMiss; a stored answers
  // text the reader refuses as `unsupported` throws that PyJSONError.
  PellResponse send(const PellRequest& request) override;
  PellMissReport missReport(const PellRequest& request) const;

 private:
  PellJournalIndex index_;
  bool strict_;
};

// Answers every request with `respond` and records it. Requests are taken one at a time,
// in arrival order; a request is recorded even when `respond` throws.
class FakePellClient : public PellClient {
 public:
  using Respond = std::function<PellResponse(const PellRequest&)>;
  explicit FakePellClient(Respond respond) : respond_(std::move(respond)) {}
  // Answers every request with these answers and every other field at its default.
  static std::shared_ptr<FakePellClient> answering(PyJSON answers);

  PellResponse send(const PellRequest& request) override;
  // Every request received so far, in arrival order.
  std::vector<PellRequest> requests() const;

 private:
  Respond respond_;
  mutable std::mutex mutex_;
  std::vector<PellRequest> requests_;
};

namespace PellClients {
// The replay of one request against an index (see ReplayPellClient::send).
PellResponse replay(const PellJournalIndex& index, bool strict, const PellRequest& request);
// The miss report of a request against an index, whether or not it would miss.
PellMissReport missReport(const PellJournalIndex& index, const PellRequest& request);
}  // namespace PellClients

namespace PellJSONDiff {
// Where request value `a` and journal value `b` differ, one line per difference under
// `path`, appended to `lines` until it holds `limit` lines.
void walk(const PyJSON& a, const PyJSON& b, const std::string& path,
          std::vector<std::string>& lines, size_t limit = 20);
// The canonical text of a value ("?" when it cannot be written), cut to 79 code points and
// "…" when longer than 80.
std::string show(const PyJSON& value);
}  // namespace PellJSONDiff

}  // namespace tavrel::engine
