#include "cli/snapshot_commands.h"

#include <cmath>
#include <cstdio>

#include "cli/arguments.h"
#include "cli/cli_errors.h"
#include "cli/output.h"
#include "cli/text_layout.h"
#include "cli/time_values.h"
#include "platform/text.h"
#include "store/capture/capture_state.h"
#include "store/maintenance.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::cli {
namespace {

const char* const kDash = "\u2014";
constexpr int64_t kAppliesWithinSeconds = 60;
constexpr int64_t kAliveWindowMs = 180'000;

std::string localTime(int64_t ms) { return TimeFormat::local(ms, "yyyy-MM-dd HH:mm:ss"); }

void put(json::Value& object, const char* key, json::Value value) {
  object.set(key, std::move(value));
}

template <class T>
void putOptional(json::Value& object, const char* key, const std::optional<T>& value) {
  if (value) object.set(key, json::Value(*value));
}

// The start of a window `count` units long that ends at `now`; a usage error when it would
// not fit in 64-bit milliseconds.
int64_t windowStart(int64_t now, int64_t count, int64_t unitMs, const char* option) {
  int64_t span = 0;
  int64_t start = 0;
  if (__builtin_mul_overflow(count, unitMs, &span) || __builtin_sub_overflow(now, span, &start)) {
    throw CLIError::usage(std::string("--") + option + " " + std::to_string(count) +
                          " is too large.");
  }
  return start;
}

}  // namespace

json::Value snapshotJSON(const store::SnapshotRecord& r, bool text, bool detailed) {
  json::Value o = json::Object{};
  putOptional(o, "id", r.id);
  putOptional(o, "session_id", r.sessionID);
  put(o, "captured_at", r.capturedAt);
  put(o, "captured_at_local", localTime(r.capturedAt));
  if (detailed) put(o, "last_seen_at", r.lastSeenAt);
  put(o, "duration_ms", r.durationMs);
  put(o, "app_bundle_id", r.appBundleID);
  put(o, "app_name", r.appName);
  putOptional(o, "window_title", r.windowTitle);
  putOptional(o, "url", r.url);
  putOptional(o, "domain", r.domain);
  json::Array kinds;
  for (auto& k : r.maskedKindList()) kinds.emplace_back(k);
  put(o, "masked_kinds", json::Value(std::move(kinds)));
  put(o, "source", std::string(enumText(r.source)));
  put(o, "revision", r.revision);
  put(o, "truncated", r.truncated);
  if (detailed) {
    putOptional(o, "text_hash", std::optional<std::string>(r.textHash));
    putOptional(o, "focused_role", r.focusedRole);
    putOptional(o, "focused_label", r.focusedLabel);
    putOptional(o, "focused_value", r.focusedValue);
    putOptional(o, "focused_path", r.focusedPath);
    putOptional(o, "selected_text", r.selectedText);
  }
  if (text) put(o, "text", r.text);
  return o;
}

void runDumpRecent(CLIMemory& memory, const std::vector<std::string>& arguments, bool json) {
  ArgumentList args(arguments);
  bool full = args.flag("full");
  int64_t minutes = args.intOption("minutes", 1).value_or(30);
  int64_t limit = args.intOption("limit", 1).value_or(50);
  if (!args.rest().empty()) throw CLIError::usage("dump-recent takes no positional arguments.");
  int64_t now = nowMs();
  int64_t since = windowStart(now, minutes, 60'000, "minutes");
  auto records = memory.recent(since, now, limit);

  if (json) {
    json::Value payload = json::Object{};
    put(payload, "minutes", minutes);
    put(payload, "since", since);
    put(payload, "count", static_cast<int64_t>(records.size()));
    json::Array snaps;
    for (const auto& r : records) snaps.push_back(snapshotJSON(r, full, false));
    put(payload, "snapshots", json::Value(std::move(snaps)));
    Out::json(payload);
    return;
  }
  if (records.empty()) {
    Out::text("No snapshots in the last " + std::to_string(minutes) + " minutes.");
    return;
  }
  Table table{{"TIME", "DURATION", "APP", "TITLE", "DOMAIN", "ID"}, {}};
  for (const auto& r : records) {
    Table::Row row;
    row.cells = {
        TimeFormat::local(r.capturedAt, "HH:mm:ss"),
        TimeFormat::duration(r.durationMs),
        oneLine(r.appName, 24),
        oneLine(r.windowTitle.value_or(kDash), full ? std::nullopt : std::optional<size_t>(60)),
        r.domain.value_or(kDash),
        r.id ? std::to_string(*r.id) : kDash};
    if (full) row.detail = r.text;
    table.rows.push_back(std::move(row));
  }
  Out::lines(table.render());
}

void runSearch(CLIMemory& memory, const std::vector<std::string>& arguments, bool json) {
  ArgumentList args(arguments);
  int64_t limit = args.intOption("limit", 1).value_or(20);
  auto app = args.option("app");
  auto domain = args.option("domain");
  auto sinceText = args.option("since");
  auto words = args.rest();
  const std::string joined = platform::join(words, " ");
  // Trim blanks and tabs only.
  size_t a = joined.find_first_not_of(" \t");
  size_t b = joined.find_last_not_of(" \t");
  std::string query = a == std::string::npos ? std::string() : joined.substr(a, b - a + 1);
  if (query.empty()) throw CLIError::usage("search needs something to search for.");
  int64_t now = nowMs();
  std::optional<int64_t> from;
  if (sinceText) {
    from = TimeParse::instant(*sinceText, now);
    if (!from) {
      throw CLIError::usage("--since does not understand \"" + *sinceText +
                            "\". Try 3d, 12h, 2025-09-06, or 2025-09-06T10:00:00Z.");
    }
  }
  auto hits = memory.search(query, from, app, domain, limit);

  if (json) {
    json::Value payload = json::Object{};
    put(payload, "query", query);
    putOptional(payload, "since", from);
    put(payload, "count", static_cast<int64_t>(hits.size()));
    json::Array list;
    for (const auto& h : hits) {
      json::Value o = json::Object{};
      put(o, "id", h.snapshotID);
      putOptional(o, "session_id", h.sessionID);
      put(o, "captured_at", h.capturedAt);
      put(o, "captured_at_local", localTime(h.capturedAt));
      put(o, "app_name", h.appName);
      putOptional(o, "window_title", h.windowTitle);
      putOptional(o, "url", h.url);
      putOptional(o, "domain", h.domain);
      put(o, "excerpt", h.excerpt);
      put(o, "rank", h.rank);
      list.push_back(std::move(o));
    }
    put(payload, "hits", json::Value(std::move(list)));
    Out::json(payload);
    return;
  }
  if (hits.empty()) {
    Out::text("No matches for \"" + query + "\".");
    return;
  }
  Table table{{"ID", "TIME", "APP", "TITLE", "EXCERPT"}, {}};
  for (const auto& h : hits) {
    table.rows.push_back(
        {{std::to_string(h.snapshotID), localTime(h.capturedAt), oneLine(h.appName, 20),
          oneLine(h.windowTitle.value_or(kDash), 40), oneLine(h.excerpt, 80)},
         std::nullopt});
  }
  Out::lines(table.render());
}

void runShow(CLIMemory& memory, const std::vector<std::string>& arguments, bool json) {
  ArgumentList args(arguments);
  auto words = args.rest();
  std::optional<int64_t> id;
  if (words.size() == 1) id = parseWholeNumber(words[0]);
  if (!id) throw CLIError::usage("show needs one snapshot id.");
  auto record = memory.snapshot(*id);
  if (!record) throw CLIError::failure("No snapshot with id " + std::to_string(*id) + ".");
  const auto& r = *record;
  if (json) {
    Out::json(snapshotJSON(r, true, true));
    return;
  }
  std::vector<std::pair<std::string, std::string>> fields;
  fields.emplace_back("captured",
                      localTime(r.capturedAt) + "  (" + TimeFormat::iso(r.capturedAt) + ")");
  fields.emplace_back("last seen", localTime(r.lastSeenAt));
  fields.emplace_back("duration", TimeFormat::duration(r.durationMs));
  fields.emplace_back("app", r.appName + "  (" + r.appBundleID + ")");
  if (r.windowTitle) fields.emplace_back("window title", oneLine(*r.windowTitle));
  if (r.url) fields.emplace_back("url", *r.url);
  if (r.domain) fields.emplace_back("domain", *r.domain);
  if (r.sessionID) fields.emplace_back("session", std::to_string(*r.sessionID));
  if (r.focusedRole) fields.emplace_back("focused role", *r.focusedRole);
  if (r.focusedLabel) fields.emplace_back("focused label", oneLine(*r.focusedLabel));
  if (r.focusedValue) fields.emplace_back("focused value", oneLine(*r.focusedValue));
  if (r.focusedPath) fields.emplace_back("focused path", *r.focusedPath);
  if (r.selectedText) fields.emplace_back("selected", oneLine(*r.selectedText));
  auto kinds = r.maskedKindList();
  if (!kinds.empty()) {
    fields.emplace_back("masked kinds", platform::join(kinds, ", "));
  }
  fields.emplace_back("source", std::string(enumText(r.source)));
  fields.emplace_back("revision", std::to_string(r.revision));
  if (r.truncated) {
    fields.emplace_back("truncated",
                        "yes \u2014 the tree walk hit a cap; this is part of the window");
  }
  fields.emplace_back("text hash", r.textHash);
  std::vector<std::string> lines = {"snapshot " + std::to_string(*id)};
  for (auto& l : renderFields(fields)) lines.push_back(std::move(l));
  lines.emplace_back();
  lines.push_back(r.text);
  Out::lines(lines);
}

void runSessions(CLIMemory& memory, const std::vector<std::string>& arguments, bool json) {
  ArgumentList args(arguments);
  int64_t hours = args.intOption("hours", 1).value_or(3);
  if (!args.rest().empty()) throw CLIError::usage("sessions takes no positional arguments.");
  int64_t now = nowMs();
  int64_t from = windowStart(now, hours, 3'600'000, "hours");
  auto pairs = memory.sessions(from, now);

  if (json) {
    json::Value payload = json::Object{};
    put(payload, "hours", hours);
    put(payload, "from", from);
    put(payload, "to", now);
    put(payload, "count", static_cast<int64_t>(pairs.size()));
    json::Array list;
    for (const auto& [s, count] : pairs) {
      json::Value o = json::Object{};
      putOptional(o, "id", s.id);
      put(o, "started_at", s.startedAt);
      put(o, "started_at_local", localTime(s.startedAt));
      putOptional(o, "ended_at", s.endedAt);
      if (s.endedAt) put(o, "ended_at_local", localTime(*s.endedAt));
      put(o, "app_bundle_id", s.appBundleID);
      put(o, "key", s.key);
      put(o, "digest_state", std::string(enumText(s.digestState)));
      put(o, "snapshot_count", count);
      list.push_back(std::move(o));
    }
    put(payload, "sessions", json::Value(std::move(list)));
    Out::json(payload);
    return;
  }
  if (pairs.empty()) {
    Out::text("No sessions in the last " + std::to_string(hours) + " hours.");
    return;
  }
  Table table{{"ID", "START", "END", "APP", "KEY", "SNAPS"}, {}};
  for (const auto& [s, count] : pairs) {
    table.rows.push_back(
        {{s.id ? std::to_string(*s.id) : kDash, TimeFormat::local(s.startedAt, "HH:mm:ss"),
          s.endedAt ? TimeFormat::local(*s.endedAt, "HH:mm:ss") : "open",
          oneLine(s.appBundleID, 30), oneLine(s.key, 40), std::to_string(count)},
         std::nullopt});
  }
  Out::lines(table.render());
}

AppLiveness AppLiveness::of(std::optional<int64_t> heartbeat, int64_t now) {
  AppLiveness l;
  if (!heartbeat) return l;
  int64_t age = now - *heartbeat;
  if (age <= kAliveWindowMs) {
    l.kind = Kind::alive;
    l.ageMs = age < 0 ? 0 : age;
  } else {
    l.kind = Kind::notAlive;
    l.heartbeatAt = *heartbeat;
  }
  return l;
}

std::string AppLiveness::ago(int64_t ms) {
  if (ms < 60'000) return std::to_string(ms < 0 ? 0 : ms / 1000) + " s ago";
  return TimeFormat::duration(ms) + " ago";
}

std::string AppLiveness::description() const {
  switch (kind) {
    case Kind::alive:
      return "alive (heartbeat " + ago(ageMs) + ")";
    case Kind::notAlive:
      return "not running (last heartbeat " + localTime(heartbeatAt) + ")";
    case Kind::noHeartbeat:
      break;
  }
  return "no app heartbeat yet";
}

std::string captureStateDescription(std::optional<int64_t> pausedUntil, int64_t now) {
  if (!pausedUntil) return "running";
  if (*pausedUntil == -1) return "paused indefinitely";
  if (*pausedUntil > now) return "paused until " + localTime(*pausedUntil);
  return "running (pause expired at " + localTime(*pausedUntil) + ")";
}

std::string fileSizeText(int64_t bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = -1;
  while (value >= 1000 && unit < 5) {
    value /= 1000;
    ++unit;
  }
  char buf[64];
  if (unit == 0) {
    std::snprintf(buf, sizeof buf, "%.0f %s", value, kUnits[unit]);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
  }
  return buf;
}

void runStats(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json) {
  ArgumentList args(arguments);
  if (!args.rest().empty()) throw CLIError::usage("stats takes no arguments.");
  auto counts = store::counts(store);
  auto open = store::openSessions(store).size();
  int64_t size = store::databaseSizeBytes(store);
  auto paused = store::pausedUntil(store);
  int64_t now = nowMs();
  auto heartbeat = store::heartbeatAt(store);
  std::string check = store::quickCheck(store);
  AppLiveness liveness = AppLiveness::of(heartbeat, now);

  if (json) {
    json::Value p = json::Object{};
    put(p, "path", store.path());
    put(p, "snapshots", counts.snapshots);
    put(p, "sessions", counts.sessions);
    put(p, "open_sessions", static_cast<int64_t>(open));
    put(p, "database_size_bytes", size);
    put(p, "app_running", liveness.kind == AppLiveness::Kind::alive);
    if (liveness.kind == AppLiveness::Kind::notAlive) {
      put(p, "heartbeat_at", liveness.heartbeatAt);
      put(p, "heartbeat_at_local", localTime(liveness.heartbeatAt));
      put(p, "heartbeat_age_ms", now - liveness.heartbeatAt);
    }
    if (liveness.kind == AppLiveness::Kind::alive) {
      put(p, "heartbeat_age_ms", liveness.ageMs);
      put(p, "paused", paused.has_value());
      put(p, "paused_indefinitely", paused == std::optional<int64_t>(-1));
      if (paused && *paused != -1) {
        put(p, "paused_until", *paused);
        put(p, "paused_until_local", localTime(*paused));
      }
    }
    put(p, "quick_check", check);
    Out::json(p);
    return;
  }
  std::vector<std::pair<std::string, std::string>> fields = {
      {"path", store.path()},
      {"snapshots", std::to_string(counts.snapshots)},
      {"sessions", std::to_string(counts.sessions)},
      {"open sessions", std::to_string(open)},
      {"database size", fileSizeText(size)},
      {"integrity", check},
      {"app", liveness.description()},
  };
  if (liveness.kind == AppLiveness::Kind::alive) {
    fields.emplace_back("capture", captureStateDescription(paused, now));
  }
  Out::lines(renderFields(fields));
}

void runPause(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json) {
  ArgumentList args(arguments);
  auto words = args.rest();
  if (words.size() >= 2) throw CLIError::usage("pause takes one duration, or none for indefinite.");
  std::string word = words.empty() ? "indefinite" : words[0];
  auto deadline = TimeParse::pauseDeadline(word, nowMs());
  if (!deadline) {
    throw CLIError::usage("pause does not understand \"" + word +
                          "\". Try 15m, 1h, tomorrow, or indefinite.");
  }
  store::setPausedUntil(store, *deadline);
  bool indefinite = *deadline == -1;
  if (json) {
    json::Value p = json::Object{};
    put(p, "paused", true);
    put(p, "paused_indefinitely", indefinite);
    if (!indefinite) {
      put(p, "paused_until", *deadline);
      put(p, "paused_until_local", localTime(*deadline));
    }
    put(p, "applies_within_seconds", kAppliesWithinSeconds);
    Out::json(p);
    return;
  }
  Out::lines({indefinite ? "Capture paused indefinitely."
                         : "Capture paused until " + localTime(*deadline) + ".",
              "Tavrel re-reads capture_state every " + std::to_string(kAppliesWithinSeconds) +
                  " s, so this takes effect within a minute."});
}

void runResume(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json) {
  ArgumentList args(arguments);
  if (!args.rest().empty()) throw CLIError::usage("resume takes no arguments.");
  store::setPausedUntil(store, std::nullopt);
  if (json) {
    json::Value p = json::Object{};
    put(p, "paused", false);
    put(p, "applies_within_seconds", kAppliesWithinSeconds);
    Out::json(p);
    return;
  }
  Out::lines({"Capture resumed.", "Tavrel re-reads capture_state every " +
                                      std::to_string(kAppliesWithinSeconds) +
                                      " s, so this takes effect within a minute."});
}

}  // namespace tavrel::cli
