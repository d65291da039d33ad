#include "store/entities/person_edits.h"

#include "platform/text.h"
#include "store/memory/chronicle.h"
#include "store/records/entity_json.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

constexpr size_t kSummaryLineCharacters = 200;

std::string levelText(ChronicleLevel level) { return std::string(enumText(level)); }

// The level whose rows a row of `level` is built from; none for an hour.
std::optional<ChronicleLevel> levelBelow(ChronicleLevel level) {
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

std::string trimmedBlanks(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespaces);
}

}  // namespace

std::optional<std::string> personSummaryLine(std::string_view markdown) {
  size_t start = 0;
  while (start <= markdown.size()) {
    size_t end = markdown.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = markdown.size();
    std::string line = trimmedBlanks(markdown.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.starts_with("#") || line.starts_with("```") ||
        line.starts_with("<!--")) {
      continue;
    }
    for (;;) {
      if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ")) {
        line = trimmedBlanks(std::string_view(line).substr(2));
      } else if (line.starts_with(">")) {
        line = trimmedBlanks(std::string_view(line).substr(1));
      } else {
        break;
      }
    }
    if (line.empty()) continue;
    if (platform::graphemeCount(line) <= kSummaryLineCharacters) return line;
    return std::string(platform::graphemePrefix(line, kSummaryLineCharacters)) + "…";
  }
  return std::nullopt;
}

void writeEntityPageByPerson(TavrelStore& store, int64_t id, const std::string& markdown,
                             int64_t at) {
  const std::string page = platform::trimmed(markdown, platform::TrimSet::whitespacesAndNewlines);
  if (page.empty()) {
    throw StoreError::invalidArgument("a page needs some text; delete the entity instead");
  }
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE entities SET page_md = ?, page_built_at = ?, page_provenance = 'confirmed',\n"
        "  user_locked = 1, summary_line = ?, tier = 'page', mentions_since_build = 0,\n"
        "  gate_mentions = 0, page_sources_deleted_at = NULL\nWHERE id = ?",
        {page, at, platform::dbValue(personSummaryLine(page)), id});
    if (db.changesCount() == 0) throw StoreError::notFound("entities", id);
  });
}

bool keepEntityPage(TavrelStore& store, int64_t id) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE entities SET page_sources_deleted_at = NULL\n"
        "WHERE id = ? AND page_provenance = 'confirmed' AND page_sources_deleted_at IS NOT NULL",
        {id});
    return db.changesCount() > 0;
  });
}

void setEntityLocked(TavrelStore& store, int64_t id, bool locked) {
  store.dbQueue().write([&](Database& db) {
    auto row = db.fetchOne("SELECT page_provenance FROM entities WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("entities", id);
    if (!locked && row->getOptionalString("page_provenance") == "confirmed") {
      throw StoreError::invalidArgument(
          "You wrote this page, so it stays locked. Write this page again to hand it back "
          "first.");
    }
    db.execute("UPDATE entities SET user_locked = ? WHERE id = ?", {locked, id});
  });
}

bool releaseEntityPage(TavrelStore& store, int64_t id) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE entities SET page_md = NULL, page_built_at = NULL, summary_line = NULL,\n"
        "  page_provenance = 'inferred', page_sources_deleted_at = NULL,\n"
        "  tier = CASE WHEN tier = 'page' THEN 'entity' ELSE tier END,\n"
        "  mentions_since_build = MAX(mentions_since_build, ?)\n"
        "WHERE id = ? AND page_provenance = 'confirmed'",
        {int64_t{3}, id});
    return db.changesCount() > 0;
  });
}

void writeChronicleSummaryByPerson(TavrelStore& store, ChronicleLevel level, int64_t periodStart,
                                   const std::string& summary, int64_t at) {
  const std::string text = platform::trimmed(summary, platform::TrimSet::whitespacesAndNewlines);
  if (text.empty()) {
    throw StoreError::invalidArgument("a summary needs some text; delete it instead");
  }
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE chronicle SET summary_md = ?, provenance = 'confirmed', state = 'fresh',\n"
        "  model = '', built_at = ?\n"
        "WHERE level = ? AND period_start = ? AND state <> 'deleted'",
        {text, at, levelText(level), periodStart});
    if (db.changesCount() == 0) throw StoreError::notFound("chronicle", periodStart);
  });
}

bool deleteChronicleSummary(TavrelStore& store, ChronicleLevel level, int64_t periodStart,
                            int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    auto id = db.fetchInt64("SELECT id FROM chronicle WHERE level = ? AND period_start = ?",
                            {levelText(level), periodStart});
    if (!id) return false;
    db.execute(
        "UPDATE chronicle SET summary_md = '', topics_json = NULL, source_ids = '[]', model = '',\n"
        "  built_at = ?, state = 'deleted', provenance = 'inferred'\nWHERE id = ?",
        {at, *id});
    markChronicleStale(db, {}, {{level, {*id}}}, false);
    if (!db.fetchOne("SELECT id FROM jobs WHERE kind = ? AND state = 'queued' LIMIT 1",
                     {"rebuild_stale"})) {
      db.execute(
          "INSERT INTO jobs (kind, target_id, state, attempts, run_after, last_error, claimed_at)\n"
          "VALUES ('rebuild_stale', NULL, 'queued', 0, ?, NULL, NULL)",
          {at});
    }
    return true;
  });
}

bool keepChronicleSummary(TavrelStore& store, ChronicleLevel level, int64_t periodStart,
                          int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE chronicle SET state = 'fresh', built_at = ?\n"
        "WHERE level = ? AND period_start = ? AND provenance = 'confirmed' AND state = 'stale'",
        {at, levelText(level), periodStart});
    return db.changesCount() > 0;
  });
}

bool releaseChronicle(TavrelStore& store, ChronicleLevel level, int64_t periodStart) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE chronicle SET summary_md = '', topics_json = NULL, model = '', state = 'stale',\n"
        "  provenance = 'inferred'\n"
        "WHERE level = ? AND period_start = ? AND (provenance = 'confirmed' OR state = 'deleted')",
        {levelText(level), periodStart});
    return db.changesCount() > 0;
  });
}

bool removeChronicleWithNothingUnder(TavrelStore& store, ChronicleLevel level,
                                     int64_t periodStart) {
  return store.dbQueue().write([&](Database& db) {
    auto id = db.fetchInt64("SELECT id FROM chronicle WHERE level = ? AND period_start = ?",
                            {levelText(level), periodStart});
    return id ? removeIfNothingUnder(db, *id) : false;
  });
}

bool removeIfNothingUnder(Database& db, int64_t id) {
  auto row = db.fetchOne(
      "SELECT level, period_start, period_end, source_ids FROM chronicle\n"
      "WHERE id = ? AND provenance <> 'confirmed' AND state <> 'deleted'",
      {id});
  if (!row) return false;
  const auto level = parseChronicleLevel(row->getOptionalString("level").value_or(""));
  if (!level) return false;
  const auto below = levelBelow(*level);
  if (!below) return false;
  const std::vector<Row> under = db.fetchAll(
      "SELECT id, state FROM chronicle WHERE level = ? AND period_start >= ? AND period_start <= ?",
      {levelText(*below), row->getOptionalInt64("period_start").value_or(0),
       row->getOptionalInt64("period_end").value_or(0)});
  for (const Row& u : under) {
    if (u.getOptionalString("state") != "deleted") return false;
  }
  if (under.empty() && EntityJSON::ids(row->getOptionalString("source_ids")).empty()) return false;
  db.execute("DELETE FROM chronicle WHERE id = ?", {id});
  for (ChronicleLevel upper : {ChronicleLevel::hour, ChronicleLevel::day, ChronicleLevel::week,
                               ChronicleLevel::month, ChronicleLevel::year}) {
    if (levelBelow(upper) != level) continue;
    for (const Row& cite : db.fetchAll(
             "SELECT DISTINCT c.id FROM chronicle c, json_each(c.source_ids) je WHERE c.level = ? "
             "AND je.value = ?",
             {levelText(upper), id})) {
      removeIfNothingUnder(db, cite.getInt64(size_t{0}));
    }
  }
  return true;
}

}  // namespace tavrel::store
