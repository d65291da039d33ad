#include "tools/catalogue/search_memory_tool.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/text.h"
#include "tools/catalogue/result_rows.h"
#include "tools/schema.h"
#include "tools/time_arguments.h"
#include "tools/tool_failure.h"

namespace tavrel::tools {

namespace {

constexpr int64_t kMaxRowsPerQuery = 512;
constexpr int64_t kRowAllowance = 1152;
constexpr int64_t kTopUpRows = 8;
constexpr int64_t kNewestMatchSpanMs = 3'600'000;

// The pieces of `text` between runs of White_Space characters.
std::vector<std::string> whitespacePieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  size_t offset = 0;
  while (offset < text.size()) {
    size_t start = offset;
    char32_t c = platform::nextCodePoint(text, offset);
    if (offset <= start) offset = start + 1;
    if (platform::isWhiteSpace(c)) {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(start, offset - start));
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

std::string joinedPieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

ToolDefinition searchMemoryDefinition() {
  const std::string timeForms =
      "ISO 8601 (2026-09-06T09:30:00+02:00, or no offset for local time), a plain date "
      "(2026-09-06 \u2014 `from` its first moment, `to` its last), a span back from now (45m, "
      "12h, 3d, 2w), or today, yesterday or now.";
  auto text = [](std::string description) {
    return object({{"type", "string"}, {"description", std::move(description)}});
  };
  ToolDefinition d;
  d.name = "search_memory";
  d.description =
      "Use to find where something appeared in the user's history: a phrase they read or "
      "wrote, a person's name, an error message, a file name, a decision. Returns the "
      "best-matching snapshots: a highlighted excerpt (matches in \u00AB \u00BB), snapshot and "
      "session ids, app, title, URL, domain, local time \u2014 best match first. Repeats of one "
      "screen are one hit. Terminal and agent rows carry session_name: what the user calls "
      "that window \u2014 use it, never a directory or a hash. Use the source's words, never a "
      "translated name, code, path or quoted title; unsure, send both in one call: `\u0431\u043B"
      "\u0430\u043D\u043A | docket` or `\u0431\u043B\u0430\u043D\u043A OR docket`. Start narrow "
      "\u2014 a distinctive phrase, a tight from/to window \u2014 and widen only when the "
      "result is empty; an excerpt is an index, not evidence, so open get_snapshots or "
      "read_session before quoting. Terms are ANDed; a trailing * is a prefix search.";
  d.mcpDescription =
      "Use to find where something appeared in the user's history: a phrase they read or "
      "wrote, a person's name, an error message, a file name, a decision. Returns the "
      "best-matching snapshots with a highlighted excerpt, ids, app, title, URL and time; open "
      "get_snapshots before quoting. Terms are ANDed; a trailing * is a prefix search.";
  d.inputSchema = Schema::object(
      {{"query",
        object({{"type", "string"},
                {"description", "Words to look for in snapshot text, window titles and URLs."},
                {"minLength", 1}})},
       {"from", text("Earliest capture time. " + timeForms)},
       {"to", text("Latest capture time. Same forms as `from`.")},
       {"app", text("Restrict to one app bundle id, e.g. com.apple.Safari.")},
       {"domain", text("One web domain, e.g. example.com \u2014 exact match on the normalized "
                       "domain.")},
       {"limit", object({{"type", "integer"},
                         {"description", "Maximum hits returned."},
                         {"default", 20},
                         {"minimum", 1},
                         {"maximum", 100}})}},
      {"query"});
  d.kind = ToolKind::retrieval;
  return d;
}

// The hits of one phrasing that one page needs, and whether the last main query came back
// short (so counts over them are complete).
std::pair<std::vector<store::SearchHit>, bool> everyHitThePageNeeds(
    const std::string& phrasing, std::optional<int64_t> from, std::optional<int64_t> to,
    int64_t limit, int64_t now, const SearchMemoryTool::Search& search) {
  int64_t rowsWanted = std::min<int64_t>(std::max<int64_t>(limit, 1) * 8, kMaxRowsPerQuery);
  int64_t allowance = kRowAllowance - rowsWanted;
  const int64_t until = to ? std::min(now, *to) : now;
  std::vector<store::SearchHit> hits = search(phrasing, rowsWanted, from, to);
  while (rowsWanted <= kMaxRowsPerQuery - 1 && static_cast<int64_t>(hits.size()) >= rowsWanted) {
    rowsWanted = std::min<int64_t>(rowsWanted * 2, kMaxRowsPerQuery);
    allowance -= rowsWanted;
    hits = search(phrasing, rowsWanted, from, to);
  }
  const bool proven = static_cast<int64_t>(hits.size()) < rowsWanted;
  if (hits.empty()) return {std::move(hits), proven};

  // The newest matching moment at or before `until` must have been looked at.
  std::optional<int64_t> newest;
  for (const auto& h : hits) {
    if (h.capturedAt <= until && (!newest || h.capturedAt > *newest)) newest = h.capturedAt;
  }
  std::vector<store::SearchHit> next;
  if (newest) {
    if (allowance >= kTopUpRows && *newest < until) {
      next = search(phrasing, kTopUpRows, *newest + 1, until);
    }
  } else if (allowance >= kTopUpRows && !(from && *from > until)) {
    next = search(phrasing, kTopUpRows, from, until);
  }
  while (!next.empty()) {
    allowance -= kTopUpRows;
    int64_t latest = next.front().capturedAt;
    for (const auto& h : next) latest = std::max(latest, h.capturedAt);
    const bool shortPage = static_cast<int64_t>(next.size()) < kTopUpRows;
    hits.insert(hits.end(), next.begin(), next.end());
    if (shortPage || allowance < kTopUpRows || latest >= until) break;
    next = search(phrasing, kTopUpRows, latest + 1, until);
  }
  return {std::move(hits), proven};
}

std::string nextStepText(const std::vector<SearchMemoryTool::FoldedHit>& page,
                         const std::vector<std::string>& notRun, bool countsProven,
                         const std::optional<SearchMemoryTool::LaterMatches>& later, bool widened) {
  std::string text =
      page.empty()
          ? "No hits. Widen the time window, drop the app/domain filter, or try another wording "
            "before concluding it did not happen."
          : "Open the ids you intend to quote with get_snapshots, or read_session for the whole "
            "stretch.";
  if (widened) {
    text =
        "No record holds every word of the query, so these hits hold some of them \u2014 \u00AB "
        "\u00BB marks the words each one matched \u2014 and the excerpt is what to check before "
        "relying on a hit. " +
        text;
  }
  if (later) {
    text +=
        " `later_matches` counts records written after this window that match the same query: "
        "a record written later can describe the day the window asked about, so call again with "
        "`to` left open to read them, and count one as evidence about that day only if it says "
        "it is about that day.";
    if (!later->complete) {
      text +=
          " `count_complete: false` there counts the records this call read and not every one "
          "there is \u2014 narrow the query to count a long run exactly.";
    }
  }
  auto any = [&](auto predicate) { return std::any_of(page.begin(), page.end(), predicate); };
  if (any([](const auto& f) { return f.repeats > 1; })) {
    text +=
        " A hit with `repeat_count` stands for one screen seen that many times between "
        "repeats_from and repeats_to, and is the newest of those that still holds the words; "
        "`repeat_ids` names up to 20 of them, newest first, and `repeats_from_id` the oldest, so "
        "either end of the span can be opened and the count checked.";
    if (!countsProven) {
      text +=
          " This query matched more rows than one call reads, so a `repeat_count_complete: "
          "false` row counts the repeats this call saw and not every one there is \u2014 narrow "
          "the query or the window to count a long run exactly.";
    }
  }
  if (any([](const auto& f) { return f.hit.agentAuthored; })) {
    text +=
        " A hit with `agent_output: true` shows an AI agent's words (an AI chat, an agent's "
        "terminal session, Tavrel's own chat), not first-hand evidence: it ranks below every "
        "first-hand hit, and what it says is what an agent said or guessed, never a fact to "
        "repeat \u2014 confirm it from a first-hand hit before relying on it.";
  }
  if (any([](const auto& f) { return f.isNewestMatch; })) {
    text +=
        " These hits span more than an hour, and `newest_match` marks the newest matching "
        "source before now \u2014 the last state, whatever its rank.";
  }
  if (!notRun.empty()) {
    std::string names;
    for (const auto& p : notRun) {
      if (!names.empty()) names += ", ";
      names += "\u00AB" + p + "\u00BB";
    }
    const bool one = notRun.size() == 1;
    text += " One call searches 4 phrasings, so " + names + " " + (one ? "was" : "were") +
            " not run \u2014 send " + (one ? "it" : "them") +
            " as another call if the hits here are not enough.";
  }
  return text;
}

}  // namespace

std::optional<std::vector<std::string>> SearchQuery::phrasings(std::string_view query) {
  std::vector<std::string> pieces = whitespacePieces(query);
  if (std::none_of(pieces.begin(), pieces.end(),
                   [](const std::string& p) { return p == "|" || p == "OR"; })) {
    return std::nullopt;
  }
  std::vector<std::string> out;
  std::vector<std::string> group;
  for (const auto& p : pieces) {
    if (p == "|" || p == "OR") {
      if (!group.empty()) out.push_back(joinedPieces(group));
      group.clear();
    } else {
      group.push_back(p);
    }
  }
  if (!group.empty()) out.push_back(joinedPieces(group));
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<int64_t> SearchMemoryTool::FoldedHit::sourceIDs() const {
  std::vector<std::pair<int64_t, int64_t>> sorted = sources;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first > b.first;
  });
  std::vector<int64_t> ids;
  for (const auto& s : sorted) ids.push_back(s.first);
  return ids;
}

SearchMemoryTool::SearchMemoryTool(std::shared_ptr<SnapshotRecordReading> records)
    : records_(std::move(records)), definition_(searchMemoryDefinition()) {}

SearchMemoryTool::SearchMemoryTool(store::TavrelStore& store)
    : SearchMemoryTool(std::make_shared<StoreRecords>(store)) {}

std::vector<SearchMemoryTool::PhrasingHit> SearchMemoryTool::merged(
    const std::vector<PhrasingHit>& hits) {
  std::vector<PhrasingHit> kept;
  std::map<int64_t, size_t> byID;
  for (const auto& pair : hits) {
    auto [it, inserted] = byID.emplace(pair.first.snapshotID, kept.size());
    if (inserted) {
      kept.push_back(pair);
    } else if (pair.first.rank < kept[it->second].first.rank) {
      kept[it->second] = pair;
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const PhrasingHit& a, const PhrasingHit& b) {
    if (a.first.agentAuthored != b.first.agentAuthored) return !a.first.agentAuthored;
    if (a.first.rank != b.first.rank) return a.first.rank < b.first.rank;
    if (a.first.capturedAt != b.first.capturedAt) return a.first.capturedAt > b.first.capturedAt;
    return a.first.snapshotID < b.first.snapshotID;
  });
  return kept;
}

std::string SearchMemoryTool::foldKey(const store::SearchHit& hit) {
  std::string key;
  if (hit.sessionID) {
    key = "session:" + std::to_string(*hit.sessionID);
  } else {
    key = "pane:" + hit.appName + "\x1F" + hit.windowTitle.value_or("") + "\x1F" +
          hit.url.value_or("");
  }
  std::string plain;
  plain.reserve(hit.excerpt.size());
  for (size_t i = 0; i < hit.excerpt.size();) {
    std::string_view rest = std::string_view(hit.excerpt).substr(i);
    bool marker = false;
    for (std::string_view m : {"\u00AB", "\u00BB", "\u2026"}) {
      if (rest.substr(0, m.size()) == m) {
        i += m.size();
        marker = true;
        break;
      }
    }
    if (!marker) plain += hit.excerpt[i++];
  }
  return key + "\x1E" + joinedPieces(whitespacePieces(platform::lowercased(plain)));
}

std::vector<SearchMemoryTool::FoldedHit> SearchMemoryTool::fold(
    const std::vector<PhrasingHit>& hits, int64_t limit, int64_t now) {
  if (limit < 1) return {};
  std::vector<FoldedHit> groups;
  std::map<std::string, size_t> byKey;
  std::set<int64_t> seen;
  for (const auto& [hit, phrasing] : hits) {
    if (!seen.insert(hit.snapshotID).second) continue;
    std::string key = foldKey(hit);
    auto found = byKey.find(key);
    if (found == byKey.end()) {
      FoldedHit group;
      group.hit = hit;
      group.matched = phrasing;
      group.firstAt = group.lastAt = hit.capturedAt;
      group.sources.emplace_back(hit.snapshotID, hit.capturedAt);
      byKey.emplace(std::move(key), groups.size());
      groups.push_back(std::move(group));
      continue;
    }
    FoldedHit& group = groups[found->second];
    group.repeats += 1;
    group.firstAt = std::min(group.firstAt, hit.capturedAt);
    group.lastAt = std::max(group.lastAt, hit.capturedAt);
    group.sources.emplace_back(hit.snapshotID, hit.capturedAt);
    if (hit.rank < group.hit.rank) group.matched = phrasing;
    const double bestRank = std::min(group.hit.rank, hit.rank);
    const bool newer =
        hit.capturedAt > group.hit.capturedAt ||
        (hit.capturedAt == group.hit.capturedAt && hit.snapshotID > group.hit.snapshotID);
    if (newer) group.hit = hit;
    group.hit.rank = bestRank;
  }

  // Over more than an hour, the newest match before now stays on the page.
  if (!hits.empty()) {
    int64_t earliest = hits.front().first.capturedAt, latest = earliest;
    for (const auto& pair : hits) {
      earliest = std::min(earliest, pair.first.capturedAt);
      latest = std::max(latest, pair.first.capturedAt);
    }
    if (latest - earliest > kNewestMatchSpanMs) {
      std::optional<size_t> newest;
      for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].hit.capturedAt > now) continue;
        if (!newest || groups[i].hit.capturedAt > groups[*newest].hit.capturedAt) newest = i;
      }
      if (newest && static_cast<int64_t>(*newest) >= limit) {
        FoldedHit moved = std::move(groups[*newest]);
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(*newest));
        moved.isNewestMatch = true;
        groups.insert(groups.begin() + (limit - 1), std::move(moved));
      }
    }
  }
  std::stable_partition(groups.begin(), groups.end(),
                        [](const FoldedHit& g) { return !g.hit.agentAuthored; });
  if (static_cast<int64_t>(groups.size()) > limit) groups.resize(static_cast<size_t>(limit));
  return groups;
}

std::optional<SearchMemoryTool::LaterMatches> SearchMemoryTool::laterMatches(
    const std::vector<std::string>& phrasings, int64_t after, int64_t now, const Search& search) {
  if (phrasings.empty()) return std::nullopt;
  LaterMatches later;
  std::set<int64_t> ids;
  for (const auto& phrasing : phrasings) {
    std::vector<store::SearchHit> rows = search(phrasing, kMaxRowsPerQuery, after + 1, now);
    if (static_cast<int64_t>(rows.size()) >= kMaxRowsPerQuery) later.complete = false;
    for (const auto& row : rows) {
      if (!ids.insert(row.snapshotID).second) continue;
      if (ids.size() == 1) {
        later.first = later.last = row.capturedAt;
      } else {
        later.first = std::min(later.first, row.capturedAt);
        later.last = std::max(later.last, row.capturedAt);
      }
    }
  }
  if (ids.empty()) return std::nullopt;
  later.count = static_cast<int64_t>(ids.size());
  return later;
}

ToolResult SearchMemoryTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const ToolJSON* queryValue = member(arguments, "query");
  const std::string* query = queryValue ? stringValue(*queryValue) : nullptr;
  if (!query) throw ToolArgumentError("query", "is required");
  auto stringArgument = [&](const char* key) -> std::optional<std::string> {
    const ToolJSON* v = member(arguments, key);
    const std::string* s = v ? stringValue(*v) : nullptr;
    return s ? std::optional<std::string>(*s) : std::nullopt;
  };
  std::optional<int64_t> from, to;
  if (auto text = stringArgument("from")) {
    from = ToolFailure::time(*text, "from", TimeBound::start, context.now);
  }
  if (auto text = stringArgument("to")) {
    to = ToolFailure::time(*text, "to", TimeBound::end, context.now);
  }
  if (from && to && *to < *from) throw ToolArgumentError("to", "is before `from`");
  const ToolJSON* limitValue = member(arguments, "limit");
  const int64_t limit = (limitValue ? intValue(*limitValue) : std::nullopt).value_or(20);

  std::vector<std::string> all =
      SearchQuery::phrasings(*query).value_or(std::vector<std::string>{*query});
  std::vector<std::string> run(all.begin(), all.begin() + std::min(all.size(), maxPhrasings));
  std::vector<std::string> notRun(all.begin() + static_cast<std::ptrdiff_t>(run.size()), all.end());

  const std::optional<std::string> app = stringArgument("app");
  const std::optional<std::string> domain = stringArgument("domain");
  auto searchWith = [&](store::SearchFallback fallback) -> Search {
    return [this, app, domain, fallback](const std::string& phrasing, int64_t rowsWanted,
                                         std::optional<int64_t> f, std::optional<int64_t> t) {
      return records_->search(phrasing, f, t, app, domain, rowsWanted, fallback, true);
    };
  };
  const Search search = searchWith(store::SearchFallback::none);
  const Search widenedSearch = searchWith(store::SearchFallback::anyTerm);
  auto foldedPage = [&](const Search& s) {
    std::vector<PhrasingHit> collected;
    bool proven = true;
    for (const auto& phrasing : run) {
      auto [hits, phrasingProven] = everyHitThePageNeeds(phrasing, from, to, limit, context.now, s);
      proven = proven && phrasingProven;
      for (auto& h : hits) collected.emplace_back(std::move(h), phrasing);
    }
    if (run.size() > 1) collected = merged(collected);
    return std::make_pair(fold(collected, limit, context.now), proven);
  };

  auto [page, countsProven] = foldedPage(search);
  bool widened = false;
  std::optional<LaterMatches> later;
  if (page.empty()) {
    auto [widenedPage, widenedProven] = foldedPage(widenedSearch);
    if (!widenedPage.empty()) {
      page = std::move(widenedPage);
      countsProven = widenedProven;
      widened = true;
    }
    if (to && *to < context.now) later = laterMatches(run, *to, context.now, search);
  }

  const bool several = run.size() > 1;
  json::Array rows;
  for (const auto& group : page) {
    rows.push_back(Rows::hit(group.hit,
                             several ? std::optional<std::string>(group.matched) : std::nullopt,
                             group.repeats, group.firstAt, group.lastAt, group.sourceIDs(),
                             countsProven, group.isNewestMatch));
  }
  ToolJSON window = object();
  if (from) Rows::setInstant(window, "from", from);
  if (to) Rows::setInstant(window, "to", to);
  const int64_t count = static_cast<int64_t>(page.size());
  ToolJSON payload =
      object({{"count", count},
              {"window", std::move(window)},
              {"hits", ToolJSON(std::move(rows))},
              {"next_step", nextStepText(page, notRun, countsProven, later, widened)}});
  if (several) {
    json::Array names;
    for (const auto& p : run) names.push_back(p);
    payload.set("phrasings", ToolJSON(std::move(names)));
  }
  if (widened) payload.set("all_words", false);
  if (later) {
    payload.set("later_matches",
                object({{"count", later->count},
                        {"count_complete", later->complete},
                        {"first_captured_at", TimeFormatting::iso(later->first, "")},
                        {"last_captured_at", TimeFormatting::iso(later->last, "")}}));
  }

  std::string summary = std::to_string(count) + " hit(s) for a " +
                        std::to_string(platform::graphemeCount(*query)) + "-character query";
  if (several) summary += " in " + std::to_string(run.size()) + " phrasing(s)";
  if (widened) summary += ", holding some of the query's words and not all of them";
  if (later) {
    summary += ", " + std::string(later->complete ? "" : "at least ") +
               std::to_string(later->count) + " record(s) written after this window" +
               ", between " + TimeFormatting::iso(later->first, "") + " and " +
               TimeFormatting::iso(later->last, "") + "," +
               " match the same query \u2014 a record written later can describe the day the "
               "window asked about," +
               " readable by calling again with `to` left open";
  }
  return ToolResult::success(std::move(payload), std::move(summary));
}

}  // namespace tavrel::tools
