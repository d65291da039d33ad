#include "memory/pipeline/chronicle_builder.h"

#include <cstdio>

#include "llm/chat.h"
#include "memory/digest/citation_scrubber.h"
#include "memory/digest/digest_output.h"
#include "memory/digest/output_schemas.h"
#include "memory/memory_errors.h"
#include "memory/pipeline/chronicle_reader.h"
#include "platform/enum_texts.h"
#include "platform/log.h"
#include "platform/text.h"
#include "store/automations/tasks.h"
#include "store/entities/person_edits.h"
#include "store/memory/chronicle.h"
#include "store/memory/digest_queue.h"
#include "store/memory/facts.h"
#include "store/memory/jobs.h"
#include "store/memory/ledger_shares.h"

namespace tavrel::memory {
namespace {

constexpr std::string_view kFactsOpen = "<!-- facts -->";
constexpr std::string_view kFactsClose = "<!-- /facts -->";
constexpr size_t kEvidenceCharacters = 160;

const platform::Logger& chronicleLog() {
  static const platform::Logger log("memory");
  return log;
}

std::string trimmedText(std::string_view text) {
  return platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
}

// Every run of white space (line breaks included) as one space, none at the ends.
std::string collapsedWhiteSpace(std::string_view text) {
  std::string out;
  bool pendingSpace = false;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(text, at);
    if (platform::isWhiteSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out.append(text.substr(start, at - start));
  }
  return out;
}

llm::ModelRole roleOf(ChronicleLevel level) {
  return level == ChronicleLevel::hour || level == ChronicleLevel::day ? llm::ModelRole::rollupShort
                                                                       : llm::ModelRole::rollupLong;
}

store::JobKind jobKindOf(ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return store::JobKind::chronicleHour;
    case ChronicleLevel::day:
      return store::JobKind::chronicleDay;
    case ChronicleLevel::week:
      return store::JobKind::chronicleWeek;
    case ChronicleLevel::month:
      return store::JobKind::chronicleMonth;
    case ChronicleLevel::year:
      return store::JobKind::chronicleYear;
  }
  return store::JobKind::chronicleHour;
}

int64_t delaySecondsOf(const MemoryConfig& config, ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return config.hourDelaySeconds;
    case ChronicleLevel::day:
      return config.dayDelaySeconds;
    case ChronicleLevel::week:
      return config.weekDelaySeconds;
    case ChronicleLevel::month:
      return config.monthDelaySeconds;
    case ChronicleLevel::year:
      return config.yearDelaySeconds;
  }
  return 0;
}

std::string levelName(ChronicleLevel level) { return std::string(enumText(level)); }

}  // namespace

std::string_view chronicleLabelFormat(ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return "yyyy-MM-dd HH:mm";
    case ChronicleLevel::day:
      return "yyyy-MM-dd (EEEE)";
    case ChronicleLevel::week:
      return "'week of' yyyy-MM-dd";
    case ChronicleLevel::month:
      return "yyyy-MM";
    case ChronicleLevel::year:
      return "yyyy";
  }
  return "yyyy-MM-dd HH:mm";
}

std::string withoutFactsBlock(std::string_view text) {
  const size_t open = text.find(kFactsOpen);
  if (open == std::string_view::npos) return trimmedText(text);
  std::string rest(text.substr(0, open));
  const size_t close = text.find(kFactsClose, open);
  if (close != std::string_view::npos) rest.append(text.substr(close + kFactsClose.size()));
  return trimmedText(rest);
}

// ---- Facts and time

std::optional<std::string> ChronicleFacts::line(const store::FactWithEvidence& fact) const {
  if (!fact.fact.id || fact.evidence.empty()) return std::nullopt;
  const store::FactEvidenceRecord& evidence = fact.evidence.front();
  std::optional<std::string> cited = store::evidenceText(store, evidence);
  if (!cited) return std::nullopt;
  std::string text = collapsedWhiteSpace(*cited);
  if (text.empty()) return std::nullopt;
  if (platform::graphemeCount(text) > kEvidenceCharacters) {
    text = std::string(platform::graphemePrefix(text, kEvidenceCharacters)) + "…";
  }
  return "- " + periods.string(fact.fact.createdAt, "HH:mm") + " · " +
         std::string(enumText(fact.fact.kind)) + " · " + text +
         " [fact:" + std::to_string(*fact.fact.id) +
         "] [snap:" + std::to_string(evidence.snapshotID) + "]";
}

std::optional<std::string> ChronicleFacts::block(const Period& period, int64_t now) const {
  std::vector<std::string> factLines;
  for (const store::FactWithEvidence& fact :
       store::factsFirstSeen(store, period.start, period.end + 1,
                             {store::FactState::hot, store::FactState::warm}, 40)) {
    if (std::optional<std::string> l = line(fact)) factLines.push_back(std::move(*l));
  }
  std::vector<store::LedgerShare> shares;
  for (store::LedgerShare& share : store::ledgerShares(store, period.start, period.end + 1, 10)) {
    if (share.seconds >= 60) shares.push_back(std::move(share));
  }
  if (factLines.empty() && shares.empty()) return std::nullopt;

  const std::string n = std::to_string(factLines.size());
  const std::string s = factLines.size() == 1 ? "" : "s";
  const std::string rebuilt = periods.string(now, "yyyy-MM-dd HH:mm");
  std::vector<std::string> lines = {std::string(kFactsOpen), "## Facts and time"};
  if (!factLines.empty() && !shares.empty()) {
    lines.push_back("_" + n + " fact" + s +
                    " first seen in this hour, and where the hour went. Written from the "
                    "memory's own rows, no model; each fact line is a citation. Rebuilt " +
                    rebuilt + "._");
  } else if (!factLines.empty()) {
    lines.push_back("_" + n + " fact" + s +
                    " first seen in this hour. Written from the memory's own rows, no model; "
                    "each line is a citation. Rebuilt " +
                    rebuilt + "._");
  } else {
    lines.push_back(
        "_Where the hour went, off the time ledger; no fact was first seen in it. "
        "Rebuilt " +
        rebuilt + "._");
  }
  if (!factLines.empty()) {
    lines.push_back("");
    lines.push_back("Facts:");
    lines.insert(lines.end(), factLines.begin(), factLines.end());
  }
  if (!shares.empty()) {
    lines.push_back("");
    lines.push_back("Time:");
    for (const store::LedgerShare& share : shares) {
      std::string l =
          "- " + std::to_string(std::max<int64_t>(1, share.seconds / 60)) + " min · " + share.app;
      if (share.domain && !share.domain->empty()) l += " · " + *share.domain;
      lines.push_back(std::move(l));
    }
  }
  lines.push_back(std::string(kFactsClose));
  return platform::join(lines, "\n");
}

ChronicleHour::View ChronicleHour::block(store::TavrelStore& store, int64_t at,
                                         std::string_view timeZone, int64_t now) {
  const PeriodCalendar periods(timeZone);
  const Period hour = periods.period(ChronicleLevel::hour, at);
  View view;
  view.periodStart = hour.start;
  view.block = ChronicleFacts{store, periods}.block(hour, now);
  if (auto row = store::chronicle(store, ChronicleLevel::hour, hour.start)) {
    view.stored = row->summaryMD;
  }
  return view;
}

// ---- Material

ChronicleBuilder::Sources ChronicleBuilder::sessionSources(const Period& period) const {
  Sources sources;
  std::vector<std::string> blocks;
  for (const store::SessionRecord& session :
       store::digestedSessions(store, period.start, period.end)) {
    if (!session.id || !session.digestJSON) continue;
    std::optional<SessionDigest> digest = MemoryJSON::decode<SessionDigest>(session.digestJSON);
    if (!digest) continue;
    sources.ids.push_back(*session.id);
    char salience[32];
    std::snprintf(salience, sizeof salience, "%.2f", digest->salience);
    std::string block = "[session:" + std::to_string(*session.id) + " " +
                        periods.string(session.startedAt, "HH:mm") + "–" +
                        periods.string(session.endedAt.value_or(session.startedAt), "HH:mm") + " " +
                        session.appBundleID + "]\nsalience: " + salience;
    if (!digest->topics.empty()) block += "\ntopics: " + platform::join(digest->topics, ", ");
    if (!digest->entities.empty()) {
      std::vector<std::string> names;
      for (const DigestEntity& e : digest->entities) names.push_back(e.name);
      block += "\nentities: " + platform::join(names, ", ");
    }
    block += "\n" + digest->summary;
    blocks.push_back(std::move(block));
  }
  for (const store::TaskRecord& task : store::terminalTasks(store, period.start, period.end, 200)) {
    blocks.push_back("Task " + std::to_string(task.id) + " at " +
                     periods.string(task.finishedAt.value_or(0), "HH:mm") + " " +
                     std::string(enumText(task.state)) + ":\n" + task.utterance);
    sources.taskCount += 1;
  }
  sources.text = platform::join(blocks, "\n\n");
  sources.sessionIDs = std::set<int64_t>(sources.ids.begin(), sources.ids.end());
  return sources;
}

ChronicleBuilder::Sources ChronicleBuilder::sources(ChronicleLevel level,
                                                    const Period& period) const {
  std::optional<ChronicleLevel> child = chronicleChildLevel(level);
  if (!child) return sessionSources(period);
  Sources sources;
  std::vector<std::string> blocks;
  for (const store::ChronicleRecord& row :
       store::chronicleRows(store, *child, period.start, period.end)) {
    if (row.state != store::ChronicleState::fresh || !row.id) continue;
    sources.ids.push_back(*row.id);
    const std::string body = withoutFactsBlock(row.summaryMD);
    if (body.empty()) continue;
    std::string block = "[chronicle:" + std::to_string(*row.id) + " " +
                        periods.string(periods.period(*child, row.periodStart).start,
                                       chronicleLabelFormat(*child)) +
                        "]";
    std::vector<std::string> topics = MemoryJSON::strings(row.topicsJSON);
    if (!topics.empty()) block += "\ntopics: " + platform::join(topics, ", ");
    block += "\n" + body;
    blocks.push_back(std::move(block));
  }
  sources.text = platform::join(blocks, "\n\n");
  for (int64_t id : CitationScrubber::ids(CitationScrubber::Marker::session, sources.text)) {
    sources.sessionIDs.insert(id);
  }
  sources.chronicleIDs = std::set<int64_t>(sources.ids.begin(), sources.ids.end());
  return sources;
}

void ChronicleBuilder::requeueParents(ChronicleLevel level, const Period& period,
                                      int64_t now) const {
  for (ChronicleLevel parentLevel : enumCases<ChronicleLevel>()) {
    if (chronicleChildLevel(parentLevel) != level) continue;
    const Period parent = periods.period(parentLevel, period.start);
    if (parent.end + 1 + delaySecondsOf(config, parentLevel) * 1000 > now) continue;
    if (!store::chronicle(store, parentLevel, parent.start)) continue;
    store::enqueueJobIfAbsent(store, jobKindOf(parentLevel), parent.start, now);
  }
}

// ---- Build

ChronicleBuilder::Outcome ChronicleBuilder::build(ChronicleLevel level, int64_t periodStart,
                                                  int64_t now, std::stop_token stop) const {
  const Period period = periods.period(level, periodStart);
  const std::string name = levelName(level);
  const std::string at = std::to_string(period.start);
  const std::optional<store::ChronicleRecord> existing =
      store::chronicle(store, level, period.start);
  if (existing && existing->isHeldByPerson()) {
    chronicleLog().info("rollup " + name + " " + at + ": the person's, left alone");
    return {};
  }
  const Sources material = sources(level, period);
  if (material.ids.empty() && material.taskCount == 0) {
    // Without a row there is nothing to remove, and no write to take.
    if (!existing || !store::removeChronicleWithNothingUnder(store, level, period.start)) {
      chronicleLog().info("rollup " + name + " " + at + ": no sources, nothing written");
      return {};
    }
    requeueParents(level, period, now);
    chronicleLog().info("rollup " + name + " " + at + ": nothing left under it, removed");
    return {};
  }

  const int64_t sourceCount = static_cast<int64_t>(material.ids.size()) + material.taskCount;
  const std::string label = periods.string(period.start, chronicleLabelFormat(level));
  const llm::ModelRole role = roleOf(level);
  const std::string roleName(enumText(role));
  const std::string system =
      prompts.render("rollup_" + name, roleName,
                     {{"level", name},
                      {"period", label},
                      {"period_start", periods.string(period.start, "yyyy-MM-dd HH:mm")},
                      {"period_end", periods.string(period.end, "yyyy-MM-dd HH:mm")},
                      {"source_count", std::to_string(sourceCount)}});
  const std::vector<llm::ChatMessage> messages = {
      llm::ChatMessage::system(system),
      llm::ChatMessage::user(llm::DataFrame::userTurn(
          material.text, "Return the " + name + " summary for " + label + " as JSON."))};
  const llm::ChatResponse reply =
      client.complete(role, messages, config.generation(Schemas::rollup(), "rollup"), stop);
  const RollupOutput output = RollupOutput::fromReply(reply.text, reply.finish);

  // Session and chronicle citations outside the material go; snapshot citations stay.
  const CitationScrubber::Result scrubbed = CitationScrubber::scrub(
      output.summaryMD, {{CitationScrubber::Marker::session, material.sessionIDs},
                         {CitationScrubber::Marker::chronicle, material.chronicleIDs}});
  std::string summary = trimmedText(scrubbed.text);
  if (summary.empty()) throw MemoryError::badDigest("empty " + name + " summary for " + at);

  int64_t factCount = 0;
  if (level == ChronicleLevel::hour) {
    if (std::optional<std::string> block = ChronicleFacts{store, periods}.block(period, now)) {
      summary += "\n\n" + *block;
      for (size_t pos = block->find("[fact:"); pos != std::string::npos;
           pos = block->find("[fact:", pos + 1)) {
        ++factCount;
      }
    }
  }
  store::upsertChronicle(
      store, store::ChronicleRecord{.level = level,
                                    .periodStart = period.start,
                                    .periodEnd = period.end,
                                    .summaryMD = summary,
                                    .topicsJSON = MemoryJSON::stringArray(output.topics),
                                    .sourceIDs = MemoryJSON::idArray(material.ids),
                                    .model = reply.model.id,
                                    .builtAt = now,
                                    .state = store::ChronicleState::fresh,
                                    .provenance = store::Provenance::inferred});
  chronicleLog().info("rollup " + name + " start=" + at + " sources=" +
                      std::to_string(sourceCount) + " facts=" + std::to_string(factCount));
  Outcome outcome{.written = true,
                  .sourceCount = sourceCount,
                  .citationsStripped = scrubbed.stripped,
                  .batchedRole = std::nullopt,
                  .factCount = factCount};
  if (client.isBatch(role)) outcome.batchedRole = role;
  return outcome;
}

}  // namespace tavrel::memory
