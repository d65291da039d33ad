// The closed vocabularies of the app database.
//
// Every closed vocabulary is kept in its column as a fixed text: lower-case ASCII, words
// joined by "_" (`FollowupStatus::possiblyDone` is "possibly_done"); the one case stored
// under a shorter word than its name is `SnapshotSource::imported`, stored as "import".
// That text is what the columns hold, what statements compare against
// ("state IN ('queued', 'doing', 'waiting')") and what JSON carries.
//
// Each enumeration declares its texts with TAVREL_ENUM_TEXTS (platform/enum_texts.h), which
// fixes the contract every one of them keeps:
// - Cases are declared in order; that order is the order of `enumCases<E>()` and the basis
//   of the ordinal properties (`pagePriority`, `rank`).
// - `enumText(e)` gives the text; `enumFromText<E>(text)` (and the named `parseX`) match
//   exactly: case-sensitive, no trimming, no aliases. Any other text gives none; there is
//   never a fallback case.
// - Reading a record's row fails with `DecodingError`, naming the column and the text, when
//   the stored text names no case. Nothing is skipped or defaulted. For an optional column,
//   NULL or a missing column reads as none.
//
//   auto state = parseJobState("queued");          // JobState::queued
//   parseJobState("Queued");                       // none
//   enumText(JobKind::vacuum);                     // "vacuum"
//
// All values and tables here are constants; safe to share between threads.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "platform/enum_texts.h"

namespace tavrel::store {

// ---- Captured moments and sessions ------------------------------------------------------

// Where a snapshot came from.
enum class SnapshotSource { ax, imported, call, hook, backgroundRead };
TAVREL_ENUM_TEXTS(SnapshotSource, "ax", "import", "call", "hook", "background_read");

// State of a session's digest.
enum class DigestState { pending, done, skipped, stale, failed };
TAVREL_ENUM_TEXTS(DigestState, "pending", "done", "skipped", "stale", "failed");

enum class SessionKind { screen, agent };
TAVREL_ENUM_TEXTS(SessionKind, "screen", "agent");

// ---- Chronicle ----------------------------------------------------------------------------

// The period a chronicle entry covers.
enum class ChronicleLevel { hour, day, week, month, year };
TAVREL_ENUM_TEXTS(ChronicleLevel, "hour", "day", "week", "month", "year");

enum class ChronicleState { fresh, stale, deleted };
TAVREL_ENUM_TEXTS(ChronicleState, "fresh", "stale", "deleted");

// ---- Entities -----------------------------------------------------------------------------

enum class EntityType { person, project, org, tool, topic };
TAVREL_ENUM_TEXTS(EntityType, "person", "project", "org", "tool", "topic");

enum class EntityRelation { worksOn, memberOf, uses, discussedWith, related };
TAVREL_ENUM_TEXTS(EntityRelation, "works_on", "member_of", "uses", "discussed_with", "related");

// The class of source a mention or link was drawn from.
enum class SourceClass { authored, conversation, work, navigation, media };
TAVREL_ENUM_TEXTS(SourceClass, "authored", "conversation", "work", "navigation", "media");

enum class EntityTier { candidate, entity, page };
TAVREL_ENUM_TEXTS(EntityTier, "candidate", "entity", "page");

// ---- Follow-ups ---------------------------------------------------------------------------

enum class FollowupKind { commitment, todo, blocker, question };
TAVREL_ENUM_TEXTS(FollowupKind, "commitment", "todo", "blocker", "question");

enum class FollowupStatus { open, possiblyDone, done, dismissed };
TAVREL_ENUM_TEXTS(FollowupStatus, "open", "possibly_done", "done", "dismissed");

// How precisely a due time is known. Held by records as plain text (no column conversion).
enum class FollowupDuePrecision { minute, day, week };
TAVREL_ENUM_TEXTS(FollowupDuePrecision, "minute", "day", "week");

// ---- Work list ----------------------------------------------------------------------------

// Where a work item came from.
enum class WorkSourceKind { lane, followup, screen, list, call, calendar, manual };
TAVREL_ENUM_TEXTS(WorkSourceKind, "lane", "followup", "screen", "list", "call", "calendar",
                  "manual");

// The open states are queued, doing and waiting.
enum class WorkState { queued, doing, waiting, done, dropped, archived };
TAVREL_ENUM_TEXTS(WorkState, "queued", "doing", "waiting", "done", "dropped", "archived");

enum class WorkPartOfDay { morning, afternoon, evening, any };
TAVREL_ENUM_TEXTS(WorkPartOfDay, "morning", "afternoon", "evening", "any");

// The kind of a work item's origin.
enum class WorkOriginKind { asked, promised, assigned, prep };
TAVREL_ENUM_TEXTS(WorkOriginKind, "asked", "promised", "assigned", "prep");

// The kind of a nudge shown to the user (`attention_events.kind`).
enum class AttentionKind {
  deadline,
  promise,
  drift,
  dwell,
  morning,
  delivery,
  done,
  focus,
  stale,
  admit,
  now,
  pick,
  move,
  evening
};
TAVREL_ENUM_TEXTS(AttentionKind, "deadline", "promise", "drift", "dwell", "morning", "delivery",
                  "done", "focus", "stale", "admit", "now", "pick", "move", "evening");

// What came of a nudge (`attention_events.outcome`; absent while the nudge is open).
enum class AttentionOutcome { acted, dismissed, ignored };
TAVREL_ENUM_TEXTS(AttentionOutcome, "acted", "dismissed", "ignored");

// The class of evidence behind a completion (`work_completions.evidence_class`).
enum class WorkEvidenceClass {
  toolClosed,
  personSaid,
  replySent,
  laterMessage,
  laterMessageElsewhere,
  screenArtifact
};
TAVREL_ENUM_TEXTS(WorkEvidenceClass, "tool_closed", "person_said", "reply_sent", "later_message",
                  "later_message_elsewhere", "screen_artifact");

// Who changed a work item's state (`work_completions.closed_by`, `work_completions.undone_by`):
// the person, a tool acting on the list, the product itself ("tavrel", never "auto"), a fixed
// rule, or a caller that named nobody.
enum class WorkCloser { person, tool, tavrel, rules, unattributed };
TAVREL_ENUM_TEXTS(WorkCloser, "person", "tool", "tavrel", "rules", "unattributed");

// The surface a work item was closed from or undone on (`work_completions.surface`,
// `work_completions.undone_surface`).
enum class WorkSurface {
  list,
  island,
  notch,
  toast,
  plan,
  chat,
  mcp,
  cli,
  tool,
  sweep,
  screenList,
  evidence,
  staleOffer,
  archiveRule,
  promised,
  admission,
  checkOut,
  setup
};
TAVREL_ENUM_TEXTS(WorkSurface, "list", "island", "notch", "toast", "plan", "chat", "mcp", "cli",
                  "tool", "sweep", "screen_list", "evidence", "stale_offer", "archive_rule",
                  "promised", "admission", "check_out", "setup");

// Why a question the memory was asked went unanswered (`memory_gaps.reason`, held by the
// record as text).
enum class MemoryGapReason { noFactNoCitation };
TAVREL_ENUM_TEXTS(MemoryGapReason, "no_fact_no_citation");

// ---- Identity, writing rules ---------------------------------------------------------------

enum class IdentityCategory {
  role,
  project,
  goal,
  preference,
  habit,
  style,
  relationship,
  identity
};
TAVREL_ENUM_TEXTS(IdentityCategory, "role", "project", "goal", "preference", "habit", "style",
                  "relationship", "identity");

// Who stands behind a stored row; the queries treat only `confirmed` specially.
enum class Provenance { observed, inferred, confirmed };
TAVREL_ENUM_TEXTS(Provenance, "observed", "inferred", "confirmed");

// Writing rules are ordered by tier in this order (stated first).
enum class WritingRuleTier { stated, example, learned, observed };
TAVREL_ENUM_TEXTS(WritingRuleTier, "stated", "example", "learned", "observed");

// ---- Capture exclusions and schedules ------------------------------------------------------

// What an exclusion's pattern matches.
enum class ExclusionKind { app, domain, titlePattern };
TAVREL_ENUM_TEXTS(ExclusionKind, "app", "domain", "title_pattern");

enum class ScheduleKind { reminder, briefMorning, briefEvening, interval, weekly };
TAVREL_ENUM_TEXTS(ScheduleKind, "reminder", "brief_morning", "brief_evening", "interval", "weekly");

// ---- Job queue ----------------------------------------------------------------------------

// The fourteen kinds of background job. The chronicle kinds follow the chronicle levels in
// order.
enum class JobKind {
  sessionDigest,
  chronicleHour,
  chronicleDay,
  chronicleWeek,
  chronicleMonth,
  chronicleYear,
  wikiPage,
  identityRefresh,
  rebuildStale,
  vacuum,
  entityRebuild,
  memoryJudge,
  memoryReview,
  remask
};
TAVREL_ENUM_TEXTS(JobKind, "session_digest", "chronicle_hour", "chronicle_day", "chronicle_week",
                  "chronicle_month", "chronicle_year", "wiki_page", "identity_refresh",
                  "rebuild_stale", "vacuum", "entity_rebuild", "memory_judge", "memory_review",
                  "remask");

enum class JobState { queued, running, done, failed };
TAVREL_ENUM_TEXTS(JobState, "queued", "running", "done", "failed");

// ---- Statement arguments ----------------------------------------------------------------

// The column value of a case (a TEXT value), for statement arguments.
template <TextEnum E>
platform::DatabaseValue storedValue(E e) {
  return std::string(enumText(e));
}
template <TextEnum E>
platform::DatabaseValue storedValue(std::optional<E> e) {
  if (!e) return std::monostate{};
  return std::string(enumText(*e));
}

// Named parsers, one per enumeration: the case stored as `text`, or none.
inline std::optional<SnapshotSource> parseSnapshotSource(std::string_view t) {
  return enumFromText<SnapshotSource>(t);
}
inline std::optional<DigestState> parseDigestState(std::string_view t) {
  return enumFromText<DigestState>(t);
}
inline std::optional<SessionKind> parseSessionKind(std::string_view t) {
  return enumFromText<SessionKind>(t);
}
inline std::optional<ChronicleLevel> parseChronicleLevel(std::string_view t) {
  return enumFromText<ChronicleLevel>(t);
}
inline std::optional<ChronicleState> parseChronicleState(std::string_view t) {
  return enumFromText<ChronicleState>(t);
}
inline std::optional<EntityType> parseEntityType(std::string_view t) {
  return enumFromText<EntityType>(t);
}
inline std::optional<EntityRelation> parseEntityRelation(std::string_view t) {
  return enumFromText<EntityRelation>(t);
}
inline std::optional<SourceClass> parseSourceClass(std::string_view t) {
  return enumFromText<SourceClass>(t);
}
inline std::optional<EntityTier> parseEntityTier(std::string_view t) {
  return enumFromText<EntityTier>(t);
}
inline std::optional<FollowupKind> parseFollowupKind(std::string_view t) {
  return enumFromText<FollowupKind>(t);
}
inline std::optional<FollowupStatus> parseFollowupStatus(std::string_view t) {
  return enumFromText<FollowupStatus>(t);
}
inline std::optional<FollowupDuePrecision> parseFollowupDuePrecision(std::string_view t) {
  return enumFromText<FollowupDuePrecision>(t);
}
inline std::optional<WorkSourceKind> parseWorkSourceKind(std::string_view t) {
  return enumFromText<WorkSourceKind>(t);
}
inline std::optional<WorkState> parseWorkState(std::string_view t) {
  return enumFromText<WorkState>(t);
}
inline std::optional<WorkPartOfDay> parseWorkPartOfDay(std::string_view t) {
  return enumFromText<WorkPartOfDay>(t);
}
inline std::optional<WorkOriginKind> parseWorkOriginKind(std::string_view t) {
  return enumFromText<WorkOriginKind>(t);
}
inline std::optional<AttentionKind> parseAttentionKind(std::string_view t) {
  return enumFromText<AttentionKind>(t);
}
inline std::optional<AttentionOutcome> parseAttentionOutcome(std::string_view t) {
  return enumFromText<AttentionOutcome>(t);
}
inline std::optional<WorkEvidenceClass> parseWorkEvidenceClass(std::string_view t) {
  return enumFromText<WorkEvidenceClass>(t);
}
inline std::optional<WorkCloser> parseWorkCloser(std::string_view t) {
  return enumFromText<WorkCloser>(t);
}
inline std::optional<WorkSurface> parseWorkSurface(std::string_view t) {
  return enumFromText<WorkSurface>(t);
}
inline std::optional<MemoryGapReason> parseMemoryGapReason(std::string_view t) {
  return enumFromText<MemoryGapReason>(t);
}
inline std::optional<IdentityCategory> parseIdentityCategory(std::string_view t) {
  return enumFromText<IdentityCategory>(t);
}
inline std::optional<Provenance> parseProvenance(std::string_view t) {
  return enumFromText<Provenance>(t);
}
inline std::optional<WritingRuleTier> parseWritingRuleTier(std::string_view t) {
  return enumFromText<WritingRuleTier>(t);
}
inline std::optional<ExclusionKind> parseExclusionKind(std::string_view t) {
  return enumFromText<ExclusionKind>(t);
}
inline std::optional<ScheduleKind> parseScheduleKind(std::string_view t) {
  return enumFromText<ScheduleKind>(t);
}
inline std::optional<JobKind> parseJobKind(std::string_view t) { return enumFromText<JobKind>(t); }
inline std::optional<JobState> parseJobState(std::string_view t) {
  return enumFromText<JobState>(t);
}

// ---- Derived properties -------------------------------------------------------------------

// The sources whose snapshots are evidence only, in order: hook, background read. Such
// moments belong to no session and stay out of default lists and searches.
inline constexpr std::array<SnapshotSource, 2> evidenceOnlySources = {
    SnapshotSource::hook, SnapshotSource::backgroundRead};
constexpr bool isEvidenceOnly(SnapshotSource s) {
  return s == SnapshotSource::hook || s == SnapshotSource::backgroundRead;
}

// The bundle identifiers of the system's own apps (one member: the desktop app's), whose
// sessions are never digested.
const std::set<std::string>& sessionKindOwnApps();

// The level of the entries that lie under an entry of `level` (under a month lie days, not
// weeks); none for an hour.
constexpr std::optional<ChronicleLevel> child(ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return std::nullopt;
    case ChronicleLevel::day:
      return ChronicleLevel::hour;
    case ChronicleLevel::week:
    case ChronicleLevel::month:
      return ChronicleLevel::day;
    case ChronicleLevel::year:
      return ChronicleLevel::month;
  }
  return std::nullopt;
}

// 4 minus the case's ordinal: person 4 down to topic 0.
constexpr int64_t pagePriority(EntityType t) { return 4 - static_cast<int64_t>(t); }
// A person owns its normalized key among persons alone; the other types share one key space.
constexpr bool keyIsExclusiveToType(EntityType t) { return t == EntityType::person; }

// Every relation but the untyped co-occurrence `related` is typed.
constexpr bool isTyped(EntityRelation r) { return r != EntityRelation::related; }

constexpr double weight(SourceClass c) {
  switch (c) {
    case SourceClass::authored:
    case SourceClass::conversation:
      return 1.0;
    case SourceClass::work:
      return 0.6;
    case SourceClass::navigation:
      return 0.2;
    case SourceClass::media:
      return 0.0;
  }
  return 0.0;
}
constexpr bool isAdmissible(SourceClass c) { return c != SourceClass::media; }
constexpr bool isRelational(SourceClass c) {
  return c == SourceClass::authored || c == SourceClass::conversation;
}

// The ordinal: candidate 0, entity 1, page 2. Statements compare tiers with the same
// numbers: "(CASE tier WHEN 'page' THEN 2 WHEN 'entity' THEN 1 ELSE 0 END)".
constexpr int64_t rank(EntityTier t) { return static_cast<int64_t>(t); }
// The tier of an admitted entity.
inline constexpr EntityTier admittedEntityTier = EntityTier::entity;

}  // namespace tavrel::store
