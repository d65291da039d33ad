// Work-understanding events: evidence-backed claims about the work behind a flow lane.
//
// A claim says on which surface (a document, a web address, a window title) the lane's work
// lives, what somebody owes (a reply, a review, a decision), whether such an obligation is
// still open, when it is due, until when the lane is put off, or whether the work is ready.
// Each names who stands behind it (`Authority`: inferred, observed, user) and what it may do
// (`Mode`: shadow, never stored; suggest; apply). Events are never changed once made: each
// is appended to the flow store as one canonical JSON text, and a lane's current
// understanding (`Projection`) is folded from its events when needed, giving the lane a
// ranking hint (`RankHint`).
//
// Stored JSON: a record is an object keyed by its field names (`laneID`, `expiresAt`,
// `isBlocking`, `obligationID`); a word is a string, a time or id an integer; an absent value
// is left out (reading takes a missing key and null alike); a case of `Surface` or `Change`
// is an object with exactly one key, the case word, holding the payload under its labels or
// under "_0" when unlabelled. Keys it does not know are ignored. The canonical text
// (`WorkUnderstandingPolicy::encoded`) is that JSON compact, keys sorted at every depth, "/"
// unescaped, control characters escaped (\b \f \n \r \t, others \u00xx), other characters
// as themselves; one value always gives one text, which the projection's revision hashes:
//
//   Event e = Event::make("r1", 7, 5000, Authority::user, Mode::apply,
//                         Change::readiness(Readiness::blocked), {}, std::nullopt);
//   WorkUnderstandingPolicy::encoded(e);
//   // {"at":5000,"authority":"user","certainty":"confirmed","change":{"readiness":
//   //  {"_0":"blocked"}},"evidence":[],"id":"r1","laneID":7,"mode":"apply"}
//
// Plain values; every function is pure except those that take the store.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/session/observations.h"
#include "platform/enum_texts.h"
#include "store/flow/flow_work_evidence.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

namespace tavrel::flow {

namespace WorkUnderstanding {

// Who stands behind a claim; later ranks higher.
enum class Authority { inferred, observed, user };
TAVREL_ENUM_TEXTS(Authority, "inferred", "observed", "user");
// The counterpart of the authority at the same position.
enum class Certainty { inferred, observed, confirmed };
TAVREL_ENUM_TEXTS(Certainty, "inferred", "observed", "confirmed");
Certainty certaintyOf(Authority authority);
// shadow: never stored, never counts; suggest: offered only; apply: changes the lane's
// understanding.
enum class Mode { shadow, suggest, apply };
TAVREL_ENUM_TEXTS(Mode, "shadow", "suggest", "apply");
// How a surface relates to the lane's work.
enum class Relation { sameWork, supporting, rejected };
TAVREL_ENUM_TEXTS(Relation, "sameWork", "supporting", "rejected");
// Who has to act on an obligation.
enum class Owner { me, other, tool, unknown };
TAVREL_ENUM_TEXTS(Owner, "me", "other", "tool", "unknown");
// What an obligation asks for.
enum class Action { reply, review, send, edit, decide, followUp, continueWork };
TAVREL_ENUM_TEXTS(Action, "reply", "review", "send", "edit", "decide", "followUp", "continueWork");
enum class ObligationStatus { open, resolved, dismissed };
TAVREL_ENUM_TEXTS(ObligationStatus, "open", "resolved", "dismissed");
enum class Readiness { ready, blocked, unknown };
TAVREL_ENUM_TEXTS(Readiness, "ready", "blocked", "unknown");

// Where a lane's work lives. Equal when the case and the texts are; a map key.
struct Surface {
  enum class Kind { document, url, title };
  Kind kind = Kind::document;
  // document: the file's path.
  std::string path{};
  // url, title: the app's bundle identifier.
  std::string app{};
  // url: the address.
  std::string address{};
  // title: the window title.
  std::string title{};

  static Surface document(std::string path) {
    return {Kind::document, std::move(path), {}, {}, {}};
  }
  static Surface url(std::string app, std::string address) {
    return {Kind::url, {}, std::move(app), std::move(address), {}};
  }
  static Surface windowTitle(std::string app, std::string title) {
    return {Kind::title, {}, std::move(app), {}, std::move(title)};
  }

  // The surface's identity: the canonical text of its canonical form
  // (`WorkUnderstandingPolicy::canonical`), or of itself when it has none.
  std::string key() const;

  json::Value toJSON() const;
  static Surface fromJSON(const json::Value& value);  // throws DecodingError

  bool operator==(const Surface&) const = default;
  auto operator<=>(const Surface&) const = default;
};

// Something to be done for the lane's work.
struct Obligation {
  // Names the obligation within its lane.
  std::string id{};
  Action action = Action::reply;
  Owner owner = Owner::unknown;
  // The work cannot go on until it is done.
  bool isBlocking = false;

  json::Value toJSON() const;
  static Obligation fromJSON(const json::Value& value);  // throws DecodingError
  bool operator==(const Obligation&) const = default;
};

// What an event claims; the case word is also the event's kind.
struct Change {
  enum class Kind { link, obligation, obligationStatus, deadline, deferUntil, readiness };
  Kind kind = Kind::readiness;
  // link.
  Surface surface{};
  Relation relation = Relation::sameWork;
  // obligation.
  Obligation obligationValue{};
  // obligationStatus: the obligation's id (`statusID`) and its new status.
  std::string statusID{};
  ObligationStatus status = ObligationStatus::open;
  // deadline: the obligation (none: the lane's work) and its due time (none: no due time).
  std::optional<std::string> obligationID{};
  // deadline: the due time; deferUntil: the time (none: not put off).
  std::optional<int64_t> at{};
  // readiness.
  Readiness readiness = Readiness::unknown;

  static Change link(Surface surface, Relation relation);
  static Change obligation(Obligation obligation);
  static Change obligationStatus(std::string id, ObligationStatus status);
  static Change deadline(std::optional<std::string> obligationID, std::optional<int64_t> at);
  static Change deferUntil(std::optional<int64_t> at);
  static Change readinessOf(Readiness readiness);

  // The case word ("link", "obligation", "obligationStatus", "deadline", "deferUntil",
  // "readiness").
  std::string_view word() const;
  // The key under which claims of one lane replace one another: "link:" + the surface's
  // key, "obligation:" + id, "status:" + id, "deadline:obligation:" + id or
  // "deadline:work", "defer:work", "readiness:work".
  std::string scope() const;

  json::Value toJSON() const;
  static Change fromJSON(const json::Value& value);  // throws DecodingError
  bool operator==(const Change&) const = default;
};

// One claim.
struct Event {
  // Unique, not empty.
  std::string id{};
  int64_t laneID = 0;
  int64_t at = 0;
  Authority authority = Authority::inferred;
  // Set from the authority by `make`; read as written from JSON.
  Certainty certainty = Certainty::inferred;
  Mode mode = Mode::suggest;
  Change change{};
  // The snapshot texts that ground the claim; may be empty only for authority user.
  std::vector<store::FlowWorkEvidenceReference> evidence{};
  // The claim stops counting at this time; absent for authority user.
  std::optional<int64_t> expiresAt{};

  static Event make(std::string id, int64_t laneID, int64_t at, Authority authority, Mode mode,
                    Change change, std::vector<store::FlowWorkEvidenceReference> evidence,
                    std::optional<int64_t> expiresAt);

  std::string scope() const { return change.scope(); }

  json::Value toJSON() const;
  static Event fromJSON(const json::Value& value);  // throws DecodingError
  bool operator==(const Event&) const = default;
};

// A surface as a lane's understanding holds it.
struct Link {
  Surface surface{};
  Relation relation = Relation::sameWork;
  Authority authority = Authority::inferred;
  std::vector<store::FlowWorkEvidenceReference> evidence{};
  // The event that made it.
  std::string eventID{};
  bool operator==(const Link&) const = default;
};

// An obligation as a lane's understanding holds it.
struct ProjectedObligation {
  std::string id{};
  Action action = Action::reply;
  Owner owner = Owner::unknown;
  bool isBlocking = false;
  ObligationStatus status = ObligationStatus::open;
  std::optional<int64_t> deadlineAt{};
  Authority authority = Authority::inferred;
  std::vector<store::FlowWorkEvidenceReference> evidence{};
  std::string eventID{};
  bool operator==(const ProjectedObligation&) const = default;
};

// A lane's current understanding.
struct Projection {
  int64_t laneID = 0;
  std::map<Surface, Link> links{};
  std::vector<ProjectedObligation> obligations{};
  // The work's own due time.
  std::optional<int64_t> deadlineAt{};
  std::optional<int64_t> deferredUntil{};
  Readiness readiness = Readiness::unknown;
  // Suggest-mode claims still worth offering.
  std::vector<Event> suggestions{};
  // A digest that changes whenever the lane's counted events change.
  std::string revision{};
  bool operator==(const Projection&) const = default;
};

struct RankHint {
  // Codes 0 to 6, in this order.
  enum class Tier { deadline, blocking, needsAction, resume, waiting, unknown, deferred };
  enum class Reason {
    deadline,
    blockingAction,
    needsYou,
    resume,
    waitingForOther,
    unknownOwner,
    deferred
  };
  Tier tier = Tier::unknown;
  Reason reason = Reason::unknownOwner;
  std::optional<int64_t> deadlineAt{};
  std::optional<std::string> obligationID{};

  // The tier of a code; none outside 0 to 6.
  static std::optional<Tier> tierOf(int64_t code);
  static int64_t code(Tier tier) { return static_cast<int64_t>(tier); }
  // The reason at the tier's position.
  static Reason reasonOf(Tier tier) { return static_cast<Reason>(static_cast<int>(tier)); }
  bool operator==(const RankHint&) const = default;
};

// The surface a read shows: a document when the input's path normalises
// (`WorkDiscoveryPolicy::normalizedPath`); else its address when it normalises
// (`LaneAnchor::normalizedWorkURL`), with the app lowercased; else its window title, cleaned
// and lowercased, with the app lowercased, when that is not empty; else none.
std::optional<Surface> surface(const LaneObservationInput& input);

// ---- What the work-understanding rules provide -----------------------------------------------

// The work reading's rules behind the namespace's operations (grounding, folding and
// ranking). The caller supplies them.
class Rules {
 public:
  virtual ~Rules() = default;
  // Stores a counted event; false for a shadow event or one stored before with the same
  // content. Throws StoreError::invalidArgument for an event that does not count.
  virtual bool append(const Event& event, store::TavrelStore& store, int64_t now) const = 0;
  // The projections of the lanes that have stored events (lanes without are absent).
  virtual std::map<int64_t, Projection> load(const std::vector<int64_t>& laneIDs,
                                             store::TavrelStore& store, int64_t now) const = 0;
  virtual Projection project(int64_t laneID, const std::vector<Event>& events,
                             const std::map<int64_t, store::SnapshotRecord>& snapshots,
                             int64_t now) const = 0;
  virtual RankHint rankingHint(const Projection& projection, int64_t now) const = 0;
};

bool append(const Event& event, store::TavrelStore& store, int64_t now, const Rules& rules);
// One lane's projection; a lane without stored events gets the projection of no events.
Projection loadLane(int64_t laneID, store::TavrelStore& store, int64_t now, const Rules& rules);
// The projections of a session's lanes, open and closed, that have stored events.
std::map<int64_t, Projection> loadSession(int64_t sessionID, store::TavrelStore& store, int64_t now,
                                          const Rules& rules);

}  // namespace WorkUnderstanding

namespace WorkUnderstandingPolicy {

// The canonical JSON text of a surface or an event (see above); "" when it cannot be coded.
std::string encoded(const WorkUnderstanding::Surface& surface);
std::string encoded(const WorkUnderstanding::Event& event);
// The canonical form of a surface, so that equivalent forms share one key: a document on
// its normalised path (`WorkDiscoveryPolicy::normalizedPath`); an address with a non-empty
// app, lowercased, and its normalised address; a title with a non-empty app, lowercased,
// and its cleaned title, lowercased. None when the parts do not normalise.
std::optional<WorkUnderstanding::Surface> canonical(const WorkUnderstanding::Surface& surface);

}  // namespace WorkUnderstandingPolicy

namespace WorkDiscoveryPolicy {

// A document path as a work surface: trimmed of white space and line breaks; none unless
// it begins with "/" and is not "/" alone, or when, lowercased, it holds a masking mark
// ("[secret]", "[cvv]", "[ssn]", "[card ", "[iban ", "[redacted]", "[masked]",
// "<redacted>", "<masked>"); otherwise the path with "." and ".." removed (case kept).
std::optional<std::string> normalizedPath(std::string_view path);

}  // namespace WorkDiscoveryPolicy

}  // namespace tavrel::flow
